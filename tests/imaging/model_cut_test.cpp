// Cutting a pattern model out of a picture: the files written, the mask of a turned area, and
// the refusals.
#include "imaging/model_cut.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <vector>

#include "flat_pictures.hpp"
#include "imaging/picture_codec.hpp"
#include "support/temp_folder.hpp"

namespace velmor::imaging {
namespace {

namespace fs = std::filesystem;

class ModelCutFiles : public ::testing::Test {
 protected:
  velmor::test::TempFolder folder_{"cut"};
  const fs::path dir_ = folder_.path();
};

Region rect(double cx, double cy, double w, double h, double angle = 0) {
  Region region;
  region.shapes.push_back({ShapeOp::Add, Rect{{cx, cy}, w, h, angle}});
  return region;
}

TEST_F(ModelCutFiles, UprightBoxNeedsNoMask) {
  const ModelCut cut = model_cut(testing::flat_grey(64, 48), rect(20, 20, 10, 6),
                                 dir_ / "sub" / "model.PNG", dir_ / "mask.png")
                           .value();
  EXPECT_EQ(cut.width, 10u);
  EXPECT_EQ(cut.height, 6u);
  EXPECT_EQ(cut.inside, 60u);
  EXPECT_FALSE(cut.mask);
  EXPECT_FALSE(fs::exists(dir_ / "mask.png"));
  const DecodedPicture model = decode_picture_file(dir_ / "sub" / "model.PNG").value();
  EXPECT_EQ(model.channels, 1u);
  EXPECT_EQ(model.width, 10u);
}

TEST_F(ModelCutFiles, TurnedBoxNeedsAMask) {
  const Region turned = rect(20, 20, 12, 12, 45);
  EXPECT_NE(model_cut(testing::flat_grey(64, 48), turned, dir_ / "m.png", std::nullopt)
                .error()
                .message()
                .find("that area is not a square-on box"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "m.png"));
  const ModelCut cut =
      model_cut(testing::flat_grey(64, 48), turned, dir_ / "m.png", dir_ / "k.png").value();
  ASSERT_TRUE(cut.mask);
  const DecodedPicture mask = decode_picture_file(dir_ / "k.png").value();
  EXPECT_EQ(mask.samples8.front(), 0);
  EXPECT_EQ(mask.samples8[(mask.height / 2) * mask.width + mask.width / 2], 255);
  EXPECT_LT(cut.inside, std::uint64_t(cut.width) * cut.height);
}

TEST_F(ModelCutFiles, Refusals) {
  EXPECT_EQ(model_cut(testing::flat_grey(64, 48), rect(20, 20, 2, 10), dir_ / "m.png", std::nullopt)
                .error()
                .message(),
            "a model 2x10 px has no neighbourhood to correlate and would match everywhere. Drag a "
            "bigger box.");
  EXPECT_EQ(model_cut(testing::flat_grey(640, 480), rect(-100, -100, 20, 20), dir_ / "m.png",
                      std::nullopt)
                .error()
                .message(),
            "none of that area is over the picture, which is 640x480 px. Drag the box over the "
            "part you want matched.");
  for (const char* name : {"m.bmp", "m"}) {
    const Error error =
        model_cut(testing::flat_grey(64, 48), rect(20, 20, 10, 10), dir_ / name, std::nullopt)
            .error();
    EXPECT_EQ(error.message(), "writing the model to " + (dir_ / name).string());
  }
}

TEST_F(ModelCutFiles, ColourBecomesGrey) {
  model_cut(testing::flat_rgb(8, 8, {255, 0, 0}), rect(4, 4, 4, 4), dir_ / "red.png", std::nullopt)
      .value();
  EXPECT_EQ(decode_picture_file(dir_ / "red.png").value().samples8.front(), 76);
  model_cut(testing::flat_rgb(8, 8, {255, 255, 255}), rect(4, 4, 4, 4), dir_ / "white.png",
            std::nullopt)
      .value();
  EXPECT_EQ(decode_picture_file(dir_ / "white.png").value().samples8.front(), 255);
}

}  // namespace
}  // namespace velmor::imaging
