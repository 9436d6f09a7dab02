// `replay` run as a user runs it: an inspection judged afresh on every picture of a folder of
// generated pictures, or of a registered dataset.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "grey_picture.hpp"
#include "os/build_target.hpp"
#include "program_folder.hpp"
#include "run_program.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// Fails the picture called c.jpeg, passes every other.
constexpr const char* kJudge = R"toml(format_version = 2
default_variant = "default"

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
next = "result"
params = { source = "file", directory = "." }

[[node]]
id = "result"
type = "verdict"
params = { mode = "expression", expression = "cam.picture != 'c.jpeg'" }

[[variant]]
id = "default"
)toml";

constexpr const char* kReplayUsage = "usage: velmor replay <pipeline> <frames-dir> [--json]";

class ReplayCommand : public ProgramFolderTest {
 protected:
  void SetUp() override { pipeline_ = folder_.write_pipeline(kJudge, "line").string(); }
  void picture(const fs::path& file) { write_grey_picture(folder_, file); }
  std::string pipeline_;
};

TEST_F(ReplayCommand, RunsEveryPictureInOrder) {
  for (const char* name : {"pics/c.jpeg", "pics/a.PNG", "pics/B.png"}) picture(name);
  folder_.write("pics/readme.txt", "not a picture");
  const ProgramOutput r = run_program({"replay", pipeline_, path("pics")});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out, "B.png\tpass\tok\na.PNG\tpass\tok\nc.jpeg\tfail\tok\n");
  EXPECT_EQ(r.err, "3 frames: 2 pass, 0 warn, 1 fail, 0 none\n");

  const ProgramOutput json = run_program({"replay", "--json", pipeline_, path("pics")});
  EXPECT_EQ(json.exit_code, 1);
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 3);
  EXPECT_EQ(json.out.rfind("{ \"verdict\": \"pass\"", 0), 0u) << json.out;

  // A reader that stops after one line: the summary still comes. (The pipe is made by /bin/sh,
  // a Linux program.)
  if (os::built_for_windows()) return;
  const ProgramOutput head = run_program({"-c", std::string(VELMOR_BIN_DIR "/velmor") + " replay " +
                                                    pipeline_ + " " + path("pics") + " | head -1"},
                                         "/bin/sh");
  EXPECT_EQ(head.out, "B.png\tpass\tok\n");
  EXPECT_EQ(head.err.rfind("3 frames: ", 0), 0u) << head.err;
}

TEST_F(ReplayCommand, ExitCodeIsTheWorstAnswer) {
  picture("good/a.png");
  const ProgramOutput pass = run_program({"replay", pipeline_, path("good")});
  EXPECT_EQ(pass.exit_code, 0) << pass.err;
  // Without a verdict node the answer is none: 2, whatever else passes.
  const std::string no_verdict = folder_
                                     .write_pipeline(
                                         "format_version = 2\n[flow]\nstart = \"cam\"\n[[node]]\n"
                                         "id = \"cam\"\ntype = \"camera_source\"\n"
                                         "params = { source = \"file\", directory = \".\" }\n",
                                         "bare")
                                     .string();
  const ProgramOutput none = run_program({"replay", no_verdict, path("good")});
  EXPECT_EQ(none.exit_code, 2) << none.err;
  EXPECT_EQ(none.out, "a.png\tnone\tok\n");
  EXPECT_EQ(none.err, "1 frames: 0 pass, 0 warn, 0 fail, 1 none\n");
}

TEST_F(ReplayCommand, RefusalsAndFailures) {
  picture("good/a.png");
  picture("nested/sub/a.png");
  folder_.write("nested/readme.txt", "pictures are below");
  struct Case {
    Words args;
    int exit;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"replay", pipeline_},
       64,
       "replay needs <pipeline> <frames-dir>\n\n" + std::string(kReplayUsage)},
      {{"replay", pipeline_, path("good"), "x"},
       64,
       "unexpected argument 'x'\n\n" + std::string(kReplayUsage)},
      {{"replay", pipeline_, path("good"), "--variant"},
       64,
       "--variant requires a variant id\n\n" + std::string(kReplayUsage)},
      {{"replay", pipeline_, path("nested")}, 3, "no image files in " + path("nested")},
      // The folder is looked at before the pipeline.
      {{"replay", path("missing.toml"), path("nested")}, 3, "no image files in " + path("nested")},
  };
  for (const Case& c : cases) {
    const ProgramOutput r = run_program(c.args);
    EXPECT_EQ(r.exit_code, c.exit) << c.args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: " + c.err + "\n");
  }
  const ProgramOutput variant =
      run_program({"replay", pipeline_, path("good"), "--variant", "nope"});
  EXPECT_EQ(variant.exit_code, 3);
  EXPECT_EQ(variant.out, "");
  EXPECT_NE(variant.err.find("nope"), std::string::npos) << variant.err;
}

// A name in datasets.toml stands for its folder, also when a folder of that name exists.
TEST_F(ReplayCommand, RegisteredDatasetWinsOverAFolder) {
  picture("shots/a.png");
  picture("decoy/c.jpeg");
  // Literal strings, so that a Windows path's backslashes are not read as escapes.
  folder_.write("home/datasets.toml", "'" + path("decoy") + "' = '" + path("shots") + "'\n");
  const ProgramOutput r = run_program({"replay", pipeline_, path("decoy")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "a.png\tpass\tok\n");
}

}  // namespace
}  // namespace velmor::test
