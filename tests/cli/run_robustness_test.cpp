// `velmor run` under hostile conditions, from the outside: kills injected at chosen writes, two
// runs on one store, pipes and devices where files should be, logs that cannot be written and
// numbers at the end of their range. Each case asserts the files afterwards: every picture
// parses, none is empty, no temporary is left and no number is used twice.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/program_folder.hpp"
#include "cli/run_program.hpp"
#include "imaging/picture_codec.hpp"

namespace velmor {
namespace {
namespace fs = std::filesystem;
using test::ProgramOutput;
using test::run_program;

// A camera on part.png, a judged number, a counter, an audit picture of every frame and a row of
// every frame.
std::string inspection(const std::string& log_params) {
  return R"toml(format_version = 2

[flow]
start = "cam"

[[variable]]
name = "size"
type = "float"
initial = 2.5

[[node]]
id = "cam"
type = "camera_source"
next = "width"
params = { source = "file", directory = ".", frame = "part.png" }

[[node]]
id = "width"
type = "tolerance"
next = "result"
params = { value = "var.size", min = 2.0, max = 3.0 }

[[node]]
id = "result"
type = "verdict"
next = "parts"
params = { checks = ["width.verdict"] }

[[node]]
id = "parts"
type = "counter"
next = "audit"
params = { verdict = "result.verdict" }

[[node]]
id = "audit"
type = "image_writer"
next = "rows"
params = { image = "cam.image", when = "always", path = "audit/{n}.png" }

[[node]]
id = "rows"
type = "csv_log"
params = { values = ["parts.value"])toml" +
         log_params + R"toml( }
)toml";
}

class RunRobustness : public test::ProgramFolderTest {
 protected:
  void SetUp() override {
    std::vector<std::uint8_t> pixels(64 * 48, 120);
    for (std::size_t i = 0; i < pixels.size(); i += 7) pixels[i] = static_cast<std::uint8_t>(i);
    Result<std::vector<std::uint8_t>> png = imaging::encode_png(pixels, 64, 48, 1);
    ASSERT_TRUE(png.ok());
    folder_.write_bytes("part.png", *png);
  }

  ProgramOutput run(std::vector<std::string> words) {
    words.insert(words.begin(), "run");
    return run_program(words);
  }

  // Every file below the inspection folder, relative to it.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      if (entry.is_regular_file()) out.push_back(fs::relative(entry.path(), root_).string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // No temporary of ours anywhere, every audit picture whole, and the numbers in use.
  std::set<std::uint64_t> check_audit_folder() {
    std::set<std::uint64_t> numbers;
    for (const std::string& name : files()) {
      EXPECT_FALSE(name.ends_with(".tmp") || name.ends_with(".part")) << name;
      if (!name.starts_with("audit/")) continue;
      EXPECT_GT(fs::file_size(root_ / name), 0u) << name;
      EXPECT_TRUE(imaging::decode_picture_file(root_ / name).ok()) << name;
      numbers.insert(std::stoull(fs::path(name).stem().string()));
    }
    return numbers;
  }

  std::string dir() const { return root_.string(); }
};

// Runs the program under strace, killed at the `when`-th call of `syscall`.
ProgramOutput run_killed_at(const std::string& syscall, int when,
                            const std::vector<std::string>& words) {
  std::vector<std::string> args = {
      "-f",
      "-o",
      "/dev/null",
      "-e",
      "trace=" + syscall,
      "-e",
      "inject=" + syscall + ":signal=SIGKILL:when=" + std::to_string(when),
      VELMOR_BIN_DIR "/velmor",
      "run"};
  args.insert(args.end(), words.begin(), words.end());
  return run_program(args, "/usr/bin/strace");
}

// Relative outputs land in the inspection's folder whatever folder the program starts in, the
// default log path included.
TEST_F(RunRobustness, DefaultLogPathIsInTheInspectionsFolder) {
  folder_.write_pipeline(inspection(""));
  test::TempFolder elsewhere{"cli-cwd"};
  const fs::path before = fs::current_path();
  fs::current_path(elsewhere.path());
  const ProgramOutput out = run({dir()});
  fs::current_path(before);
  EXPECT_EQ(out.exit_code, 0) << out.err;
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  EXPECT_TRUE(fs::exists(root_ / "logs"));
  EXPECT_TRUE(fs::exists(root_ / "audit" / "1.png"));
}

// A log that cannot be written keeps running, and says so on standard error once for the file.
TEST_F(RunRobustness, AFailedLogWriteIsToldOnce) {
  folder_.write("blocker", "a file where the log's folder should be\n");
  folder_.write_pipeline(inspection(", path = \"blocker/rows.csv\""));
  const ProgramOutput out = run({dir(), "--follow", "3"});
  const std::string warning = "warning: creating the folder for " + dir() + "/blocker/rows.csv: ";
  const std::size_t first = out.err.find(warning);
  ASSERT_NE(first, std::string::npos) << out.err;
  EXPECT_EQ(out.err.find(warning, first + 1), std::string::npos) << out.err;
  EXPECT_EQ(check_audit_folder().size(), 3u);
}

// A kill at any write or rename leaves every audit picture whole or absent, and the next run
// clears what the killed one left and goes on numbering after the pictures that are there.
TEST_F(RunRobustness, KilledRunsLeaveWholeFilesAndNoTemporaries) {
  folder_.write_pipeline(inspection(", path = \"rows.csv\""));
  const std::string state = path("state.toml");
  struct Kill {
    std::string syscall;
    int when;
  };
  const Kill kills[] = {{"write", 1},  {"write", 2}, {"write", 4}, {"rename", 1},
                        {"rename", 2}, {"link", 1},  {"link", 2}};
  for (const Kill& kill : kills) {
    SCOPED_TRACE(kill.syscall + " " + std::to_string(kill.when));
    const ProgramOutput killed =
        run_killed_at(kill.syscall, kill.when, {dir(), "--state", state, "--follow", "3"});
    EXPECT_NE(killed.exit_code, 0);
    // What the killed run left under a picture's own name is whole; its temporaries (hidden
    // names) are cleared by the next run.
    for (const std::string& name : files()) {
      if (name.starts_with("audit/") && !name.starts_with("audit/.")) {
        EXPECT_GT(fs::file_size(root_ / name), 0u) << name;
        EXPECT_TRUE(imaging::decode_picture_file(root_ / name).ok()) << name;
      }
    }
    std::size_t before = 0;
    for (const std::string& name : files()) before += name.starts_with("audit/") ? 1 : 0;
    if (fs::exists(root_ / "audit")) {
      for (const auto& entry : fs::directory_iterator(root_ / "audit")) {
        before -= entry.path().filename().string().starts_with(".") ? 1 : 0;
      }
    }
    const ProgramOutput after = run({dir(), "--state", state, "--follow", "2"});
    EXPECT_EQ(after.exit_code, 0) << after.err;
    const std::set<std::uint64_t> numbers = check_audit_folder();
    EXPECT_EQ(numbers.size(), before + 2);
  }
}

// Two runs on one store take turns: every frame is counted and no audit number is shared.
TEST_F(RunRobustness, TwoRunsOnOneStoreLoseNothing) {
  folder_.write_pipeline(inspection(", path = \"rows.csv\""));
  const std::string state = path("state.toml");
  ProgramOutput first;
  ProgramOutput second;
  std::thread a([&] { first = run({dir(), "--state", state, "--follow", "25"}); });
  std::thread b([&] { second = run({dir(), "--state", state, "--follow", "25"}); });
  a.join();
  b.join();
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(second.exit_code, 0) << second.err;
  const std::string stored = test::read_whole_file(state);
  EXPECT_NE(stored.find("[counter.parts]\nvalue = 50\n"), std::string::npos) << stored;
  const std::set<std::uint64_t> numbers = check_audit_folder();
  EXPECT_EQ(numbers.size(), 50u);
  EXPECT_EQ(*numbers.rbegin(), 50u);
}

// Pipes and devices where a file should be are refused at once, never waited on or read without
// end.
TEST_F(RunRobustness, OnlyRegularFilesAreRead) {
  folder_.write_pipeline(inspection(", path = \"rows.csv\""));
  ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", root_ / "zero.toml");
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  const Case cases[] = {
      {{path("fifo")}, path("fifo") + " is a pipe, and only regular files are read"},
      {{dir(), "--state", path("zero.toml")},
       path("zero.toml") + " is a device, and only regular files are read"},
  };
  for (const Case& c : cases) {
    const ProgramOutput out = run(c.words);
    EXPECT_NE(out.exit_code, 0);
    EXPECT_NE(out.err.find(c.message), std::string::npos) << out.err;
  }

  // A pipe named like a picture, in the folder a camera steps through.
  fs::create_directories(root_ / "pics");
  ASSERT_EQ(::mkfifo((root_ / "pics" / "x.png").c_str(), 0644), 0);
  std::string stepping = inspection(", path = \"rows.csv\"");
  stepping.replace(stepping.find("directory = \".\", frame = \"part.png\""),
                   std::string("directory = \".\", frame = \"part.png\"").size(),
                   "directory = \"pics\"");
  folder_.write_pipeline(stepping);
  const ProgramOutput out = run({dir()});
  EXPECT_NE(out.out.find("cam did not run cleanly"), std::string::npos) << out.out << out.err;
  const std::string record = test::read_whole_file(path(".velmor/pipeline.last-run.toml"));
  EXPECT_NE(record.find("x.png is a pipe, and only regular files are read"), std::string::npos)
      << record;
}

// Numbers at the end of their range stay there, or stop the writer, instead of wrapping round.
TEST_F(RunRobustness, NumbersNeverWrap) {
  folder_.write_pipeline(inspection(", path = \"rows.csv\""));
  const std::string state = path("state.toml");
  folder_.write("state.toml",
                "[counter.parts]\nvalue = 9223372036854775807\npass = 0\nwarn = 0\nfail = 0\n"
                "none = 9223372036854775807\n");
  const ProgramOutput out = run({dir(), "--state", state, "--follow", "2"});
  const std::string stored = test::read_whole_file(state);
  EXPECT_NE(stored.find("value = 9223372036854775807\n"), std::string::npos) << stored;
  EXPECT_NE(stored.find("none = 9223372036854775807\n"), std::string::npos) << stored;
  const std::string warning = "warning: counter `parts` has reached the most it can hold";
  const std::size_t first = out.err.find(warning);
  ASSERT_NE(first, std::string::npos) << out.err;
  EXPECT_EQ(out.err.find(warning, first + 1), std::string::npos) << out.err;

  // A dataset whose numbering is at its end refuses the next capture, and the first stays.
  std::string captures = inspection(", path = \"rows.csv\"");
  captures.replace(captures.find("type = \"image_writer\""),
                   std::string("type = \"image_writer\"").size(), "type = \"dataset_writer\"");
  captures.replace(captures.find("path = \"audit/{n}.png\""),
                   std::string("path = \"audit/{n}.png\"").size(), "dataset = \"captures\"");
  folder_.write_pipeline(captures);
  folder_.write("captures/000001.png", "first");
  folder_.write("captures/18446744073709551615.png", "last");
  const ProgramOutput full = run({dir()});
  EXPECT_NE((full.out + full.err).find("has reached 18446744073709551615"), std::string::npos)
      << full.out << full.err;
  EXPECT_EQ(test::read_whole_file(path("captures/000001.png")), "first");
}

}  // namespace
}  // namespace velmor
