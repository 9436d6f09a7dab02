// The export for the trainer on projects written by each test: pictures made by OpenCV from pixel
// formulas, the crops and masks read back by OpenCV and held against cells worked out by a loop of
// the test's own, and export.json compared whole for each task.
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
#include "support/temp_folder.hpp"
#include "toml/parse.hpp"

namespace velmor::gym {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// The colour of picture pixel (x, y): three channels that each change differently across it.
std::uint8_t red_at(int x, int y) {
  // The mask keeps the low eight bits, so values wrap instead of saturating: at (40, 0) the sum
  // 280 becomes 24.
  return static_cast<std::uint8_t>((x * 7 + y * 3) & 255);
}
// The product makes the step along a row depend on the row, so a crop cut one row or column off
// shows different greens. Row 0 and column 0 are flat at 40.
std::uint8_t green_at(int x, int y) {
  return static_cast<std::uint8_t>((x * y + 40) & 255);
}
std::uint8_t blue_at(int x, int y) {
  // The sum goes below zero at the right of the top rows, and the mask wraps it into range: at
  // (63, 0) it is -65, which becomes 191.
  return static_cast<std::uint8_t>((250 - x * 5 + y * 11) & 255);
}
std::uint8_t grey_at(int x, int y) {
  return static_cast<std::uint8_t>((x * 9 + y * 5) & 255);
}

// Both grey sources hold the same pixels when written. The file extension, not this value, makes
// OpenCV encode a PNG or a JPEG; write_picture only asks whether the source is RgbPng.
enum class Source { RgbPng, GreyPng, GreyJpeg };

// Writes a `width` x `height` picture of the formulas above with OpenCV.
void write_picture(const fs::path& path, Source source, int width, int height) {
  cv::Mat picture;
  if (source == Source::RgbPng) {
    picture.create(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // OpenCV keeps colour pixels as blue, green, red and indexes them by row then column, so
        // both the channels and the coordinates are turned round here.
        picture.at<cv::Vec3b>(y, x) = cv::Vec3b(blue_at(x, y), green_at(x, y), red_at(x, y));
      }
    }
  } else {
    picture.create(height, width, CV_8UC1);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) picture.at<std::uint8_t>(y, x) = grey_at(x, y);
    }
  }
  // imwrite does not make missing folders, so the captures folder has to exist first.
  fs::create_directories(path.parent_path());
  // A failed ASSERT returns from this helper only. The calling test carries on with a recorded
  // failure.
  ASSERT_TRUE(cv::imwrite(path.string(), picture)) << path;
}

// The cells the network sees, worked out pixel by pixel: each cell the half-up mean of the
// pixels of its block whose centres lie inside, in 1 band (the 299/587/114 grey) or 3.
std::vector<std::vector<int>> expected_cells(const cv::Mat& picture, double x0, double y0, int cols,
                                             int rows, int shrink, int bands,
                                             const std::function<bool(double, double)>& inside) {
  // One plane per band, each row after row, so cell (r, c) sits at r * cols + c. crop_cells uses
  // the same layout, which lets the two be compared directly.
  std::vector<std::vector<int>> planes(bands, std::vector<int>(cols * rows, 0));
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      std::vector<int> sums(bands, 0);
      int n = 0;
      // The block of cell (r, c) is `shrink` pixels on each side. At shrink 4, cell (1, 1) takes
      // offsets 4 to 7 both ways, which from (4, 6) are picture columns 8 to 11 and rows 10 to 13.
      for (int i = r * shrink; i < (r + 1) * shrink; ++i) {
        for (int j = c * shrink; j < (c + 1) * shrink; ++j) {
          // The region is asked about the pixel's centre, half a pixel in from its corner.
          // Truncating the centre later gives the pixel index back: 8.5 reads column 8.
          const double px = x0 + j + 0.5;
          const double py = y0 + i + 0.5;
          // A pixel outside adds neither to the sum nor to the count, so a cell cut by the
          // region's edge is the mean of its inside pixels and is not darkened by the rest.
          if (!inside(px, py)) continue;
          ++n;
          int rgb[3];
          if (picture.channels() == 3) {
            const cv::Vec3b bgr = picture.at<cv::Vec3b>(int(py), int(px));
            rgb[0] = bgr[2], rgb[1] = bgr[1], rgb[2] = bgr[0];
          } else {
            // A grey picture stands for three equal channels. The grey weights add up to 1000, so
            // the one-band formula then gives the same value back unchanged.
            rgb[0] = rgb[1] = rgb[2] = picture.at<std::uint8_t>(int(py), int(px));
          }
          if (bands == 1) {
            // Each pixel is turned to grey and rounded down before the mean is taken; averaging
            // first could differ by one. For example (10, 20, 30) gives 18150 / 1000, which is 18.
            sums[0] += (299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2]) / 1000;
          } else {
            for (int k = 0; k < 3; ++k) sums[k] += rgb[k];
          }
        }
      }
      // Adding n / 2 before the whole-number division rounds halves up: four pixels summing to 10
      // give (10 + 2) / 4 = 3. A cell with no pixel inside is 0, which also avoids dividing by
      // zero.
      for (int k = 0; k < bands; ++k) planes[k][r * cols + c] = n == 0 ? 0 : (sums[k] + n / 2) / n;
    }
  }
  return planes;
}

// The cells of a crop picture as OpenCV reads it, band after band (red, green, blue).
std::vector<std::vector<int>> crop_cells(const cv::Mat& crop) {
  // The picture's own channel count decides the number of planes. Anything but one channel is read
  // as three 8-bit channels.
  const int bands = crop.channels();
  std::vector<std::vector<int>> planes(bands, std::vector<int>(crop.cols * crop.rows));
  for (int r = 0; r < crop.rows; ++r) {
    for (int c = 0; c < crop.cols; ++c) {
      if (bands == 1) {
        planes[0][r * crop.cols + c] = crop.at<std::uint8_t>(r, c);
      } else {
        const cv::Vec3b bgr = crop.at<cv::Vec3b>(r, c);
        // OpenCV's pixel is blue first, so index 2 - k puts red in plane 0 and blue in plane 2.
        for (int k = 0; k < 3; ++k) planes[k][r * crop.cols + c] = bgr[2 - k];
      }
    }
  }
  return planes;
}

// The cells come row after row, widened to int so that a failed comparison prints numbers rather
// than characters. An empty picture gives an empty list.
std::vector<int> mask_cells(const cv::Mat& mask) {
  std::vector<int> cells;
  for (int r = 0; r < mask.rows; ++r) {
    for (int c = 0; c < mask.cols; ++c) cells.push_back(mask.at<std::uint8_t>(r, c));
  }
  return cells;
}

// Takes the top left corner and writes the centre the TOML shape wants: (4, 6) sized 16 x 12
// becomes centre (12, 12). There is no table header in the text, so the keys belong to whichever
// table the caller opened last.
std::string rect_keys(double x, double y, double width, double height) {
  return "kind = \"rect\"\ncenter = { x = " + std::to_string(x + width / 2) +
         ", y = " + std::to_string(y + height / 2) +
         " }\nsize = { width = " + std::to_string(width) + ", height = " + std::to_string(height) +
         " }\n";
}

// The label text lands directly under [label], so plain keys belong to that table, while shapes
// inside it need full headers such as [[label.paint]]. An empty text leaves an empty label table.
std::string sidecar(const std::string& frame, const std::string& label) {
  return "capture_version = 1\nframe = \"" + frame + "\"\n[label]\n" + label;
}

// Loads the project from disk on each call, so a test can edit captures between two exports and
// see the change. A load error is passed on in the export's result type.
Result<ExportSummary> export_of(const TempFolder& temp) {
  Result<GymProject> project = GymProject::load((temp / "gym/parts").string());
  if (!project.ok()) return std::move(project).error();
  return gym_export(*project);
}

// The project region used by the cell cases: 16 x 12 pixels from (4, 6), and the 4 x 4 pixel
// square it may take away, which is exactly its cell (1, 1) at shrink 4.
constexpr double kX0 = 4;
constexpr double kY0 = 6;
// The rectangle is given by centre and size, and its border counts as inside. With whole-number
// edges that never matters, because pixel centres end in .5.
bool in_rect(double x, double y, double cx, double cy, double w, double h) {
  return std::abs(x - cx) <= w / 2 && std::abs(y - cy) <= h / 2;
}
// The hole is centred on (10, 12) and spans x 8 to 12 and y 10 to 14. That is one cell at shrink
// 4, four at shrink 2 and sixteen at shrink 1.
bool in_holed_region(double x, double y) {
  return in_rect(x, y, kX0 + 8, kY0 + 6, 16, 12) && !in_rect(x, y, kX0 + 6, kY0 + 6, 4, 4);
}

// The TOML form of in_holed_region. The two have to describe the same shape, or the expected cells
// belong to another region than the exported ones.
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
  // The 16 x 12 region divides evenly by the shrinks used here, 1, 2 and 4. The cases mix colour
  // and grey sources with one and three bands, so both conversions between them are covered.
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
    // The whole rectangle is written as a plain [region], the holed one as a list of shapes, so
    // both ways of writing a region go through the export.
    const std::string region =
        c.holed ? holed_region() : "[region]\n" + rect_keys(kX0, kY0, 16, 12);
    // The top-level keys come before the region text because in TOML a key after a table header
    // belongs to that table.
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

    // The expected cells start from the picture file as decoded, not from the formulas, because
    // JPEG does not keep pixel values exactly. Grey sources are read with one channel, which
    // expected_cells handles apart.
    const cv::Mat source =
        cv::imread((temp / "gym/parts/captures" / frame).string(),
                   c.source == Source::RgbPng ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE);
    // IMREAD_UNCHANGED keeps the channels the file really has. The default mode would turn a
    // one-band crop into three channels and defeat the channel check below.
    const cv::Mat crop =
        cv::imread((temp / "gym/parts/.export/000001.png").string(), cv::IMREAD_UNCHANGED);
    // imread reports a missing or unreadable file by returning an empty picture rather than
    // throwing, so this has to come before the cells are read.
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
  // Loaded here rather than through export_of because the project's region is needed again for the
  // node's crop.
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
  // The 3600 bytes are 40 x 30 pixels of three channels. They are moved into the frame, so `rgb`
  // must not be used after this.
  Result<Frame> camera = Frame::create(40, 30, FrameFormat::Rgb8, std::move(rgb));
  ASSERT_TRUE(camera.ok());
  // The expected size goes in as rows then columns: the 16 x 12 region at shrink 2 is 6 rows of 8.
  // The last two arguments repeat the project's 3 bands and shrink 2.
  Result<nodes::NetworkCrop> node_crop = nodes::cnn_crop_to_tensor(
      *camera, *project->region, std::make_pair(std::uint64_t{6}, std::uint64_t{8}), 3, 2);
  ASSERT_TRUE(node_crop.ok()) << node_crop.error().text();

  const cv::Mat crop =
      cv::imread((temp / "gym/parts/.export/000001.png").string(), cv::IMREAD_UNCHANGED);
  // Joins the red, green and blue planes into one run of 3 x 48 bytes to match the order of the
  // node's values. The cells of the hole are part of the comparison.
  std::vector<std::uint8_t> planar;
  for (const std::vector<int>& plane : crop_cells(crop))
    planar.insert(planar.end(), plane.begin(), plane.end());
  EXPECT_EQ(planar, node_crop->values);
}

// The order of the names matters: a class is written to the index as a number taken from its
// position in this list. Names go in unescaped, so they must not hold quotes or backslashes.
std::string class_toml(const std::vector<std::string>& classes) {
  std::string text;
  for (const std::string& name : classes) text += "[[class]]\nname = \"" + name + "\"\n";
  return text;
}

// A project below `temp` at gym/parts: the gym.toml text, and one picture per capture id written
// from the formulas at 64 x 64 (ids whose picture is to be missing get none).
void make_project(const TempFolder& temp, const std::string& toml,
                  const std::vector<std::pair<std::string, std::string>>& captures,
                  const std::vector<std::string>& without_picture = {}) {
  temp.write("gym/parts/gym.toml", toml);
  for (const auto& [id, label] : captures) {
    temp.write("gym/parts/captures/" + id + ".toml", sidecar(id + ".png", label));
    // The sidecar is already written at this point, so such a capture still exists and names a
    // picture that is not there.
    if (std::find(without_picture.begin(), without_picture.end(), id) != without_picture.end()) {
      continue;
    }
    write_picture(temp / "gym/parts/captures" / (id + ".png"), Source::RgbPng, 64, 64);
  }
}

// export.json as written, and the summary's items against its own.
std::string export_json(const TempFolder& temp, const ExportSummary& summary) {
  const std::string text = temp.read("gym/parts/.export/export.json");
  const nlohmann::json index = nlohmann::json::parse(text, nullptr, false);
  // The fallback for an absent `items` key is null, which differs even from an empty list, so an
  // index without the key fails here.
  EXPECT_EQ(index.value("items", nlohmann::json()), nlohmann::json(summary.items));
  EXPECT_EQ(summary.folder, temp / "gym/parts/.export");
  return text;
}

TEST(GymExport, ClassifyIndexCountsWhatItLeavesOut) {
  TempFolder temp("gym-export");
  // One capture for each outcome: two usable numbered ones, one with an empty class, one whose
  // picture is missing, and one whose id is a word rather than a number.
  make_project(temp,
               "task = \"classify\"\nbands = 1\nshrink = 2\n[region]\n" + rect_keys(0, 0, 8, 8) +
                   class_toml({"ok", "bad"}),
               {{"000001", "class = \"bad\"\n"},
                {"000002", "class = \"\"\n"},
                {"000003", "class = \"ok\"\n"},
                {"000004", "class = \"ok\"\n"},
                {"notes", "class = \"ok\"\n"}},
               {"000004"});
  Result<ExportSummary> summary = export_of(temp);
  ASSERT_TRUE(summary.ok()) << summary.error().text();
  // The empty class of 000002 counts as unanswered, while 000004, answered but without its
  // picture, counts as left out. The two counts do not overlap.
  EXPECT_EQ(summary->unanswered, 1u);
  EXPECT_EQ(summary->left_out, 1u);
  EXPECT_EQ(summary->width, 4u);
  EXPECT_EQ(summary->height, 4u);
  // The text can be compared whole because nlohmann::json writes object keys in alphabetical
  // order. Class numbers follow gym.toml and start at 0, so `bad` is 1.
  EXPECT_EQ(export_json(temp, *summary), R"({
  "bands": 1,
  "classes": [
    "ok",
    "bad"
  ],
  "export_version": 1,
  "ignore": null,
  "input": {
    "height": 4,
    "width": 4
  },
  "items": [
    {
      "capture": "000001",
      "class": 1,
      "crop": "000001.png"
    },
    {
      "capture": "000003",
      "class": 0,
      "crop": "000003.png"
    },
    {
      "capture": "notes",
      "class": 0,
      "crop": "notes.png"
    }
  ],
  "shrink": 2,
  "task": "classify"
})");
  EXPECT_FALSE(fs::exists(temp / "gym/parts/.export/000002.png"));
  EXPECT_FALSE(fs::exists(temp / "gym/parts/.export/000004.png"));
}

TEST(GymExport, AnomalyIndexAndAProjectWithNothingLabelled) {
  TempFolder temp("gym-export");
  // Neither bands nor shrink is given, so the index below also shows the defaults, 3 and 1. The 28
  // x 14 region therefore stays 28 x 14 cells.
  make_project(
      temp,
      "task = \"anomaly\"\n[region]\n" + rect_keys(3, 5, 28, 14) + class_toml({"good", "defect"}),
      {{"000001", "class = \"defect\"\n"}, {"000002", "class = \"good\"\n"}});
  Result<ExportSummary> summary = export_of(temp);
  ASSERT_TRUE(summary.ok()) << summary.error().text();
  EXPECT_EQ(export_json(temp, *summary), R"({
  "bands": 3,
  "classes": [
    "good",
    "defect"
  ],
  "export_version": 1,
  "ignore": null,
  "input": {
    "height": 14,
    "width": 28
  },
  "items": [
    {
      "capture": "000001",
      "class": 1,
      "crop": "000001.png"
    },
    {
      "capture": "000002",
      "class": 0,
      "crop": "000002.png"
    }
  ],
  "shrink": 1,
  "task": "anomaly"
})");

  // Every label cleared: the index is still written, with no items.
  temp.write("gym/parts/captures/000001.toml", sidecar("000001.png", "class = \"\"\n"));
  // A label without a class key is unanswered just like one whose class is empty, which is why the
  // count below is 2.
  temp.write("gym/parts/captures/000002.toml", sidecar("000002.png", ""));
  summary = export_of(temp);
  ASSERT_TRUE(summary.ok()) << summary.error().text();
  EXPECT_EQ(summary->unanswered, 2u);
  // The list must be written as [] and not as null or left out. The comma belongs to the search
  // because `shrink` follows `items` in key order.
  EXPECT_NE(export_json(temp, *summary).find("\"items\": [],"), std::string::npos);
}

// Cells are 2 x 2 pixels from (2, 2): cell (r, c) has its centre at (3 + 2c, 3 + 2r). The
// region takes away cell (3, 3).
TEST(GymExport, SegmentMasksLaterClassesWinAndOutsideStaysIgnored) {
  TempFolder temp("gym-export");
  const std::string region = "[[region.shape]]\nop = \"add\"\n" + rect_keys(2, 2, 8, 8) +
                             "[[region.shape]]\nop = \"subtract\"\n" + rect_keys(8, 8, 2, 2);
  const std::string paint = "[[label.paint]]\nclass = \"";
  // Dent is painted first and scratch over part of it, so the order of painting and the order of
  // classes disagree. The last scratch lies wholly on the cell the region takes away, and 000003
  // has paint but is not done.
  make_project(temp, "task = \"segment\"\nshrink = 2\n" + region + class_toml({"scratch", "dent"}),
               {{"000001", "done = true\n" + paint + "dent\"\n" + rect_keys(2, 2, 4, 4) + paint +
                               "scratch\"\n" + rect_keys(4, 2, 6, 2) + paint + "scratch\"\n" +
                               rect_keys(8, 8, 2, 2)},
                {"000002", "done = true\n"},
                {"000003", "done = false\n" + paint + "dent\"\n" + rect_keys(2, 2, 4, 4)}});
  Result<ExportSummary> summary = export_of(temp);
  ASSERT_TRUE(summary.ok()) << summary.error().text();
  EXPECT_EQ(summary->unanswered, 1u);
  // `background` is put in front of the project's classes, so scratch is 1 and dent is 2. 000002
  // is done with no paint, which is an answer, and so it is exported; 000003 is not.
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
  // Dent covers cells (0, 0) to (1, 1), scratch covers cells 1 to 3 of the top row. Both claim
  // cell (0, 1), and it is 2 because dent is named later in gym.toml, although scratch was painted
  // later. Paint on the removed cell leaves it 255.
  EXPECT_EQ(mask("000001"), (std::vector<int>{2, 2, 1, 1, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255}));
  EXPECT_EQ(mask("000002"), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255}));
}

TEST(GymExport, DetectBoxesAreInCellsOfTheCrop) {
  TempFolder temp("gym-export");
  const std::string object = "[[label.object]]\nclass = \"";
  // The three objects lie wholly inside, over the bottom right corner, and on fractions of a
  // pixel. 000002 is done without any object.
  make_project(temp,
               "task = \"detect\"\nbands = 1\n[region]\n" + rect_keys(10, 20, 40, 30) +
                   class_toml({"nut", "bolt"}),
               {{"000001", "done = true\n" + object + "bolt\"\n" + rect_keys(15, 25, 10, 5) +
                               object + "nut\"\n" + rect_keys(45, 40, 15, 15) + object +
                               "bolt\"\n" + rect_keys(12.25, 21.5, 3.5, 2)},
                {"000002", "done = true\n"}});
  Result<ExportSummary> summary = export_of(temp);
  ASSERT_TRUE(summary.ok()) << summary.error().text();
  // Boxes are left, top, right, bottom, measured from the region's corner (10, 20). The nut would
  // span (35, 20) to (50, 35) and is cut to the 40 x 30 crop. Boxes keep the label's order, and a
  // picture without objects stays as an item with an empty list.
  EXPECT_EQ(export_json(temp, *summary), R"({
  "bands": 1,
  "classes": [
    "nut",
    "bolt"
  ],
  "export_version": 1,
  "ignore": null,
  "input": {
    "height": 30,
    "width": 40
  },
  "items": [
    {
      "boxes": [
        {
          "box": [
            5.0,
            5.0,
            15.0,
            10.0
          ],
          "class": 1
        },
        {
          "box": [
            35.0,
            20.0,
            40.0,
            30.0
          ],
          "class": 0
        },
        {
          "box": [
            2.25,
            1.5,
            5.75,
            3.5
          ],
          "class": 1
        }
      ],
      "capture": "000001",
      "crop": "000001.png"
    },
    {
      "boxes": [],
      "capture": "000002",
      "crop": "000002.png"
    }
  ],
  "shrink": 1,
  "task": "detect"
})");
}

TEST(GymExport, RemakesTheFolderAndWritesGitignoreOnlyWhenAbsent) {
  TempFolder temp("gym-export");
  make_project(
      temp, "task = \"classify\"\n[region]\n" + rect_keys(0, 0, 8, 8) + class_toml({"ok", "bad"}),
      {{"000001", "class = \"ok\"\n"}, {"000002", "class = \"bad\"\n"}});
  ASSERT_TRUE(export_of(temp).ok());
  EXPECT_EQ(temp.read("gym/parts/.gitignore"),
            "# Written by `velmor gym export`: rebuilt from the captures every time.\n.export/\n");
  EXPECT_TRUE(fs::exists(temp / "gym/parts/.export/000002.png"));

  // A capture unlabelled since, and a file of someone's own in the folder: both gone.
  temp.write("gym/parts/captures/000002.toml", sidecar("000002.png", "class = \"\"\n"));
  // The stray file sits in a subfolder, so deleting only the files at the top of the export folder
  // would leave `old` behind and fail the list below.
  temp.write("gym/parts/.export/old/stale.png", "x");
  temp.write("gym/parts/.gitignore", "mine\n");
  Result<ExportSummary> again = export_of(temp);
  ASSERT_TRUE(again.ok()) << again.error().text();
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(temp / "gym/parts/.export")) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator gives entries in no set order, so the names are sorted before the
  // comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"000001.png", "export.json"}));
  EXPECT_EQ(temp.read("gym/parts/.gitignore"), "mine\n");
}

TEST(GymExport, AProjectWithProblemsIsRefusedBeforeAnyWrite) {
  TempFolder temp("gym-export");
  // Two faults at once, no region and a single class, to show that the error lists both rather
  // than stopping at the first.
  make_project(temp, "task = \"classify\"\n" + class_toml({"ok"}),
               {{"000001", "class = \"ok\"\n"}});
  Result<ExportSummary> summary = export_of(temp);
  ASSERT_FALSE(summary.ok());
  EXPECT_EQ(summary.error().text(),
            "nothing can be exported until the project is fixed:\n  gym.toml names no region, so "
            "nothing can be cut for the network: add a [region], or make the project with "
            "`--region x,y,width,height`\n  a classifier chooses between classes, and gym.toml "
            "names 1: add a [[class]] for each answer, including the one that means nothing is "
            "wrong");
  // The refusal comes before the folder is made and before .gitignore is written, so neither may
  // exist.
  EXPECT_FALSE(fs::exists(temp / "gym/parts/.export"));
  EXPECT_FALSE(fs::exists(temp / "gym/parts/.gitignore"));
}

// A function that returns a value cannot use ASSERT, so a parse failure is recorded with EXPECT
// and an empty project is returned in its place.
GymProject parsed_project(const std::string& toml) {
  Result<GymProject> project = GymProject::parse("gym/parts", toml);
  EXPECT_TRUE(project.ok()) << project.error().text();
  return project.ok() ? *project : GymProject{};
}

// The text is a label table on its own, so its headers are [[object]] or [[paint]] without the
// `label.` prefix that sidecars need. Callers must check for nullopt before using the value.
std::optional<toml::Value> label_value(const std::string& text) {
  Result<toml::Value> value = toml::parse_value(text);
  EXPECT_TRUE(value.ok()) << text;
  if (!value.ok()) return std::nullopt;
  return *value;
}

// The cut box starts at (10, 20) and the cells are 2 pixels: picture x maps to (x - 10) / 2.
TEST(LabelBoxes, ClampsToTheCropAndDropsWhatIsLeftOfNothing) {
  const GymProject project =
      parsed_project("task = \"detect\"\nshrink = 2\n[region]\n" + rect_keys(10, 20, 40, 30) +
                     class_toml({"nut", "bolt"}));
  struct Case {
    double x, y, width, height;
    std::vector<double> box;  // empty: dropped
  };
  // In order: inside, giving (14 - 10) / 2 = 2 on the left; half cells kept as fractions; cut at
  // the bottom right; cut at the top left; wholly beyond; and two that only touch the left and
  // bottom edges, which leaves zero width or height and drops them.
  const std::vector<Case> cases = {
      {14, 22, 6, 4, {2, 1, 5, 3}},
      {11, 21, 3, 1, {0.5, 0.5, 2, 1}},
      {44, 40, 20, 20, {17, 10, 20, 15}},
      {0, 10, 14, 14, {0, 0, 2, 2}},
      {60, 60, 5, 5, {}},
      {0, 20, 10, 8, {}},
      {10, 50, 8, 4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.width << "x" << c.height);
    const auto label =
        label_value("[[object]]\nclass = \"bolt\"\n" + rect_keys(c.x, c.y, c.width, c.height));
    ASSERT_TRUE(label);
    // The call is given a pointer into `label`, so that value has to live until the call returns.
    // The 20 and 15 are the crop's columns and rows, the 40 x 30 region at shrink 2.
    Result<std::vector<nlohmann::json>> boxes =
        label_boxes(project, &label->as_table(), *project.region, 20, 15);
    ASSERT_TRUE(boxes.ok()) << boxes.error().text();
    if (c.box.empty()) {
      EXPECT_TRUE(boxes->empty()) << nlohmann::json(*boxes).dump();
      continue;
    }
    ASSERT_EQ(boxes->size(), 1u);
    EXPECT_EQ((*boxes)[0], (nlohmann::json{{"box", c.box}, {"class", 1}}));
  }

  // A null label means nothing was marked: the answer is an empty list, not an error.
  Result<std::vector<nlohmann::json>> none = label_boxes(project, nullptr, *project.region, 20, 15);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  // The region is judged even when there is no label to place in it.
  EXPECT_EQ(label_boxes(project, nullptr, Region{}, 20, 15).error().text(),
            "the region holds no pixels");
  const auto turned =
      label_value("[[object]]\nclass = \"nut\"\nangle = 15.0\n" + rect_keys(14, 22, 6, 4));
  ASSERT_TRUE(turned);
  EXPECT_EQ(label_boxes(project, &turned->as_table(), *project.region, 20, 15).error().text(),
            "an object's box is square to the picture: drop its `angle`. A detector answers boxes "
            "square to the picture, so it can only learn from those.");
}

TEST(LabelMask, RefusesAnEntryTheLabelCheckRefuses) {
  const GymProject project = parsed_project(
      "task = \"segment\"\n[region]\n" + rect_keys(0, 0, 4, 4) + class_toml({"scratch", "dent"}));
  // A crop of a single cell made by hand, so that label_mask is tried without cutting a picture.
  // Values holds one byte per band, while inside and centres hold one entry per cell.
  nodes::NetworkCrop crop;
  crop.cols = crop.rows = 1;
  crop.bands = 3;
  crop.values.assign(3, 0);
  crop.inside = {true};
  crop.centres = {Point{0.5, 0.5}};
  const auto label = label_value("[[paint]]\nclass = \"rust\"\n" + rect_keys(0, 0, 1, 1));
  ASSERT_TRUE(label);
  EXPECT_EQ(label_mask(project, &label->as_table(), crop).error().text(),
            "`rust` is not one of this project's classes: scratch, dent");
  // Without a label, a cell inside the region is background, so the mask is one cell of value 0.
  Result<std::vector<std::uint8_t>> empty = label_mask(project, nullptr, crop);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, std::vector<std::uint8_t>{0});

  // Class 255 would read as a cell outside the region.
  std::vector<std::string> names;
  // Background takes 0 and named classes count from 1, so 255 names would reach 255, the value
  // kept for ignored cells. That is why 254 is the most a mask can hold.
  for (int k = 0; k < 255; ++k) names.push_back("c" + std::to_string(k));
  const GymProject crowded =
      parsed_project("task = \"segment\"\n[region]\n" + rect_keys(0, 0, 4, 4) + class_toml(names));
  EXPECT_EQ(label_mask(crowded, nullptr, crop).error().text(),
            "a mask tells at most 254 classes apart, and gym.toml names 255");
}

}  // namespace
}  // namespace velmor::gym
