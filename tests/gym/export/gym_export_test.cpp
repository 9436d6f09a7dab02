// The export's pictures for the trainer: pictures made by OpenCV from pixel formulas, the crops and
// masks read back by OpenCV and held against cells worked out by a loop of the test's own.
#include "gym/gym_export.hpp"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gym/capture_crop.hpp"
#include "gym/gym_export_fixture.hpp"
#include "support/temp_folder.hpp"
#include "toml/parse.hpp"

namespace velmor::gym {
namespace {

namespace fs = std::filesystem;
using export_fixture::blue_at;
using export_fixture::class_toml;
using export_fixture::export_json;
using export_fixture::export_of;
using export_fixture::green_at;
using export_fixture::grey_at;
using export_fixture::make_project;
using export_fixture::rect_keys;
using export_fixture::red_at;
using export_fixture::sidecar;
using export_fixture::Source;
using test::TempFolder;

// Writes a `width` x `height` picture of the formulas above with OpenCV.
void write_picture(const fs::path& path, Source source, int width, int height) {
  cv::Mat picture;
  if (source == Source::RgbPng) {
    picture.create(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        picture.at<cv::Vec3b>(y, x) = cv::Vec3b(blue_at(x, y), green_at(x, y), red_at(x, y));
      }
    }
  } else {
    picture.create(height, width, CV_8UC1);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) picture.at<std::uint8_t>(y, x) = grey_at(x, y);
    }
  }
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(cv::imwrite(path.string(), picture)) << path;
}

// The cells the network sees, worked out pixel by pixel: each cell the half-up mean of the
// pixels of its block whose centres lie inside, in 1 band (the 299/587/114 grey) or 3.
std::vector<std::vector<int>> expected_cells(const cv::Mat& picture, double x0, double y0, int cols,
                                             int rows, int shrink, int bands,
                                             const std::function<bool(double, double)>& inside) {
  std::vector<std::vector<int>> planes(bands, std::vector<int>(cols * rows, 0));
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      std::vector<int> sums(bands, 0);
      int n = 0;
      for (int i = r * shrink; i < (r + 1) * shrink; ++i) {
        for (int j = c * shrink; j < (c + 1) * shrink; ++j) {
          const double px = x0 + j + 0.5;
          const double py = y0 + i + 0.5;
          if (!inside(px, py)) continue;
          ++n;
          int rgb[3];
          if (picture.channels() == 3) {
            const cv::Vec3b bgr = picture.at<cv::Vec3b>(int(py), int(px));
            rgb[0] = bgr[2], rgb[1] = bgr[1], rgb[2] = bgr[0];
          } else {
            rgb[0] = rgb[1] = rgb[2] = picture.at<std::uint8_t>(int(py), int(px));
          }
          if (bands == 1) {
            sums[0] += (299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2]) / 1000;
          } else {
            for (int k = 0; k < 3; ++k) sums[k] += rgb[k];
          }
        }
      }
      for (int k = 0; k < bands; ++k) planes[k][r * cols + c] = n == 0 ? 0 : (sums[k] + n / 2) / n;
    }
  }
  return planes;
}

// The cells of a crop picture as OpenCV reads it, band after band (red, green, blue).
std::vector<std::vector<int>> crop_cells(const cv::Mat& crop) {
  const int bands = crop.channels();
  std::vector<std::vector<int>> planes(bands, std::vector<int>(crop.cols * crop.rows));
  for (int r = 0; r < crop.rows; ++r) {
    for (int c = 0; c < crop.cols; ++c) {
      if (bands == 1) {
        planes[0][r * crop.cols + c] = crop.at<std::uint8_t>(r, c);
      } else {
        const cv::Vec3b bgr = crop.at<cv::Vec3b>(r, c);
        for (int k = 0; k < 3; ++k) planes[k][r * crop.cols + c] = bgr[2 - k];
      }
    }
  }
  return planes;
}

std::vector<int> mask_cells(const cv::Mat& mask) {
  std::vector<int> cells;
  for (int r = 0; r < mask.rows; ++r) {
    for (int c = 0; c < mask.cols; ++c) cells.push_back(mask.at<std::uint8_t>(r, c));
  }
  return cells;
}

// The project region used by the cell cases: 16 x 12 pixels from (4, 6), and the 4 x 4 pixel
// square it may take away, which is exactly its cell (1, 1) at shrink 4.
constexpr double kX0 = 4;
constexpr double kY0 = 6;
bool in_rect(double x, double y, double cx, double cy, double w, double h) {
  return std::abs(x - cx) <= w / 2 && std::abs(y - cy) <= h / 2;
}
bool in_holed_region(double x, double y) {
  return in_rect(x, y, kX0 + 8, kY0 + 6, 16, 12) && !in_rect(x, y, kX0 + 6, kY0 + 6, 4, 4);
}

std::string holed_region() {
  return "[[region.shape]]\nop = \"add\"\n" + rect_keys(kX0, kY0, 16, 12) +
         "[[region.shape]]\nop = \"subtract\"\n" + rect_keys(kX0 + 4, kY0 + 4, 4, 4);
}

TEST(GymExport, CropsAreTheCellsTheNetworkSees) {
  struct Case {
    Source source;
    std::string extension;
    int bands;
    int shrink;
    bool holed;
  };
  const std::vector<Case> cases = {
      {Source::RgbPng, "png", 1, 1, false},   {Source::RgbPng, "png", 3, 1, false},
      {Source::RgbPng, "png", 1, 4, true},    {Source::RgbPng, "png", 3, 4, true},
      {Source::RgbPng, "png", 3, 2, false},   {Source::GreyPng, "png", 3, 4, false},
      {Source::GreyPng, "png", 1, 2, true},   {Source::GreyJpeg, "jpg", 1, 4, false},
      {Source::GreyJpeg, "jpeg", 3, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.extension << " bands " << c.bands << " shrink " << c.shrink
                                    << (c.holed ? " holed" : ""));
    TempFolder temp("gym-export");
    const std::string region =
        c.holed ? holed_region() : "[region]\n" + rect_keys(kX0, kY0, 16, 12);
    temp.write("gym/parts/gym.toml", "task = \"classify\"\nbands = " + std::to_string(c.bands) +
                                         "\nshrink = " + std::to_string(c.shrink) + "\n" + region +
                                         "[[class]]\nname = \"a\"\n[[class]]\nname = \"b\"\n");
    const std::string frame = "000001." + c.extension;
    write_picture(temp / "gym/parts/captures" / frame, c.source, 40, 30);
    temp.write("gym/parts/captures/000001.toml", sidecar(frame, "class = \"b\"\n"));

    Result<ExportSummary> summary = export_of(temp);
    ASSERT_TRUE(summary.ok()) << summary.error().text();
    const int cols = 16 / c.shrink;
    const int rows = 12 / c.shrink;
    EXPECT_EQ(summary->width, std::uint64_t(cols));
    EXPECT_EQ(summary->height, std::uint64_t(rows));

    const cv::Mat source =
        cv::imread((temp / "gym/parts/captures" / frame).string(),
                   c.source == Source::RgbPng ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE);
    const cv::Mat crop =
        cv::imread((temp / "gym/parts/.export/000001.png").string(), cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(crop.empty());
    EXPECT_EQ(crop.depth(), CV_8U);
    EXPECT_EQ(crop.channels(), c.bands);
    EXPECT_EQ(crop.cols, cols);
    EXPECT_EQ(crop.rows, rows);
    const auto inside = [&](double x, double y) {
      return c.holed ? in_holed_region(x, y) : in_rect(x, y, kX0 + 8, kY0 + 6, 16, 12);
    };
    EXPECT_EQ(crop_cells(crop),
              expected_cells(source, kX0, kY0, cols, rows, c.shrink, c.bands, inside));
  }
}

// The cnn node cuts the picture the camera gives it with the same region; the export's crop of
// the capture holds exactly those bytes.
TEST(GymExport, CropBytesAreTheNodesOwnCrop) {
  TempFolder temp("gym-export");
  temp.write("gym/parts/gym.toml", "task = \"classify\"\nbands = 3\nshrink = 2\n" + holed_region() +
                                       "[[class]]\nname = \"a\"\n[[class]]\nname = \"b\"\n");
  write_picture(temp / "gym/parts/captures/000001.png", Source::RgbPng, 40, 30);
  temp.write("gym/parts/captures/000001.toml", sidecar("000001.png", "class = \"a\"\n"));
  Result<GymProject> project = GymProject::load((temp / "gym/parts").string());
  ASSERT_TRUE(project.ok());
  ASSERT_TRUE(gym_export(*project).ok());

  // The picture as a camera hands it over: RGB bytes, row after row.
  const cv::Mat bgr = cv::imread((temp / "gym/parts/captures/000001.png").string());
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < bgr.rows; ++y) {
    for (int x = 0; x < bgr.cols; ++x) {
      const cv::Vec3b pixel = bgr.at<cv::Vec3b>(y, x);
      rgb.insert(rgb.end(), {pixel[2], pixel[1], pixel[0]});
    }
  }
  Result<Frame> camera = Frame::create(40, 30, FrameFormat::Rgb8, std::move(rgb));
  ASSERT_TRUE(camera.ok());
  Result<nodes::NetworkCrop> node_crop = nodes::cnn_crop_to_tensor(
      *camera, *project->region, std::make_pair(std::uint64_t{6}, std::uint64_t{8}), 3, 2);
  ASSERT_TRUE(node_crop.ok()) << node_crop.error().text();

  const cv::Mat crop =
      cv::imread((temp / "gym/parts/.export/000001.png").string(), cv::IMREAD_UNCHANGED);
  std::vector<std::uint8_t> planar;
  for (const std::vector<int>& plane : crop_cells(crop))
    planar.insert(planar.end(), plane.begin(), plane.end());
  EXPECT_EQ(planar, node_crop->values);
}

// Cells are 2 x 2 pixels from (2, 2): cell (r, c) has its centre at (3 + 2c, 3 + 2r). The
// region takes away cell (3, 3).
TEST(GymExport, SegmentMasksLaterClassesWinAndOutsideStaysIgnored) {
  TempFolder temp("gym-export");
  const std::string region = "[[region.shape]]\nop = \"add\"\n" + rect_keys(2, 2, 8, 8) +
                             "[[region.shape]]\nop = \"subtract\"\n" + rect_keys(8, 8, 2, 2);
  const std::string paint = "[[label.paint]]\nclass = \"";
  make_project(temp, "task = \"segment\"\nshrink = 2\n" + region + class_toml({"scratch", "dent"}),
               {{"000001", "done = true\n" + paint + "dent\"\n" + rect_keys(2, 2, 4, 4) + paint +
                               "scratch\"\n" + rect_keys(4, 2, 6, 2) + paint + "scratch\"\n" +
                               rect_keys(8, 8, 2, 2)},
                {"000002", "done = true\n"},
                {"000003", "done = false\n" + paint + "dent\"\n" + rect_keys(2, 2, 4, 4)}});
  Result<ExportSummary> summary = export_of(temp);
  ASSERT_TRUE(summary.ok()) << summary.error().text();
  EXPECT_EQ(summary->unanswered, 1u);
  EXPECT_EQ(export_json(temp, *summary), R"({
  "bands": 3,
  "classes": [
    "background",
    "scratch",
    "dent"
  ],
  "export_version": 1,
  "ignore": 255,
  "input": {
    "height": 4,
    "width": 4
  },
  "items": [
    {
      "capture": "000001",
      "crop": "000001.png",
      "mask": "000001.mask.png"
    },
    {
      "capture": "000002",
      "crop": "000002.png",
      "mask": "000002.mask.png"
    }
  ],
  "shrink": 2,
  "task": "segment"
})");
  const auto mask = [&](const std::string& id) {
    const cv::Mat read = cv::imread((temp / "gym/parts/.export" / (id + ".mask.png")).string(),
                                    cv::IMREAD_UNCHANGED);
    EXPECT_EQ(read.channels(), 1);
    EXPECT_EQ(read.depth(), CV_8U);
    return mask_cells(read);
  };
  EXPECT_EQ(mask("000001"), (std::vector<int>{2, 2, 1, 1, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255}));
  EXPECT_EQ(mask("000002"), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255}));
}

}  // namespace
}  // namespace velmor::gym
