// One inspection with a trained network through the built program: a picture file, a cnn node on
// a committed tiny classifier, and the result log, checked byte for byte (the time stamp put
// aside).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/program_folder.hpp"
#include "cli/run_program.hpp"
#include "cli/std_regex.hpp"
#include "support/test_data.hpp"

namespace velmor {
namespace {

const char* kCnnPipeline = R"toml(format_version = 2

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
next = "net"
params = { source = "file", directory = ".", frame = "part.png" }

[[node]]
id = "net"
type = "cnn"
next = "json"

[node.params]
image = "cam.image"
model.file = "classifier.onnx"
region = { kind = "rect", center = [32, 32], size = [32, 32] }
run = { timeout_ms = 60000, score_threshold = 0.0 }
class = [{ index = 2, name = "scratch" }]

[[node]]
id = "json"
type = "jsonl_log"
params = { path = "results.jsonl", values = ["net.read_status", "net.best_class", "net.best_score", "net.model_version"] }
)toml";

class RunCnn : public test::ProgramFolderTest {};

TEST_F(RunCnn, ClassifiesThePartAndLogsIt) {
  folder_.copy_in(test::source_file("examples/hello/part.png"), "part.png");
  folder_.copy_in(test::source_file("tests/fixtures/nn/classifier_1band.onnx"), "classifier.onnx");
  folder_.write_pipeline(kCnnPipeline);
  test::ProgramOutput run = test::run_program({"run", root_.string()});
  // No node gives a verdict, so the run answers none.
  EXPECT_EQ(run.exit_code, 2) << run.out << run.err;
  EXPECT_NE(run.out.find("net [ok]"), std::string::npos) << run.out;
  static const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
  EXPECT_EQ(
      std::regex_replace(test::read_whole_file((root_ / "results.jsonl").string()), time, "TIME"),
      "{\"frame\":1,\"time\":\"TIME\",\"values\":{\"net.read_status\":\"ok\","
      "\"net.best_class\":\"scratch\",\"net.best_score\":0.25004470348358154,"
      "\"net.model_version\":\"3\"}}\n");
}

}  // namespace
}  // namespace velmor
