// One colour inspection through the built program: a PNG written here, a color_match node on a
// region of it, and the answers in the result log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/program_folder.hpp"
#include "cli/run_program.hpp"
#include "cli/std_regex.hpp"
#include "imaging/picture_codec.hpp"

namespace velmor {
namespace {

// The built program runs on a 12 x 8 picture made in the test, and its single log record is
// compared as text. Control passes from the camera to the colour match to the log, so the picture
// and the pipeline must be in the folder before the program starts. The painted cap is slightly
// off its sample, which gives the log a distance other than zero to report.
const char* kColorMatchPipeline = R"toml(format_version = 2

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
next = "cap"
params = { source = "file", directory = ".", frame = "caps.png" }

[[node]]
id = "cap"
type = "color_match"
next = "json"

[node.params]
image = "cam.image"
mode = { space = "rgb" }
regions.source = "region"
region = { kind = "rect", center = [6, 4], size = [4, 4] }

[[node.params.sample]]
name = "cap_red"
color = [170, 32, 40]

[[node.params.sample]]
name = "cap_blue"
color = [40, 60, 180]

[[node]]
id = "json"
type = "jsonl_log"
params = { path = "results.jsonl", values = ["cap.best", "cap.distance", "cap.count", "cap.matched"] }
)toml";

class RunColorMatch : public test::ProgramFolderTest {};

TEST_F(RunColorMatch, NamesTheCapAndLogsIt) {
  // Blue, with a red cap at columns 4..7 and rows 2..5.
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 12; ++x) {
      // These bounds are the pipeline's region: centre (6, 4) and size 4 x 4 span x from 4 to 8
      // and y from 2 to 6. Moving one without the other would let blue pixels into the match.
      const bool cap = x >= 4 && x < 8 && y >= 2 && y < 6;
      const std::vector<std::uint8_t> c =
          cap ? std::vector<std::uint8_t>{176, 32, 40} : std::vector<std::uint8_t>{40, 60, 180};
      // Pixels go in row by row with three bytes each, 288 in all, to fit the 12, 8 and 3 given to
      // the encoder.
      pixels.insert(pixels.end(), c.begin(), c.end());
    }
  }
  Result<std::vector<std::uint8_t>> png = imaging::encode_png(pixels, 12, 8, 3);
  ASSERT_TRUE(png.ok());
  folder_.write_bytes("caps.png", *png);
  folder_.write_pipeline(kColorMatchPipeline);
  test::ProgramOutput run = test::run_program({"run", root_.string()});
  // No node gives a verdict, so the answer is none even though the colour matched.
  EXPECT_EQ(run.exit_code, 2) << run.out << run.err;
  static const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
  // The cap differs from cap_red in red alone, 176 against 170, hence the distance of 6.
  EXPECT_EQ(
      std::regex_replace(test::read_whole_file((root_ / "results.jsonl").string()), time, "TIME"),
      "{\"frame\":1,\"time\":\"TIME\",\"values\":{\"cap.best\":\"cap_red\",\"cap.distance\":6,"
      "\"cap.count\":1,\"cap.matched\":1}}\n");
}

}  // namespace
}  // namespace velmor
