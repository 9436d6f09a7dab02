// A capture's picture loaded as 8-bit RGB whatever the file holds, and a network crop turned back
// into a grey or RGB picture.
#include "gym/capture_crop.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/png_file.hpp"
#include "support/temp_folder.hpp"

namespace velmor::gym {
namespace {

// Copies the pixels out of the frame's span, so that whole pictures can be compared as vectors.
std::vector<std::uint8_t> bytes_of(const Frame& frame) {
  const std::span<const std::uint8_t> data = frame.data();
  return {data.begin(), data.end()};
}

TEST(LoadCaptureFrame, EveryFileBecomesEightBitRgb) {
  test::TempFolder temp("capture-crop");
  // Written with plain libpng calls: 16-bit grey (big-endian samples), RGBA and 8-bit grey.
  test::write_png(temp / "deep.png", 2, 1, PNG_COLOR_TYPE_GRAY, 16, {0, 0, 255, 255});
  // The alpha of 99 is dropped, not blended in: 10, 20, 30 come back unchanged.
  test::write_png(temp / "alpha.png", 1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {10, 20, 30, 99});
  test::write_png(temp / "grey.png", 2, 1, PNG_COLOR_TYPE_GRAY, 8, {7, 200});

  struct Case {
    std::string file;
    std::vector<std::uint8_t> rgb;
  };
  // The 16-bit samples 0 and 65535 scale to 0 and 255, and a grey sample is repeated for red,
  // green and blue.
  for (const Case& c : std::vector<Case>{{"deep.png", {0, 0, 0, 255, 255, 255}},
                                         {"alpha.png", {10, 20, 30}},
                                         {"grey.png", {7, 7, 7, 200, 200, 200}}}) {
    SCOPED_TRACE(c.file);
    Result<Frame> frame = load_capture_frame(temp / c.file);
    ASSERT_TRUE(frame.ok()) << frame.error().text();
    EXPECT_EQ(frame->pixel_format(), FrameFormat::Rgb8);
    EXPECT_EQ(bytes_of(*frame), c.rgb);
  }

  temp.write("broken.png", "not a picture");
  Result<Frame> broken = load_capture_frame(temp / "broken.png");
  ASSERT_FALSE(broken.ok());
  // generic_string writes the path with forward slashes, so the expected text follows that form on
  // every platform.
  EXPECT_EQ(broken.error().message(),
            (temp / "broken.png").generic_string() + " could not be read as a picture");
}

TEST(CropToPicture, InterleavesBandsAndRefusesShortCrops) {
  nodes::NetworkCrop colour;
  colour.cols = 2;
  colour.rows = 1;
  colour.bands = 3;
  // Values are stored band by band: 1, 2 then 3, 4 then 5, 6. The first pixel takes one from each
  // band, giving 1, 3, 5.
  colour.values = {1, 2, 3, 4, 5, 6};
  Result<Frame> rgb = crop_to_picture(colour);
  ASSERT_TRUE(rgb.ok()) << rgb.error().text();
  EXPECT_EQ(rgb->pixel_format(), FrameFormat::Rgb8);
  EXPECT_EQ(bytes_of(*rgb), (std::vector<std::uint8_t>{1, 3, 5, 2, 4, 6}));

  nodes::NetworkCrop grey = colour;
  // The copy keeps 2 columns and 1 row, so one band needs two values.
  grey.bands = 1;
  grey.values = {9, 8};
  Result<Frame> mono = crop_to_picture(grey);
  ASSERT_TRUE(mono.ok()) << mono.error().text();
  EXPECT_EQ(mono->pixel_format(), FrameFormat::Mono8);
  EXPECT_EQ(bytes_of(*mono), (std::vector<std::uint8_t>{9, 8}));

  // One value fewer leaves 5 of the 6 needed for colour and 1 of the 2 for grey.
  colour.values.pop_back();
  grey.values.pop_back();
  EXPECT_EQ(crop_to_picture(colour).error().text(), "building the crop");
  EXPECT_EQ(crop_to_picture(grey).error().text(), "building the crop");

  // Zero columns need zero values, so the empty list is not too short, and the picture keeps its
  // height of 3.
  nodes::NetworkCrop empty;
  empty.cols = 0;
  empty.rows = 3;
  empty.bands = 1;
  Result<Frame> nothing = crop_to_picture(empty);
  ASSERT_TRUE(nothing.ok()) << nothing.error().text();
  EXPECT_EQ(nothing->width(), 0u);
  EXPECT_EQ(nothing->height(), 3u);
}

}  // namespace
}  // namespace velmor::gym
