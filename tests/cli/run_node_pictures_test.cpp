// What the editor's two ways of running hand back for one inspection of a picture wider than the
// previews: `run --json --frames` names the kept full picture behind every reduced one a node
// shows, a kept picture's crop is the full picture's pixels, and `preview <node> --json` carries
// the same drawings for each node as the run does.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "imaging/picture_codec.hpp"
#include "program_folder.hpp"
#include "run_program.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using test::ProgramOutput;
using test::run_program;

constexpr std::uint32_t kWidth = 1000;
constexpr std::uint32_t kHeight = 600;

// A camera and one node of each kind that draws what it found: a bright disc for the blob, the
// pattern and the circle fit, the left side of a bright band for the edge, and an empty patch
// where the code reader looks.
constexpr const char* kScene = R"(format_version = 2

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
params = { source = "file", directory = ".", frame = "scene.png" }
next = "blobs"

[[node]]
id = "blobs"
type = "blob_analysis"
params = { image = "cam.image", segment = { threshold = "simple", low = 128 } }
next = "edge"

[[node]]
id = "edge"
type = "edge_finder"
params = { image = "cam.image", region = { kind = "rect", center = [700, 300], size = [60, 40] }, edge = { min_contrast = 30, polarity = "dark_to_light" } }
next = "pattern"

[[node]]
id = "pattern"
type = "pattern_match"
params = { image = "cam.image", model = [{ name = "disc", file = "disc.png" }], region = { kind = "rect", center = [300, 300], size = [300, 300] } }
next = "code"

[[node]]
id = "code"
type = "code_reader"
params = { image = "cam.image", region = { kind = "rect", center = [850, 120], size = [100, 100] } }
next = "fit"

[[node]]
id = "fit"
type = "fit_geometry"
params = { image = "cam.image", geometry = "circle", region = { kind = "rect", center = [300, 300], size = [220, 220] } }
)";

// Grey levels that differ from pixel to pixel by less than any edge the nodes look for, so that a
// misplaced pixel of a crop shows while the disc and the band stay the only edges.
std::uint8_t scene_pixel(std::uint32_t x, std::uint32_t y) {
  const std::uint32_t grain = (x * 7 + y * 13) % 23;
  const std::uint32_t dx = x > 300 ? x - 300 : 300 - x;
  const std::uint32_t dy = y > 300 ? y - 300 : 300 - y;
  if (dx * dx + dy * dy <= 80 * 80) return static_cast<std::uint8_t>(200 + grain);
  if (x >= 700) return static_cast<std::uint8_t>(170 + grain);
  return static_cast<std::uint8_t>(40 + grain);
}

std::vector<std::uint8_t> scene_part(std::uint32_t x0, std::uint32_t y0, std::uint32_t width,
                                     std::uint32_t height) {
  std::vector<std::uint8_t> pixels;
  pixels.reserve(std::size_t(width) * height);
  for (std::uint32_t y = y0; y < y0 + height; ++y) {
    for (std::uint32_t x = x0; x < x0 + width; ++x) pixels.push_back(scene_pixel(x, y));
  }
  return pixels;
}

class RunNodePictures : public test::ProgramFolderTest {
 protected:
  RunNodePictures() {
    env_.set("TMPDIR", path("tmp"));
    fs::create_directories(root_ / "tmp");
    folder_.write_pipeline(kScene, "insp");
    folder_.write_bytes(
        "insp/scene.png",
        imaging::encode_png(scene_part(0, 0, kWidth, kHeight), kWidth, kHeight, 1).value());
    // The disc's left rim, as the model the pattern node looks for.
    folder_.write_bytes("insp/disc.png",
                        imaging::encode_png(scene_part(200, 260, 80, 80), 80, 80, 1).value());
  }

  nlohmann::json run_frames() {
    const ProgramOutput run = run_program({"run", path("insp"), "--json", "--frames"});
    EXPECT_NE(run.exit_code, 3) << run.err;
    const nlohmann::json answer = nlohmann::json::parse(run.out, nullptr, false);
    EXPECT_TRUE(answer.is_object()) << run.out.substr(0, 300) << run.err;
    return answer;
  }
};

TEST_F(RunNodePictures, ARunKeepsTheFullPictureBehindEveryReducedOneANodeShows) {
  const nlohmann::json answer = run_frames();
  ASSERT_TRUE(answer.is_object());
  const nlohmann::json& frames = answer["frames"];
  int reduced = 0;
  for (const auto& [id, node] : answer["nodes"].items()) {
    for (const char* key : {"frame", "working"}) {
      if (!node.contains(key)) continue;
      const std::string name = node[key];
      if (!frames.contains(name) || frames[name]["scale"].get<double>() >= 0.999) continue;
      ++reduced;
      EXPECT_TRUE(frames[name].contains("kept") && frames[name]["kept"].is_string())
          << id << " shows " << name;
    }
  }
  // Each of the six nodes is shown on a reduced picture: the blob node on its thresholded one,
  // the others on the camera's.
  EXPECT_EQ(reduced, 6);
  EXPECT_TRUE(frames["blobs.binary_image"].contains("kept"));

  const nlohmann::json& picture = frames["cam.image"];
  EXPECT_EQ(picture["width"], 900);
  EXPECT_EQ(picture["source_width"], kWidth);
  ASSERT_TRUE(picture.contains("kept"));
  // The crop of the kept copy is the full picture's, pixel for pixel.
  const ProgramOutput zoom = run_program({"preview", "--kept", picture["kept"].get<std::string>(),
                                          "--crop", "217,259,120,90", "-o", path("zoom.png")});
  ASSERT_EQ(zoom.exit_code, 0) << zoom.err;
  const Result<imaging::DecodedPicture> png = imaging::decode_picture_file(root_ / "zoom.png");
  ASSERT_TRUE(png.ok());
  EXPECT_EQ(png->width, 120u);
  EXPECT_EQ(png->height, 90u);
  // The camera hands its grey picture on in colour.
  ASSERT_EQ(png->channels, 3u);
  std::vector<std::uint8_t> expected;
  for (const std::uint8_t grey : scene_part(217, 259, 120, 90))
    expected.insert(expected.end(), 3, grey);
  EXPECT_EQ(std::vector<std::uint8_t>(png->samples8.begin(), png->samples8.end()), expected);
}

TEST_F(RunNodePictures, APreviewOfANodeDrawsWhatTheRunDrewForIt) {
  const nlohmann::json answer = run_frames();
  ASSERT_TRUE(answer.is_object());
  for (const char* node : {"blobs", "edge", "pattern", "code", "fit"}) {
    const nlohmann::json& drawn = answer["nodes"][node]["vectors"];
    EXPECT_TRUE(drawn.is_array() && !drawn.empty()) << node << ": " << drawn.dump();
    const ProgramOutput preview = run_program({"preview", path("insp"), node, "--json"});
    ASSERT_EQ(preview.exit_code, 0) << node << ": " << preview.err;
    const nlohmann::json shown = nlohmann::json::parse(preview.out, nullptr, false);
    ASSERT_TRUE(shown.is_object()) << node << ": " << preview.out.substr(0, 300);
    EXPECT_EQ(shown["overlay_of"], node);
    EXPECT_EQ(shown["nodes"][node]["vectors"], drawn) << node;
  }
}

}  // namespace
}  // namespace velmor::cli
