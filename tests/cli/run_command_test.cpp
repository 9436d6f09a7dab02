// `velmor run` from the outside: the built program on small inspections in a temporary folder,
// checking what it prints, its exit code and the files it leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/program_folder.hpp"
#include "cli/run_program.hpp"
#include "imaging/picture_codec.hpp"
#include "support/left_alone.hpp"

extern char** environ;

namespace velmor {
namespace {
namespace fs = std::filesystem;
using test::ProgramOutput;
using test::run_program;

// A temporary inspection folder with its own per-user folder, and a grey picture in it.
class RunCommand : public test::ProgramFolderTest {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "pics");
    write_picture("part.png", 90);
  }

  // A 16 x 16 grey PNG at `file`.
  void write_picture(const fs::path& file, std::uint8_t grey) {
    std::vector<std::uint8_t> pixels(16 * 16, grey);
    Result<std::vector<std::uint8_t>> png = imaging::encode_png(pixels, 16, 16, 1);
    ASSERT_TRUE(png.ok());
    folder_.write_bytes(file, *png);
  }

  ProgramOutput run(std::vector<std::string> words) {
    words.insert(words.begin(), "run");
    return run_program(words);
  }

  std::string dir() const { return root_.string(); }
};

// A camera reading part.png and nothing after it.
const char* const kCameraOnly = R"toml(format_version = 2

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
params = { source = "file", directory = ".", frame = "part.png" }
)toml";

// A camera and a condition on its picture with a node on each branch: the branch not taken is
// skipped.
const char* const kBranches = R"toml(format_version = 2

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
next = "seen"
params = { source = "file", directory = ".", frame = "part.png" }

[[node]]
id = "seen"
type = "condition"
params = { expression = "is_present(cam.image)" }
next = { true = "yes", false = "no" }

[[node]]
id = "yes"
type = "condition"
params = { expression = "is_present(cam.picture)" }

[[node]]
id = "no"
type = "condition"
params = { expression = "is_present(cam.picture)" }
)toml";

TEST_F(RunCommand, TextReportOfOneFrame) {
  folder_.write_pipeline(kCameraOnly);
  const ProgramOutput out = run({dir()});
  EXPECT_EQ(out.exit_code, 2) << out.err;  // nothing was judged: verdict none
  EXPECT_EQ(out.err, "");
  EXPECT_NE(out.out.find("cam [ok]\n    image = image 16x16"), std::string::npos) << out.out;
  EXPECT_TRUE(
      out.out.ends_with("image = image 16x16 Rgb8, uncalibrated\n    picture = part.png\n\nverdict "
                        "none \u00b7 trusted\n"))
      << out.out;
  // A single run keeps its last-run record beside the pipeline.
  EXPECT_TRUE(fs::exists(root_ / ".velmor" / "pipeline.last-run.toml"));
}

TEST_F(RunCommand, SkippedBranchIsNotTrusted) {
  folder_.write_pipeline(kBranches);
  const ProgramOutput out = run({dir(), "--json"});
  EXPECT_EQ(out.exit_code, 2) << out.err;
  const nlohmann::json answer = nlohmann::json::parse(out.out);
  EXPECT_EQ(answer["verdict"], "none");
  EXPECT_EQ(answer["trusted"], false);
  EXPECT_EQ(answer["reason"], "no did not run cleanly");
  EXPECT_EQ(out.out.back(), '\n');
}

// A measurement (a variable, so the test sets it) judged by a tolerance, a verdict over it, and a
// counter of the verdicts.
std::string judged(const std::string& size, const std::string& limits) {
  return R"toml(format_version = 2

[flow]
start = "cam"

[[variable]]
name = "size"
type = "float"
initial = )toml" +
         size + R"toml(

[[node]]
id = "cam"
type = "camera_source"
next = "width"
params = { source = "file", directory = ".", frame = "part.png" }

[[node]]
id = "width"
type = "tolerance"
next = "result"
params = { value = "var.size", )toml" +
         limits + R"toml( }

[[node]]
id = "result"
type = "verdict"
next = "parts"
params = { checks = ["width.verdict"] }

[[node]]
id = "parts"
type = "counter"
params = { verdict = "result.verdict" }
)toml";
}

TEST_F(RunCommand, ExitCodeFollowsTheVerdict) {
  struct Case {
    std::string size;
    std::string limits;
    int code;
    std::string verdict;
  };
  const Case cases[] = {
      {"2.5", "min = 2.0, max = 3.0", 0, "pass"},
      {"5.0", "min = 2.0, max = 3.0", 1, "fail"},
      {"2.1", "min = 2.0, max = 3.0, warn_min = 2.2, warn_max = 2.8", 0, "warn"},
  };
  for (const Case& c : cases) {
    folder_.write_pipeline(judged(c.size, c.limits));
    const ProgramOutput out = run({dir(), "--json"});
    EXPECT_EQ(out.exit_code, c.code) << c.size << "\n" << out.err;
    ASSERT_FALSE(out.out.empty()) << out.err;
    const nlohmann::json answer = nlohmann::json::parse(out.out);
    EXPECT_EQ(answer["verdict"], c.verdict) << c.size;
    EXPECT_EQ(answer["trusted"], true) << out.out;
    if (c.verdict == "fail") {
      EXPECT_EQ(answer["failed"].size(), 1u) << out.out;
    }
  }
}

TEST_F(RunCommand, StateFileKeepsCountersBetweenRuns) {
  folder_.write_pipeline(judged("2.5", "min = 2.0, max = 3.0"));
  const std::string state = (root_ / "state.toml").string();
  auto counted = [&] {
    const ProgramOutput out = run({dir(), "--state", state});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    const std::size_t at = out.out.find("parts [ok]\n    value = ");
    EXPECT_NE(at, std::string::npos) << out.out;
    return out.out.substr(at + 23, out.out.find('\n', at + 23) - at - 23);
  };
  EXPECT_EQ(counted(), "1");
  EXPECT_EQ(counted(), "2");
  ASSERT_TRUE(fs::exists(state));
  // A tuning run reads the counters but does not add to them.
  const ProgramOutput author = run({dir(), "--state", state, "--author"});
  EXPECT_EQ(author.exit_code, 0) << author.err;
  EXPECT_EQ(counted(), "3");
  // The environment names the same file when the option is not given.
  env_.set("VELMOR_STATE", state);
  EXPECT_EQ(run({dir()}).exit_code, 0);
  env_.unset("VELMOR_STATE");
  EXPECT_EQ(counted(), "5");
  // Without a state file nothing is kept and nothing is written.
  fs::remove(state);
  const ProgramOutput none = run({dir()});
  EXPECT_NE(none.out.find("parts [ok]\n    value = 1\n"), std::string::npos) << none.out;
  EXPECT_FALSE(fs::exists(state));
}

TEST_F(RunCommand, VariantOptionBeatsTheStoredSelection) {
  std::string text = judged("2.5", "min = 2.0, max = 3.0");
  text.replace(text.find("\n[flow]"), 0,
               "default_variant = \"big\"\n\n[[variant]]\nid = \"big\"\nset = { \"width.max\" = "
               "3.0 }\n\n[[variant]]\nid = "
               "\"small\"\nset = { \"width.max\" = 2.4 }\n");
  folder_.write_pipeline(text);
  const std::string state = (root_ / "state.toml").string();
  struct Case {
    std::vector<std::string> words;
    bool stored_small;
    int code;
  };
  const Case cases[] = {
      {{dir()}, false, 0},                        // the default variant
      {{dir(), "--variant", "small"}, false, 1},  // named
      {{dir(), "--state", state}, true, 1},       // selected in the state store
      {{dir(), "--state", state, "--variant", "big"}, true, 0},
  };
  for (const Case& c : cases) {
    folder_.write("state.toml", c.stored_small ? "variant = \"small\"\n" : "");
    const ProgramOutput out = run(c.words);
    EXPECT_EQ(out.exit_code, c.code) << c.words.size() << "\n" << out.out << out.err;
  }
}

// The follow loop switches to the variant the state store selects once a frame has run.
TEST_F(RunCommand, FollowSwitchesToTheStoredVariant) {
  std::string text = judged("2.5", "min = 2.0, max = 3.0");
  text.replace(text.find("\n[flow]"), 0,
               "default_variant = \"big\"\n\n[[variant]]\nid = \"big\"\nset = { \"width.max\" = "
               "3.0 }\n\n[[variant]]\nid = \"small\"\nset = { \"width.max\" = 2.4 }\n");
  folder_.write_pipeline(text);
  const std::string state = (root_ / "state.toml").string();
  folder_.write("state.toml", "variant = \"small\"\n");
  const ProgramOutput out = run({dir(), "--state", state, "--variant", "big", "--follow", "2"});
  EXPECT_EQ(out.exit_code, 1) << out.err;
  EXPECT_EQ(out.out, "1\tpass\tok\n2\tfail\tok\twidth\n");
  EXPECT_EQ(
      out.err,
      "switched to variant 'small' after frame 1\n2 frames: 1 pass, 0 warn, 1 fail, 0 none\n");

  // A selection the inspection does not declare is a note after every frame, not a failure.
  folder_.write("state.toml", "variant = \"tiny\"\n");
  const ProgramOutput unknown = run({dir(), "--state", state, "--variant", "big", "--follow", "2"});
  EXPECT_EQ(unknown.exit_code, 0) << unknown.err;
  const std::string note = "note: variant 'tiny' was asked for and could not be loaded (";
  const std::size_t first = unknown.err.find(note);
  ASSERT_NE(first, std::string::npos) << unknown.err;
  EXPECT_NE(unknown.err.find(note, first + 1), std::string::npos) << unknown.err;
  EXPECT_NE(unknown.err.find("); still running 'big'\n"), std::string::npos) << unknown.err;
}

TEST_F(RunCommand, JsonFramesCarriesThePictures) {
  folder_.write_pipeline(kCameraOnly);
  // `--frames` is taken out wherever it stands, even between `--input` and its file.
  const ProgramOutput out =
      run({dir(), "--json", "--input", "--frames", (root_ / "part.png").string()});
  EXPECT_EQ(out.exit_code, 2) << out.err;
  ASSERT_EQ(out.out.back(), '\n');
  const nlohmann::json answer = nlohmann::json::parse(out.out);
  EXPECT_EQ(answer["verdict"], "none");
  EXPECT_EQ(answer["frame"], "cam.image");
  EXPECT_EQ(answer["overlay_of"], "cam");
  EXPECT_EQ(answer["nodes"]["cam"]["frame"], "cam.image");
  const nlohmann::json& preview = answer["frames"]["cam.image"];
  EXPECT_EQ(preview["width"], 16);
  EXPECT_EQ(preview["png"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
  // Members in byte order of their names.
  EXPECT_EQ(out.out.rfind("{\"absent\":[],\"failed\":[],\"frame\":", 0), 0u) << out.out;
}

TEST_F(RunCommand, InputPictureReplacesTheCamerasPicture) {
  folder_.write_pipeline(kCameraOnly);
  std::vector<std::uint8_t> pixels(8 * 4, 7);
  Result<std::vector<std::uint8_t>> png = imaging::encode_png(pixels, 8, 4, 1);
  ASSERT_TRUE(png.ok());
  folder_.write_bytes("pics/other.png", *png);
  const ProgramOutput out = run({dir(), "--input", (root_ / "pics" / "other.png").string()});
  EXPECT_NE(out.out.find("image = image 8x4"), std::string::npos) << out.out << out.err;
}

TEST_F(RunCommand, RecordsThatCannotBeReadExitWithFour) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> in_err;
  };
  const Case cases[] = {
      {"no format_version", "[flow]\nstart = \"cam\"\n", {"`format_version`"}},
      {"format 1", "format_version = 1\n", {"format_version"}},
      {"not a whole number", "format_version = \"2\"\n", {"format_version"}},
      {"wrong type of a field",
       "format_version = 2\n\n[flow]\nstart = 3\n",
       {"TOML parse error at line 4, column 9", "4 | start = 3", "^", "invalid type"}},
      {"broken TOML", "format_version = 2\n[flow\n", {"TOML parse error at line 2", "^"}},
  };
  for (const Case& c : cases) {
    folder_.write_pipeline(c.text);
    const ProgramOutput out = run({dir()});
    EXPECT_EQ(out.exit_code, 4) << c.name << "\n" << out.err;
    EXPECT_EQ(out.out, "") << c.name;
    EXPECT_EQ(out.err.rfind("error: ", 0), 0u) << c.name << "\n" << out.err;
    for (const std::string& part : c.in_err) {
      EXPECT_NE(out.err.find(part), std::string::npos) << c.name << ": " << part << "\n" << out.err;
    }
    // Nothing of the run is written when the load fails.
    EXPECT_FALSE(fs::exists(root_ / ".velmor")) << c.name;
  }
}

TEST_F(RunCommand, UsageErrorsAndUnavailableOptions) {
  folder_.write_pipeline(kCameraOnly);
  struct Case {
    std::vector<std::string> words;
    int code;
    std::string message;
  };
  const std::string d = dir();
  const Case cases[] = {
      {{d, "--input"}, 64, "error: --input requires a file path\n\nusage: velmor run"},
      {{d, d}, 64, "error: unexpected argument '" + d + "'\n"},
      {{d, "--frames"}, 64, "error: `--frames` adds what every node drew"},
      {{d, "--json", "--frames", "--follow"}, 64, "error: `--frames` adds what every node drew"},
      {{d, "--cameras-on"},
       64,
       "error: --cameras-on needs a target name, one `velmor target pair` made"},
      {{"-nope"},
       64,
       "error: `-nope` is not an option `velmor run` takes, and no file here is called that"},
      {{d, "--cameras-on", "line1"}, 3, "error: no target is called `line1`. Known: none."},
  };
  for (const Case& c : cases) {
    const ProgramOutput out = run(c.words);
    EXPECT_EQ(out.exit_code, c.code) << c.message << "\n" << out.err;
    EXPECT_EQ(out.err.rfind(c.message, 0), 0u) << out.err;
    EXPECT_EQ(out.out, "");
  }
  EXPECT_FALSE(fs::exists(root_ / ".velmor"));
}

TEST_F(RunCommand, FollowRunsTheCountAndSummarises) {
  write_picture(root_ / "pics" / "a.png", 10);
  write_picture(root_ / "pics" / "b.png", 20);
  std::string text = kCameraOnly;
  text.replace(text.find("directory = \".\", frame = \"part.png\""),
               std::string("directory = \".\", frame = \"part.png\"").size(),
               "directory = \"pics\"");
  folder_.write_pipeline(text);
  const ProgramOutput out = run({"--follow", "3", dir()});
  EXPECT_EQ(out.exit_code, 2) << out.err;
  EXPECT_EQ(out.out, "1\tnone\tok\n2\tnone\tok\n3\tnone\tok\n");
  EXPECT_EQ(out.err, "3 frames: 0 pass, 0 warn, 0 fail, 3 none\n");
  // Following writes neither the last-run record nor the folder positions.
  EXPECT_FALSE(fs::exists(root_ / ".velmor"));

  const ProgramOutput json = run({dir(), "--json", "--follow", "2"});
  EXPECT_EQ(json.err, "");  // no summary with JSON lines
  std::size_t lines = 0;
  std::size_t at = 0;
  for (std::size_t next; (next = json.out.find('\n', at)) != std::string::npos; at = next + 1) {
    EXPECT_EQ(nlohmann::json::parse(json.out.substr(at, next - at))["verdict"], "none");
    ++lines;
  }
  EXPECT_EQ(lines, 2u);
}

// `--follow` without a count runs until its reader closes standard output, then summarises.
TEST_F(RunCommand, FollowUntilStandardOutputCloses) {
  folder_.write_pipeline(kCameraOnly);
  int out_pipe[2];
  ASSERT_EQ(::pipe(out_pipe), 0);
  char err_path[] = "/tmp/velmor-test-follow-err-XXXXXX";
  const int err_fd = ::mkstemp(err_path);
  ASSERT_GE(err_fd, 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  const std::string program = VELMOR_BIN_DIR "/velmor";
  const std::string folder = dir();
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("run"),
                             const_cast<char*>(folder.c_str()), const_cast<char*>("--follow"),
                             nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  // Read two whole lines, then go away.
  std::string seen;
  char buffer[256];
  while (std::count(seen.begin(), seen.end(), '\n') < 2) {
    const ssize_t got = ::read(out_pipe[0], buffer, sizeof buffer);
    ASSERT_GT(got, 0);
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(out_pipe[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(err_fd);
  const std::string err = test::read_whole_file(err_path);
  ::unlink(err_path);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal: " << err;
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(seen.rfind("1\tnone\tok\n2\tnone\tok\n", 0), 0u) << seen;
  EXPECT_NE(err.find(" frames: 0 pass, 0 warn, 0 fail, "), std::string::npos) << err;
}

// `--follow` answers each frame as runs one at a time do, on one processor and on several: the
// same answers in the same order, for pictures that pass, fail and cannot be read.
TEST_F(RunCommand, FollowAnswersAsOneRunAtATimeDoes) {
  write_picture(root_ / "pics" / "a.png", 10);
  write_picture(root_ / "pics" / "b.png", 200);
  folder_.write(root_ / "pics" / "c.png", "not a picture");
  write_picture(root_ / "pics" / "d.png", 50);
  folder_.write_pipeline(R"toml(format_version = 2

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
next = "result"
params = { source = "file", directory = "pics" }

[[node]]
id = "result"
type = "verdict"
params = { mode = "expression", expression = "cam.picture == 'b.png'" }
)toml");
  // Pictures are read ahead only once they have been left alone for a moment.
  test::wait_until_left_alone(root_ / "pics", std::chrono::milliseconds(150));
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  for (const cpu_set_t* cpus : {&one, &all}) {
    ASSERT_EQ(::sched_setaffinity(0, sizeof *cpus, cpus), 0);
    // Two rounds of the folder, so that the stored folder position is back at its first picture.
    std::string one_at_a_time;
    for (int frame = 0; frame < 8; ++frame) {
      const ProgramOutput out = run({dir(), "--json"});
      EXPECT_EQ(out.err, "");
      one_at_a_time += out.out;
    }
    const ProgramOutput followed = run({dir(), "--json", "--follow", "8"});
    EXPECT_EQ(followed.err, "");
    EXPECT_EQ(followed.out, one_at_a_time);
    EXPECT_NE(followed.out.find("\"verdict\": \"pass\""), std::string::npos) << followed.out;
    EXPECT_NE(followed.out.find("\"verdict\": \"fail\""), std::string::npos);
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
}

// The first picture, read while the run loads once the file has been left alone for a moment,
// gives what a run reading it when its camera runs gives: the same report, answer, exit code and
// last-run record, for a picture, a file that is no picture and a picture that is not there, on
// one processor and on several.
TEST_F(RunCommand, FirstPictureReadWhileLoadingAnswersAsBefore) {
  folder_.write(root_ / "broken.png", "not a picture");
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&one) == 0; ++cpu) {
    if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &one);
  }
  struct Case {
    const char* frame;
    int exit_code;
    const char* shown;
  };
  for (const Case& c : {Case{"part.png", 2, "image = image 16x16 Rgb8"},
                        Case{"broken.png", 2, "broken.png could not be read as a picture"},
                        Case{"gone.png", 2, "has no picture called `gone.png`"}}) {
    std::string text = kCameraOnly;
    text.replace(text.find("part.png"), 8, c.frame);
    folder_.write_pipeline(text);
    for (const cpu_set_t* cpus : {&one, &all}) {
      ASSERT_EQ(::sched_setaffinity(0, sizeof *cpus, cpus), 0);
      // Changed a moment ago, the picture is read when the camera runs; then read early.
      if (fs::exists(root_ / c.frame)) {
        const std::string bytes = test::read_whole_file((root_ / c.frame).string());
        folder_.write(root_ / c.frame, bytes);
      }
      std::vector<std::string> answers;
      for (int round = 0; round < 2; ++round) {
        if (round == 1) test::wait_until_left_alone(root_, std::chrono::milliseconds(150));
        const ProgramOutput text_run = run({dir()});
        const std::string record =
            test::read_whole_file((root_ / ".velmor" / "pipeline.last-run.toml").string());
        const ProgramOutput json_run = run({dir(), "--json"});
        EXPECT_EQ(text_run.exit_code, c.exit_code) << text_run.err;
        EXPECT_EQ(json_run.exit_code, c.exit_code);
        EXPECT_NE(text_run.out.find(c.shown), std::string::npos) << text_run.out;
        answers.push_back(text_run.out + text_run.err + json_run.out + json_run.err + record);
      }
      EXPECT_EQ(answers[1], answers[0]) << c.frame;
    }
  }
  // Loading that fails while the first picture is read fails as a run reading no picture early
  // (given its picture with --input) does.
  folder_.write_pipeline(std::string(kCameraOnly) +
                         "\n[[node]]\nid = \"odd\"\ntype = \"no_such_type\"\n");
  test::wait_until_left_alone(root_, std::chrono::milliseconds(150));
  for (const cpu_set_t* cpus : {&one, &all}) {
    ASSERT_EQ(::sched_setaffinity(0, sizeof *cpus, cpus), 0);
    const ProgramOutput early = run({dir()});
    const ProgramOutput given = run({dir(), "--input", (root_ / "part.png").string()});
    EXPECT_EQ(early.exit_code, 3);
    EXPECT_NE(early.err.find("unknown node type 'no_such_type'"), std::string::npos) << early.err;
    EXPECT_EQ(early.out + early.err, given.out + given.err);
    EXPECT_EQ(early.exit_code, given.exit_code);
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
}

TEST_F(RunCommand, FolderPositionsStepThroughPicturesAcrossRuns) {
  write_picture(root_ / "pics" / "a.png", 10);
  write_picture(root_ / "pics" / "b.png", 20);
  std::string text = kCameraOnly;
  text.replace(text.find("directory = \".\", frame = \"part.png\""),
               std::string("directory = \".\", frame = \"part.png\"").size(),
               "directory = \"pics\"");
  folder_.write_pipeline(text);
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    const ProgramOutput out = run({dir()});
    const std::size_t at = out.out.find("picture = ");
    ASSERT_NE(at, std::string::npos) << out.out << out.err;
    seen.push_back(out.out.substr(at + 10, out.out.find('\n', at) - at - 10));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a.png", "b.png", "a.png"}));
}

TEST_F(RunCommand, StateFileThatCannotBeWrittenFailsTheRun) {
  folder_.write_pipeline(judged("2.5", "min = 2.0, max = 3.0"));
  // The store is written through state.toml.tmp; a folder of that name stops the write (for
  // any user, root included).
  fs::create_directories(root_ / "state.toml.tmp" / "full");
  const ProgramOutput out = run({dir(), "--state", (root_ / "state.toml").string()});
  EXPECT_EQ(out.exit_code, 3) << out.err;
  EXPECT_EQ(out.out, "");  // nothing is printed when the store cannot be kept
  EXPECT_EQ(out.err.rfind("error: ", 0), 0u) << out.err;
  EXPECT_FALSE(fs::exists(root_ / "state.toml"));
  // The last-run record was written before the store.
  EXPECT_TRUE(fs::exists(root_ / ".velmor" / "pipeline.last-run.toml"));
}

TEST_F(RunCommand, UnparseableStateFileIsAFailureAndStaysAsItWas) {
  folder_.write_pipeline(kCameraOnly);
  folder_.write("state.toml", "counter = [\n");
  const ProgramOutput out = run({dir(), "--state", (root_ / "state.toml").string()});
  EXPECT_NE(out.exit_code, 0);
  EXPECT_NE(out.exit_code, 2);
  EXPECT_EQ(out.out, "");
  EXPECT_EQ(folder_.read("state.toml"), "counter = [\n");
}

TEST_F(RunCommand, LinksFiles) {
  folder_.write_pipeline(kCameraOnly);
  // A default links file without `link` is no links; a broken named one fails the command.
  folder_.write("home/links.toml", "other = 1\n");
  EXPECT_EQ(run({dir()}).exit_code, 2);
  folder_.write("links.toml", "[[link\n");
  const ProgramOutput out = run({dir(), "--links", (root_ / "links.toml").string()});
  EXPECT_EQ(out.exit_code, 4) << out.err;
  EXPECT_NE(out.err.find("parsing links in "), std::string::npos) << out.err;
  const ProgramOutput missing = run({dir(), "--links", (root_ / "none.toml").string()});
  EXPECT_EQ(missing.exit_code, 3) << missing.err;
  EXPECT_NE(missing.err.find("reading links from "), std::string::npos) << missing.err;
  // The links are read into their table: a repeated name fails the command.
  folder_.write("twice.toml",
                "[[link]]\nname = \"a\"\nprotocol = \"memory\"\n"
                "[[link]]\nname = \"a\"\nprotocol = \"tcp\"\n");
  const ProgramOutput twice = run({dir(), "--links", (root_ / "twice.toml").string()});
  EXPECT_NE(twice.exit_code, 0);
  EXPECT_NE(twice.err.find("in links "), std::string::npos) << twice.err;
  EXPECT_NE(twice.err.find("two links are called 'a'"), std::string::npos) << twice.err;
}

}  // namespace
}  // namespace velmor
