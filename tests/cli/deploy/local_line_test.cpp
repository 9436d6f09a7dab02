// The editor's own lines: `start` and `stop` of a deploy folder on this computer answered in this
// process, the table that keeps the lines running, and what any process reads of such a line. The
// line's child is a stand-in for `velmor watch`, recognised as a line run like the real one.
#include "cli/deploy/local_line.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "agent/line_runtime.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "cli/deploy/stop_start_command.hpp"
#include "platform/child_process.hpp"
#include "records/target_slots.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;

const std::string kStandIn = VELMOR_BIN_DIR "/line_stand_in";

// A deploy folder with slot a live, run by the stand-in.
class LocalLine : public ::testing::Test {
 protected:
  LocalLine() {
    set_line_program(kStandIn);
    env_.set("VELMOR_HOME", (root_ / "home").string());
    fs::create_directories(root_ / "home");
    root_.write_pipeline("", "target/slots/a");
    EXPECT_TRUE(target_state_write(folder_, TargetState{Slot::a, std::nullopt}).ok());
  }
  ~LocalLine() override {
    // No line of this test outlives it.
    static_cast<void>(verb({"stop", target_}));
  }

  std::optional<server::ChildOutput> verb(const std::vector<std::string>& argv) const {
    return local_stop_start(argv, root_.path());
  }

  std::string log() const { return read_file(folder_ / "runtime.log").value_or(""); }

  test::TempFolder root_{"local-line"};
  test::ScopedEnv env_;
  fs::path folder_ = fs::canonical(root_.path()) / "target";
  std::string target_ = folder_.string();
};

std::vector<std::string> command_line_of(std::uint32_t pid) {
  const Result<std::string> text = read_file("/proc/" + std::to_string(pid) + "/cmdline");
  if (!text.ok()) return {};
  return split_texts(std::string_view(*text).substr(0, text->size() - 1), '\0');
}

TEST_F(LocalLine, OnlyStartAndStopOfAFolderHereAreAnsweredHere) {
  root_.write("home/targets/line7/agent.toml", "host = \"127.0.0.1:1\"\n");
  root_.write("home/targets.toml", "line7 = '" + (root_ / "home/targets/line7").string() +
                                       "'\nhere = '" + target_ + "'\n");
  for (const std::vector<std::string>& argv :
       std::vector<std::vector<std::string>>{{"start"},
                                             {"status", target_},
                                             {"stop", target_, "again"},
                                             {"start", (root_ / "nowhere").string()},
                                             {"stop", "line7"},
                                             {"--json", "start", "line7"}}) {
    EXPECT_FALSE(verb(argv)) << argv.front() << " " << argv.back();
  }
  // A registered name, and a path below the editor's folder.
  for (const std::string& name : {std::string("here"), std::string("target")}) {
    const std::optional<server::ChildOutput> stop = verb({"stop", name, "--json"});
    ASSERT_TRUE(stop) << name;
    EXPECT_EQ(stop->exit, 0);
    EXPECT_EQ(stop->out_text, "{\"running\":false}\n");
    EXPECT_EQ(verb({"stop", name})->out_text, "nothing runs `" + name + "` on this computer\n");
  }
  EXPECT_FALSE(fs::exists(folder_ / "stopped"));
}

TEST_F(LocalLine, NothingLiveStartsNothing) {
  fs::remove(folder_ / "target.toml");
  const std::optional<server::ChildOutput> start = verb({"start", target_});
  ASSERT_TRUE(start);
  EXPECT_EQ(start->exit, 3);
  EXPECT_EQ(start->err_text, "error: nothing is live on `" + target_ +
                                 "` yet, so there is nothing to run. Deploy an inspection to it, "
                                 "then press Start.\n");
  EXPECT_FALSE(fs::exists(folder_ / "runtime.log"));
  EXPECT_FALSE(fs::exists(folder_ / "runtime.pid"));
  EXPECT_EQ(local_line_status(folder_).idle, "nothing is live on it yet");
}

TEST_F(LocalLine, AStartRunsTheLineUntilItIsStopped) {
  const std::optional<server::ChildOutput> start = verb({"start", target_});
  ASSERT_TRUE(start);
  EXPECT_EQ(start->exit, 0) << start->err_text;
  EXPECT_EQ(start->out_text, "`" + target_ +
                                 "` runs on this computer now, while Velmor is open here. Stop on "
                                 "the Target page, Machines, or `stop " +
                                 target_ + "`, stops it.\n");
  const std::optional<std::uint32_t> pid = running_line_pid(folder_);
  ASSERT_TRUE(pid);
  EXPECT_EQ(read_file(folder_ / "runtime.pid").value_or(""), std::to_string(*pid));
  EXPECT_EQ(command_line_of(*pid),
            (std::vector<std::string>{kStandIn, "watch", target_, "--publish", "--state",
                                      (folder_ / "state.toml").string()}));
  const LineState running = local_line_status(folder_);
  EXPECT_TRUE(running.running);
  EXPECT_TRUE(running.since.has_value());
  EXPECT_FALSE(running.idle.has_value());

  const std::optional<server::ChildOutput> again = verb({"start", target_});
  EXPECT_EQ(again->exit, 0);
  EXPECT_EQ(again->out_text, "`" + target_ + "` already runs on this computer\n");
  EXPECT_EQ(verb({"start", "--json", target_})->out_text, "{\"running\":true}\n");

  const std::optional<server::ChildOutput> stop = verb({"stop", target_});
  EXPECT_EQ(stop->exit, 0);
  EXPECT_EQ(stop->out_text,
            "stopped `" + target_ + "` on this computer; it stays stopped until Start\n");
  EXPECT_FALSE(fs::exists(folder_ / "runtime.pid"));
  EXPECT_NE(::kill(static_cast<pid_t>(*pid), 0), 0);
  EXPECT_TRUE(log().starts_with("── started ")) << log();
  EXPECT_TRUE(log().ends_with("── stopped from the desk ──\n")) << log();
  const LineState stopped = local_line_status(folder_);
  EXPECT_FALSE(stopped.running);
  ASSERT_TRUE(stopped.stopped.has_value());
  EXPECT_TRUE(stopped.idle.value_or("").starts_with("stopped since ")) << *stopped.idle;
  EXPECT_EQ(verb({"stop", target_})->out_text, "nothing runs `" + target_ + "` on this computer\n");
}

TEST_F(LocalLine, ALineThatEndsAtOnceIsShownWithItsLog) {
  root_.write("target/ends-at-once", "");
  const auto began = std::chrono::steady_clock::now();
  const std::optional<server::ChildOutput> start = verb({"start", target_});
  ASSERT_TRUE(start);
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1200));
  EXPECT_EQ(start->exit, 3);
  EXPECT_EQ(start->out_text, "");
  EXPECT_TRUE(start->err_text.starts_with(
      "error: `" + target_ +
      "` stopped as soon as it started (exit 7). Fix what its log says, then press Start again. "
      "The end of its log:\n"))
      << start->err_text;
  EXPECT_TRUE(start->err_text.ends_with("no camera answers here\n")) << start->err_text;
  // Nothing is kept of it: the next start tries again.
  const std::optional<server::ChildOutput> json = verb({"start", target_, "--json"});
  EXPECT_EQ(json->exit, 3);
  EXPECT_EQ(json->out_text, "{\"running\":false}\n");
  EXPECT_FALSE(fs::exists(folder_ / "runtime.pid"));
}

TEST_F(LocalLine, ALineAnotherWindowRunsIsLeftToIt) {
  platform::ChildSpec spec;
  spec.argv = {kStandIn,    "watch",   target_,
               "--publish", "--state", (folder_ / "state.toml").string()};
  Result<platform::ContainedChild> other = platform::ContainedChild::start(spec);
  ASSERT_TRUE(other.ok()) << other.error().text();
  root_.write("target/runtime.pid", std::to_string(other->pid()));
  // Until the stand-in has made its exec, it is not yet a line run.
  for (int i = 0; i < 100 && !running_line_pid(folder_); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  const std::optional<server::ChildOutput> start = verb({"start", target_, "--json"});
  ASSERT_TRUE(start);
  EXPECT_EQ(start->exit, 3);
  EXPECT_EQ(start->out_text, "{\"running\":true}\n");
  EXPECT_EQ(start->err_text,
            "error: `" + target_ +
                "` already runs on this computer, started by another Velmor window "
                "(process " +
                std::to_string(other->pid()) +
                "). Stop it there, or close that window, then press Start here.\n");
  EXPECT_TRUE(local_line_status(folder_).running);
  other->kill_group();
  fs::remove(folder_ / "runtime.pid");
}

TEST_F(LocalLine, AStopFromAnotherProcessEndsTheEditorsLineThroughTheMarker) {
  ASSERT_EQ(verb({"start", target_})->exit, 0);
  const std::optional<std::uint32_t> pid = running_line_pid(folder_);
  ASSERT_TRUE(pid);
  // `velmor stop` in a terminal takes no lock of the editor's: it marks the folder stopped and
  // waits for the editor's next step to end the line.
  testing::internal::CaptureStdout();
  const Result<int> stopped = stop_start_command({target_}, "stop");
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(stopped.ok()) << stopped.error().text();
  EXPECT_EQ(*stopped, 0);
  EXPECT_EQ(out, "stopped `" + target_ + "` on this computer; it stays stopped until Start\n");
  EXPECT_TRUE(fs::exists(folder_ / "stopped"));
  EXPECT_TRUE(log().ends_with("── stopped from the desk ──\n")) << log();
  // The editor forgot the line: a start is a new one, and clears the stop.
  const std::optional<server::ChildOutput> start = verb({"start", target_});
  EXPECT_EQ(start->exit, 0) << start->err_text;
  EXPECT_NE(running_line_pid(folder_), pid);
  EXPECT_FALSE(fs::exists(folder_ / "stopped"));
}

// The editor of the next test, run in a process of its own: it starts the line of the folder
// VELMOR_TEST_LINE_FOLDER names, says so with the file `editor-ready` there, and waits to be
// killed.
TEST(LocalLineEditor, DISABLED_HoldsALineUntilKilled) {
  const char* folder = std::getenv("VELMOR_TEST_LINE_FOLDER");
  if (folder == nullptr) GTEST_SKIP() << "run only by LocalLine.AnEditorThatEndsEndsItsLines";
  set_line_program(kStandIn);
  const std::optional<server::ChildOutput> start =
      local_stop_start(std::vector<std::string>{"start", folder}, "/");
  ASSERT_TRUE(start);
  ASSERT_EQ(start->exit, 0) << start->err_text;
  ASSERT_TRUE(write_file(fs::path(folder) / "editor-ready", "").ok());
  for (;;) ::pause();
}

TEST_F(LocalLine, AnEditorThatEndsEndsItsLines) {
  const Result<fs::path> self = platform::own_executable();
  ASSERT_TRUE(self.ok());
  platform::ChildSpec spec;
  spec.argv = {self->string(), "--gtest_also_run_disabled_tests",
               "--gtest_filter=LocalLineEditor.DISABLED_HoldsALineUntilKilled"};
  spec.environment = {{"VELMOR_TEST_LINE_FOLDER", target_}};
  // The editor's program runs its one test whichever shard of a sharded run this one is in.
  spec.removed_environment = {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX"};
  spec.tethered = false;
  Result<platform::ContainedChild> editor = platform::ContainedChild::start(spec);
  ASSERT_TRUE(editor.ok()) << editor.error().text();
  for (int i = 0; i < 200 && !fs::exists(folder_ / "editor-ready"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(folder_ / "editor-ready"));
  const std::optional<std::uint32_t> line = running_line_pid(folder_);
  ASSERT_TRUE(line);

  // However the editor ends, its line's standard input ends with it.
  ::kill(editor->pid(), SIGKILL);
  static_cast<void>(editor->wait());
  const std::string closed = "── the editor that ran it closed ──\n";
  for (int i = 0; i < 100 && !log().ends_with(closed); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(log().ends_with(closed)) << log();
  EXPECT_FALSE(fs::exists(folder_ / "runtime.pid"));
  EXPECT_FALSE(running_line_pid(folder_));
}

}  // namespace
}  // namespace velmor::cli
