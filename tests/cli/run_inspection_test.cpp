// One whole inspection through the built program: a picture file, a measurement worked out from
// it, a tolerance, the verdict, the status, and both result logs, checked byte for byte (with
// the time stamp of each row put aside).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/program_folder.hpp"
#include "cli/run_program.hpp"
#include "cli/std_regex.hpp"
#include "support/test_data.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// The nodes run as a chain, each reading what earlier ones gave: the logs come last because they
// need the verdict. `length(cam.picture)` counts the characters of the file name, not anything in
// the picture. `MAX` is not valid TOML until write_pipeline replaces it.
const char* kPipeline = R"toml(format_version = 2

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
next = "geom"
params = { source = "file", directory = ".", frame = "part.png" }

[[node]]
id = "geom"
type = "math"
next = "size"
params = { out = [{ name = "chars", expression = "length(cam.picture)" }] }

[[node]]
id = "size"
type = "tolerance"
next = "result"
params = { value = "geom.values.chars", min = 5.0, max = MAX }

[[node]]
id = "result"
type = "verdict"
next = "health"
params = { checks = ["size.verdict"] }

[[node]]
id = "health"
type = "status"
next = "csv"
params = { expression = "result.verdict == 'pass'" }

[[node]]
id = "csv"
type = "csv_log"
next = "json"
params = { path = "results.csv", verdict = "result.verdict", values = ["geom.values.chars", "cam.picture"] }

[[node]]
id = "json"
type = "jsonl_log"
params = { path = "results.jsonl", verdict = "result.verdict", values = ["geom.values.chars", "cam.picture"] }
)toml";

std::string without_times(const std::string& text) {
  // Matches UTC times with exactly three decimals; a stamp in another form would stay in the text
  // and fail the comparison. Static, so the pattern is compiled once.
  static const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
  return std::regex_replace(text, time, "TIME");
}

class RunInspection : public test::ProgramFolderTest {
 protected:
  void SetUp() override {
    folder_.copy_in(test::source_file("examples/hello/part.png"), "part.png");
  }

  // The pipeline with `max` as the tolerance's upper limit.
  void write_pipeline(const std::string& max) {
    // Starts from a fresh copy each time, so the placeholder is there again for a second call.
    std::string text = kPipeline;
    text.replace(text.find("MAX"), 3, max);
    folder_.write_pipeline(text);
  }
};

TEST_F(RunInspection, PassThenFailAreAnsweredAndLogged) {
  // The value is 8: inside 5.0 to 20.0 here, above the limit of 6.0 in the second run.
  write_pipeline("20.0");
  test::ProgramOutput pass = test::run_program({"run", root_.string()});
  EXPECT_EQ(pass.exit_code, 0) << pass.out << pass.err;
  EXPECT_TRUE(pass.out.ends_with("verdict pass · trusted\n")) << pass.out;

  write_pipeline("6.0");  // "part.png" has 8 characters
  test::ProgramOutput fail = test::run_program({"run", root_.string(), "--json"});
  EXPECT_EQ(fail.exit_code, 1) << fail.out << fail.err;
  EXPECT_NE(fail.out.find("\"verdict\": \"fail\""), std::string::npos) << fail.out;
  // `size` fails on its own limit and `result` because it checks `size.verdict`.
  EXPECT_NE(fail.out.find("\"failed\": [\"size\", \"result\"]"), std::string::npos) << fail.out;

  // Both runs add to the same file: the header appears once, the failed run is logged like the
  // passed one, and each run counts its frames from 1.
  EXPECT_EQ(without_times(test::read_whole_file((root_ / "results.csv").string())),
            "frame,time,geom.values.chars,cam.picture\r\n"
            "1,TIME,8,part.png\r\n"
            "1,TIME,8,part.png\r\n");
  // The count is written as a JSON number and the picture's name as a string; rows end in a bare
  // LF, unlike the CRLF of the CSV.
  EXPECT_EQ(without_times(test::read_whole_file((root_ / "results.jsonl").string())),
            "{\"frame\":1,\"time\":\"TIME\",\"values\":{\"geom.values.chars\":8,"
            "\"cam.picture\":\"part.png\"}}\n"
            "{\"frame\":1,\"time\":\"TIME\",\"values\":{\"geom.values.chars\":8,"
            "\"cam.picture\":\"part.png\"}}\n");
}

}  // namespace
}  // namespace velmor
