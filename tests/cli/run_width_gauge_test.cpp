// A width gauge as a user builds one: two edge finders on the sides of a bar and a distance
// between what they found, run by `velmor run` on a calibrated picture, its answers logged; the
// left edge also gives a robot its pick pose.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/picture_codec.hpp"
#include "program_folder.hpp"
#include "run_program.hpp"

namespace velmor::test {
namespace {

// A bright bar from column 30 to column 69 on a dark ground, seen at 0.05 mm per pixel; the two
// edge finders look at its sides from outside in, so both edges are dark to light.
constexpr const char* kGauge = R"(format_version = 2

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
params = { source = "file", directory = ".", frame = "bar.png", mm_per_px = 0.05 }
next = "left"

[[node]]
id = "left"
type = "edge_finder"
params = { image = "cam.image", region = { kind = "rect", center = [30, 25], size = [30, 20] }, edge = { min_contrast = 30, polarity = "dark_to_light" } }
next = "right"

[[node]]
id = "right"
type = "edge_finder"
params = { image = "cam.image", region = { kind = "rect", center = [70, 25], size = [30, 20], angle = 180 }, edge = { min_contrast = 30, polarity = "dark_to_light" } }
next = "width"

[[node]]
id = "width"
type = "distance"
params = { image = "cam.image", a = "left.position", b = "right.position" }
next = "pick"

[[node]]
id = "pick"
type = "robot_frame"
params = { point = "left.position", angle = "left.angle", convention = "kuka" }
next = "log"

[[node]]
id = "log"
type = "jsonl_log"
params = { path = "gauge.jsonl", values = ["width.value", "left.angle", "right.angle", "pick.pose"] }
)";

class WidthGauge : public ProgramFolderTest {};

TEST_F(WidthGauge, MeasuresTheBarInMillimetres) {
  folder_.write_pipeline(kGauge, "gauge");
  std::vector<std::uint8_t> pixels(100 * 50, 40);
  for (int y = 0; y < 50; ++y) {
    for (int x = 30; x < 70; ++x) pixels[static_cast<std::size_t>(y * 100 + x)] = 220;
  }
  Result<std::vector<std::uint8_t>> png = imaging::encode_png(pixels, 100, 50, 1);
  ASSERT_TRUE(png.ok());
  folder_.write_bytes("gauge/bar.png", *png);

  const ProgramOutput run = run_program({"run", path("gauge")});
  // Nothing judges the width, so the verdict is none.
  ASSERT_EQ(run.exit_code, 2) << run.out << run.err;
  const std::string logged = folder_.read("gauge/gauge.jsonl");
  const nlohmann::json line = nlohmann::json::parse(logged.substr(0, logged.find('\n')));
  const nlohmann::json& values = line["values"];
  ASSERT_TRUE(values["width.value"].is_number()) << logged;
  EXPECT_NEAR(values["width.value"].get<double>(), 2.0, 1e-9) << logged;
  // Each edge's bright side is on its right: the bar lies to the right of the left edge's
  // upward direction and of the right edge's downward one.
  EXPECT_NEAR(values["left.angle"].get<double>(), 90, 1e-9) << logged;
  EXPECT_NEAR(values["right.angle"].get<double>(), -90, 1e-9) << logged;
  // The left edge's position and angle are a pick pose, its y and turn mirrored into the
  // robot's frame.
  EXPECT_EQ(values["pick.pose"], "{X 1.5, Y -1.25, Z 0, A -90, B 0, C 180}") << logged;
}

}  // namespace
}  // namespace velmor::test
