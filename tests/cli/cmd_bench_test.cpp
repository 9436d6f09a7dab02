// `bench` run as a user runs it, on a camera stepping through a folder of generated pictures,
// and the one percentile rule every timing report uses.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/shell/text_helpers.hpp"
#include "grey_picture.hpp"
#include "os/build_target.hpp"
#include "program_folder.hpp"
#include "run_program.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;
using cli::percentiles;

// The camera steps through the folder; only a.png reaches the verdict.
constexpr const char* kLine = R"toml(format_version = 2

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
next = "found"
params = { source = "file", directory = "pics" }

[[node]]
id = "found"
type = "condition"
next = { true = "result" }
params = { expression = "cam.picture == 'a.png'" }

[[node]]
id = "result"
type = "verdict"
params = { mode = "expression", expression = "cam.picture == 'a.png'" }
)toml";

constexpr const char* kBenchUsage = "usage: velmor bench <pipeline> [--frames n] [--json]";

class BenchCommand : public ProgramFolderTest {
 protected:
  void SetUp() override {
    pipeline_ = folder_.write_pipeline(kLine).string();
    for (const char* name : {"a.png", "b.png"}) {
      write_grey_picture(folder_, fs::path("pics") / name, 16);
    }
  }
  std::string pipeline_;
};

TEST(Percentiles, IndexRuleRoundsHalvesUp) {
  std::vector<double> two = {20.0, 10.0};
  EXPECT_EQ(percentiles(two), (std::array<double, 4>{20.0, 20.0, 20.0, 20.0}));
  std::vector<double> fifty;
  for (int i = 49; i >= 0; --i) fifty.push_back(i);
  EXPECT_EQ(percentiles(fifty), (std::array<double, 4>{25.0, 47.0, 49.0, 49.0}));
  std::vector<double> one = {3.5};
  EXPECT_EQ(percentiles(one), (std::array<double, 4>{3.5, 3.5, 3.5, 3.5}));
}

TEST_F(BenchCommand, FrameCountsAndPositionals) {
  const std::string frames = "--frames wants a number, 1 or more\n\n" + std::string(kBenchUsage);
  struct Case {
    Words args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"bench", pipeline_, "--frames", "0"}, frames},
      {{"bench", pipeline_, "--frames", "-3"}, frames},
      {{"bench", pipeline_, "--frames", "2.5"}, frames},
      {{"bench", pipeline_, "--frames", ""}, frames},
      {{"bench", pipeline_, "--frames"}, frames},
      {{"bench", pipeline_, "--frames", "99999999999999999999999"}, frames},
      {{"bench", pipeline_, "--frames", "10000001"},
       "--frames takes at most 10000000 frames in one bench\n\n" + std::string(kBenchUsage)},
      {{"bench", pipeline_, "other"}, "unexpected argument 'other'\n\n" + std::string(kBenchUsage)},
  };
  for (const Case& c : cases) {
    const ProgramOutput r = run_program(c.args);
    EXPECT_EQ(r.exit_code, 64) << c.args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: " + c.message + "\n") << c.args.back();
  }
  const ProgramOutput plus = run_program({"bench", "--frames", "9", pipeline_, "--frames", "+7"});
  EXPECT_EQ(plus.exit_code, 0) << plus.err;
  EXPECT_NE(plus.out.find("\nframes\t7\n"), std::string::npos) << plus.out;
}

// Two frames: a.png reaches the verdict, b.png does not, so the verdict's row has one frame.
TEST_F(BenchCommand, ReportCountsWhatRan) {
  const ProgramOutput r = run_program({"bench", pipeline_, "--json", "--frames", "2"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
  const nlohmann::json report = nlohmann::json::parse(r.out);
  EXPECT_EQ(report["frames"], 2);
  EXPECT_GE(report["threads"].get<int>(), 1);
  std::map<std::string, int> frames;
  for (const auto& node : report["nodes"]) {
    frames[node["id"].get<std::string>()] = node["frames"].get<int>();
    EXPECT_FALSE(node["ms"].contains("max"));
    EXPECT_GE(node["ms"]["p50"].get<double>(), 0.0);
  }
  EXPECT_EQ(frames, (std::map<std::string, int>{{"cam", 2}, {"found", 2}, {"result", 1}}));
  const auto& ms = report["ms"];
  EXPECT_LE(ms["p50"].get<double>(), ms["max"].get<double>());
  // The rows run from the largest p50 down.
  for (std::size_t i = 1; i < report["nodes"].size(); ++i) {
    EXPECT_GE(report["nodes"][i - 1]["ms"]["p50"].get<double>(),
              report["nodes"][i]["ms"]["p50"].get<double>());
  }

  const ProgramOutput one = run_program({"bench", pipeline_, "--frames", "1"});
  ASSERT_EQ(one.exit_code, 0) << one.err;
  EXPECT_EQ(one.out.rfind("cores\t", 0), 0u) << one.out;
  EXPECT_NE(one.out.find("\nframes\t1\np50\t"), std::string::npos);
  EXPECT_NE(one.out.find("\n\nnode\ttype\tframes\tp50 ms\tp95 ms\tp99 ms\n"), std::string::npos);
  EXPECT_NE(one.out.find("\ncam\tcamera_source\t1\t"), std::string::npos);
  // The first picture is a.png, so the verdict ran too.
  EXPECT_NE(one.out.find("\nresult\tverdict\t1\t"), std::string::npos);
}

// What the starting program chose: the processors it pinned and the priority it lowered.
TEST_F(BenchCommand, ReportsPinningAndPriority) {
  if (std::thread::hardware_concurrency() < 6) GTEST_SKIP() << "needs six processors";
  // The processors are chosen by taskset, a Linux program.
  if (os::built_for_windows()) GTEST_SKIP() << "taskset is a Linux program";
  const std::string of = std::to_string(std::thread::hardware_concurrency());
  const std::string velmor = VELMOR_BIN_DIR "/velmor";
  const ProgramOutput range =
      run_program({"-c", "2-5", velmor, "bench", pipeline_, "--frames", "1"}, "/usr/bin/taskset");
  ASSERT_EQ(range.exit_code, 0) << range.err;
  EXPECT_EQ(range.out.rfind("cores\t2 to 5 (4 of " + of + ")\n", 0), 0u) << range.out;
  const ProgramOutput pair =
      run_program({"-c", "1,2", velmor, "bench", pipeline_, "--frames", "1"}, "/usr/bin/taskset");
  EXPECT_EQ(pair.out.rfind("cores\t1 and 2 (2 of " + of + ")\n", 0), 0u) << pair.out;

  // nice adds to the niceness the tests themselves run with (a CI run may be lowered already),
  // up to the lowest priority, 19; without arguments it prints that niceness.
  const ProgramOutput own = run_program({}, "/usr/bin/nice");
  ASSERT_EQ(own.exit_code, 0) << own.err;
  const int niceness = std::min(19, std::stoi(own.out) + 5);
  const ProgramOutput lowered =
      run_program({"-n", "5", velmor, "bench", pipeline_, "--frames", "1"}, "/usr/bin/nice");
  EXPECT_NE(lowered.out.find(fmt::format("\npriority\tNormal, lowered (nice {})\n", niceness)),
            std::string::npos)
      << lowered.out;
  const ProgramOutput json = run_program(
      {"-n", "5", velmor, "bench", pipeline_, "--frames", "1", "--json"}, "/usr/bin/nice");
  const nlohmann::json report = nlohmann::json::parse(json.out);
  EXPECT_EQ(report["priority"],
            nlohmann::json({{"name", "normal"}, {"number", niceness}, {"why", nullptr}}));
}

}  // namespace
}  // namespace velmor::test
