// The supervised line against a stand-in `watch`: the line program is set to /bin/sh, so the
// child `sh watch <folder> --publish --state <folder>/state.toml` runs the script `watch` that
// each test writes into the line folder, with the real command line, process group, log and pid
// file of a line run.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "agent/line_runtime.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "platform/child_process.hpp"
#include "records/target_slots.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sixty seconds is longer than any single wait in these tests, so a child of this script that is
// found gone was ended and did not just finish.
constexpr std::string_view kRunsOn = "sleep 60\n";
// 3 is neither success nor the 127 a shell gives for a command it cannot find, so seeing it in
// `last_exit` shows that the script itself ran.
constexpr std::string_view kEndsAtOnce = "exit 3\n";

class LineRuntime : public ::testing::Test {
 protected:
  // Set again before each test, because AFailedStartIsLoggedAndTriedAgainLater points it at a
  // program that does not exist and the setting is not held by a Line.
  void SetUp() override { set_line_program("/bin/sh"); }

  // Makes `slot` live with a pipeline, and the stand-in run `script`.
  void make_live(std::string_view script, Slot slot = Slot::a) {
    folder_.write(fs::path("slots") / std::string(slot_text(slot)) / "pipeline.toml", "");
    // An ASSERT in a helper ends only the helper: if this write fails, no script is written and
    // the calling test still goes on, with the failure recorded.
    ASSERT_TRUE(target_state_write(folder_.path(), TargetState{slot, std::nullopt}).ok());
    folder_.write("watch", script);
  }

  // A log that cannot be read counts as empty, so a test can count or search lines without first
  // checking that the file exists.
  std::string log() const {
    const Result<std::string> text = read_file(folder_ / "runtime.log");
    return text.ok() ? *text : std::string();
  }

  static std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    // Each search begins one character after the last match, so overlapping matches count: "aa" is
    // found twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + 1)) {
      ++count;
    }
    return count;
  }

  // Steps the line until its child has ended by itself (at most 10 s).
  static void step_until_ended(Line& line) {
    // 500 tries of 20 ms make the 10 s. The end of the child is noticed by line_restart, so the
    // loop has to keep calling it; waiting alone would leave `line.child` set.
    for (int tries = 0; tries < 500 && line.child; ++tries) {
      ASSERT_TRUE(line_restart(line, false));
      if (line.child) std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(line.child);
  }

  // Whether any process of the group `group` is left (at most 5 s).
  static bool group_gone(pid_t group) {
    for (int tries = 0; tries < 250; ++tries) {
      // Signal 0 delivers nothing and only asks whether the group exists. Just ESRCH means that it
      // is empty; a refusal for lack of permission would mean that a process is still there. A
      // killed process stays in its group until it is reaped, hence the repeated asking.
      if (::kill(-group, 0) != 0 && errno == ESRCH) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // Each test runs on a fixture object of its own, so it starts with an empty line folder.
  test::TempFolder folder_{"line"};
};

TEST_F(LineRuntime, AChildThatEndsIsStartedAgainFiveSecondsAfterItsEnd) {
  make_live(kEndsAtOnce);
  Line line(folder_.path(), false);
  auto at = std::chrono::steady_clock::time_point{} + 1h;
  // The line reads the test's clock by reference, so its time moves only when `at` is changed.
  // step_until_ended may take real seconds, yet none pass for the line, and the ended child cannot
  // be started again inside that loop.
  line.now = [&at] { return at; };

  ASSERT_TRUE(line_restart(line, false));
  ASSERT_TRUE(line.child);
  step_until_ended(line);
  EXPECT_EQ(line.last_exit, 3);
  EXPECT_FALSE(line.since);
  EXPECT_FALSE(fs::exists(folder_ / "runtime.pid"));

  // The end was noticed at `at`, so the wait is measured from there: 4900 ms is too early, and the
  // 100 ms added below make exactly 5 s, at which the start is already due.
  at += 4900ms;
  ASSERT_TRUE(line_restart(line, false));
  EXPECT_FALSE(line.child) << "started again before 5 s had passed";
  at += 100ms;
  ASSERT_TRUE(line_restart(line, false));
  EXPECT_TRUE(line.child);
  // One heading for each start: the second start added to the log and did not replace it.
  EXPECT_EQ(count_of(log(), "── started "), 2U);
  line_stop_child(line);
}

// A child's command line, its words each ended by a NUL (so the last is empty): its own once its
// exec is done, a moment after it was started, so it is read until it is `expected` (20 s at most).
std::vector<std::string> command_line_once_run(pid_t pid,
                                               const std::vector<std::string>& expected) {
  std::vector<std::string> words;
  for (const auto until = std::chrono::steady_clock::now() + 20s;;) {
    const Result<std::string> cmdline =
        read_file(fs::path("/proc") / std::to_string(pid) / "cmdline");
    // A process that has gone, or cannot be read, gives no words. The loop then goes on until the
    // deadline, and the last reading is returned either way, so a failing comparison prints what
    // was really there.
    words = cmdline.ok() ? split_texts(*cmdline, '\0') : std::vector<std::string>{};
    if (words == expected || std::chrono::steady_clock::now() >= until) return words;
    std::this_thread::sleep_for(10ms);
  }
}

TEST_F(LineRuntime, TheChildIsAWatchRunOfTheFolderInAGroupOfItsOwn) {
  make_live(kRunsOn);
  Line line(folder_.path(), false);
  ASSERT_TRUE(line_start(line).ok());
  ASSERT_TRUE(line.child);
  const pid_t pid = line.child->pid();

  EXPECT_EQ(folder_.read("runtime.pid"), std::to_string(pid));
  // The child leads its own group, so its pid is also the group's number. That is why group_gone
  // can be given the pid, and why it covers the `sleep` that the shell started as well.
  EXPECT_EQ(::getpgid(pid), pid);
  const std::string state = (folder_.path() / "state.toml").string();
  const std::vector<std::string> expected{
      "/bin/sh", "watch", folder_.path().string(), "--publish", "--state", state, ""};
  EXPECT_EQ(command_line_once_run(pid, expected), expected);
  // Asked only after the command line has been seen: before its exec the child still shows the
  // command line of this test program.
  EXPECT_TRUE(is_line_process(pid, folder_.path()));
  EXPECT_EQ(running_line_pid(folder_.path()), static_cast<std::uint32_t>(pid));
  line_stop_child(line);
  EXPECT_TRUE(group_gone(pid));
}

TEST_F(LineRuntime, ADeskStopEndsTheGroupAndASecondStopIsAlready) {
  make_live(kRunsOn);
  Line line(folder_.path(), false);
  const Result<LineAnswer> started = start_from_desk(line);
  ASSERT_TRUE(started.ok());
  EXPECT_TRUE(started->running);
  EXPECT_FALSE(started->already);
  const Result<LineAnswer> again = start_from_desk(line);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->running && again->already);

  // Taken before the stop, since `line.child` no longer holds the process afterwards.
  const pid_t pid = line.child->pid();
  const Result<LineAnswer> stopped = stop_from_desk(line);
  ASSERT_TRUE(stopped.ok());
  EXPECT_FALSE(stopped->running || stopped->already);
  ASSERT_TRUE(stopped->stopped);
  EXPECT_TRUE(group_gone(pid));
  EXPECT_FALSE(fs::exists(folder_ / "runtime.pid"));
  EXPECT_EQ(count_of(log(), "── stopped from the desk ──\n"), 1U);

  // Twelve seconds after the epoch cannot be mistaken for the present, so an answer of 12 below
  // proves that the second stop read the file and did not write a new time. It also falls in the
  // first minute of 1970, which is the time shown as the idle reason.
  folder_.write("stopped", "12\n");  // the first stop's time stays
  const Result<LineAnswer> second = stop_from_desk(line);
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second->already);
  EXPECT_EQ(second->stopped, 12U);
  EXPECT_TRUE(line_restart(line, false)) << "the agent's line is kept while stopped";
  EXPECT_FALSE(line.child);
  EXPECT_EQ(line_state(line).idle, "stopped from the desk since 1970-01-01 00:00 UTC");
  // The line still counts as stopped though the file holds no number: unreadable content costs
  // only the time in the message.
  folder_.write("stopped", "soon\n");
  EXPECT_EQ(line_state(line).idle, "stopped from the desk since a time it did not record");
}

TEST_F(LineRuntime, NothingLiveStartsNothingAndWritesNothing) {
  Line line(folder_.path(), false);
  // Both values of the second argument are tried, and neither may start a child or create a log.
  // The line is kept all the same, so the result is true.
  EXPECT_TRUE(line_restart(line, false));
  EXPECT_TRUE(line_restart(line, true));
  EXPECT_FALSE(line.child);
  EXPECT_FALSE(fs::exists(folder_ / "runtime.log"));
  EXPECT_EQ(line_state(line).idle, "nothing is live yet: send an inspection and switch over");
  const Result<LineAnswer> start = start_from_desk(line);
  // Having nothing live is not an error: the call succeeds, with `running` false and the reason in
  // `idle`.
  ASSERT_TRUE(start.ok());
  EXPECT_FALSE(start->running);
  EXPECT_EQ(start->idle,
            "nothing is live on it yet: send an inspection and switch over, and it starts");
}

TEST_F(LineRuntime, AFailedStartIsLoggedAndTriedAgainLater) {
  make_live(kRunsOn);
  // Replaces the shell from SetUp, so the slot is live and starting the program is the only step
  // that can fail.
  set_line_program(folder_.path() / "no-such-program");
  Line line(folder_.path(), false);
  auto at = std::chrono::steady_clock::time_point{} + 1h;
  line.now = [&at] { return at; };
  const Result<LineAnswer> start = start_from_desk(line);
  ASSERT_TRUE(start.ok());
  EXPECT_FALSE(start->running);
  ASSERT_TRUE(start->idle);
  EXPECT_TRUE(start->idle->starts_with("starting `velmor watch` on the line: "));
  EXPECT_TRUE(start->idle->ends_with("; it is tried again in a moment"));
  EXPECT_EQ(count_of(log(), "could not start the line: starting `velmor watch` on the line"), 1U);
  // The exact comparison works because the clock is the test's own and stands still during the
  // call.
  EXPECT_EQ(line.retry_at, at + 5s);
  EXPECT_FALSE(fs::exists(folder_ / "runtime.pid"));
}

TEST_F(LineRuntime, ALogOfEightMebibytesIsKeptAndOneByteMoreDeleted) {
  make_live("exit 0\n");
  // 8 MiB is 8 * 1024 * 1024 = 8388608 bytes, the largest size that is kept; the second round is
  // one byte over it.
  for (const std::uintmax_t size : {std::uintmax_t{8'388'608}, std::uintmax_t{8'388'609}}) {
    folder_.write("runtime.log", std::string(size, 'x'));
    Line line(folder_.path(), false);
    ASSERT_TRUE(line_start(line).ok());
    // The child has to end before the log is measured, or it could still be writing to it.
    line.child->wait();
    line_stop_child(line);
    const std::uintmax_t after = fs::file_size(folder_ / "runtime.log");
    if (size == 8'388'608) {
      // A kept log grows, because this start adds its own lines after the old text. A deleted one
      // begins anew and holds little more than those lines, far below 1024 bytes.
      EXPECT_GT(after, size) << "a log of exactly 8 MiB was deleted";
    } else {
      EXPECT_LT(after, 1024U) << "a log over 8 MiB was kept";
    }
  }
}

TEST_F(LineRuntime, ATetheredLineFollowsTheLiveSlotAndLeavesWhenStopped) {
  make_live(kRunsOn);
  Line line(folder_.path(), true);
  ASSERT_TRUE(line_restart(line, false));
  ASSERT_TRUE(line.child);
  EXPECT_GE(line.child->input_fd(), 0) << "a tethered child reads a pipe this process holds";
  const pid_t first = line.child->pid();
  EXPECT_TRUE(line_restart(line, false));
  EXPECT_EQ(line.child->pid(), first) << "restarted with nothing switched over";

  make_live(kRunsOn, Slot::b);
  // One call does the whole switch: it ends the old group and starts the new child, without the
  // five seconds that follow a child ending by itself.
  EXPECT_TRUE(line_restart(line, false));
  ASSERT_TRUE(line.child);
  EXPECT_NE(line.child->pid(), first);
  EXPECT_TRUE(group_gone(first));
  EXPECT_EQ(count_of(log(), "── switched over: started again on what is live now ──"), 1U);
  EXPECT_EQ(line.live_id, "b:");

  const pid_t second = line.child->pid();
  // The stop is recorded in the folder without telling this Line, so line_restart has to find it
  // by itself. It then ends the child and returns false, where a line that is not tethered returns
  // true and is kept.
  ASSERT_TRUE(mark_target_stopped(folder_.path(), 100).ok());
  EXPECT_FALSE(line_restart(line, false)) << "a tethered line found stopped is dropped";
  EXPECT_FALSE(line.child);
  EXPECT_TRUE(group_gone(second));
}

// The processes a runtime.pid may name, and whether each counts as this folder's line run.
TEST_F(LineRuntime, OnlyThisProgramsWatchOfThisFolderIsALineRun) {
  folder_.write("watch", kRunsOn);
  test::TempFolder other("other");
  const std::string here = folder_.path().string();
  struct Case {
    std::vector<std::string> argv;
    bool line_run;
  };
  // The folder is compared as a place and not as text, so a trailing "/." still matches. The
  // others each miss one condition: another folder, a process that only takes the name `watch`
  // through `exec -a`, a word that merely ends in "watch", and `watch` with the right folder but
  // behind `-c`, where it is an argument and not the script being run.
  const std::vector<Case> cases = {
      {{"/bin/sh", "watch", here, "--publish"}, true},
      {{"/bin/sh", "watch", folder_.path().string() + "/.", "--publish"}, true},
      {{"/bin/sh", "watch", other.path().string()}, false},
      {{"/usr/bin/bash", "-c", "exec -a watch sleep 60", here}, false},
      {{"/bin/sh", "-c", "sleep 60", "stopwatch", here}, false},
      {{"/bin/sh", "-c", "sleep 60", "watch", here}, false},
  };
  other.write("watch", kRunsOn);
  for (const Case& c : cases) {
    platform::ChildSpec spec;
    spec.argv = c.argv;
    // `sh watch` opens the script by its relative name, so the child has to start in the folder
    // that holds it; the case of the other folder needs that one.
    spec.folder = c.argv[2] == other.path().string() ? other.path() : folder_.path();
    spec.tethered = false;
    Result<platform::ContainedChild> child = platform::ContainedChild::start(spec);
    ASSERT_TRUE(child.ok());
    if (c.line_run) {
      std::vector<std::string> words = c.argv;
      // The empty word stands for what follows the last NUL of the command line.
      words.emplace_back();
      ASSERT_EQ(command_line_once_run(child->pid(), words), words);
    } else {
      std::this_thread::sleep_for(50ms);  // bash's exec has happened
    }
    EXPECT_EQ(is_line_process(child->pid(), folder_.path()), c.line_run)
        << join_texts(std::span<const std::string>(c.argv), " ");
  }
  EXPECT_FALSE(is_line_process(::getpid(), folder_.path()));
}

TEST_F(LineRuntime, OnlyALineRunLeftBehindIsEndedAndItsPidFileAlwaysGoes) {
  folder_.write("watch", kRunsOn);
  platform::ChildSpec spec;
  spec.folder = folder_.path();
  spec.tethered = false;

  spec.argv = {"/bin/sleep", "60"};
  Result<platform::ContainedChild> stranger = platform::ContainedChild::start(spec);
  ASSERT_TRUE(stranger.ok());
  folder_.write("runtime.pid", std::to_string(stranger->pid()));
  end_line_left_running(folder_.path());
  EXPECT_FALSE(fs::exists(folder_ / "runtime.pid"));
  // Gives a signal sent by mistake time to end the process before it is looked at.
  std::this_thread::sleep_for(100ms);
  const Result<std::optional<platform::ChildEnd>> alive = stranger->try_wait();
  ASSERT_TRUE(alive.ok());
  // The outer result says that the question could be asked; the empty optional inside it says that
  // the process has not ended.
  EXPECT_FALSE(*alive) << "a process that is no line run was signalled";

  spec.argv = {"/bin/true"};
  Result<platform::ContainedChild> ended = platform::ContainedChild::start(spec);
  ASSERT_TRUE(ended.ok());
  const pid_t stale = ended->pid();
  ended->kill_group();
  // The number of a process that has already ended: there is nothing to signal, but the file is
  // still removed.
  folder_.write("runtime.pid", std::to_string(stale));
  end_line_left_running(folder_.path());
  EXPECT_FALSE(fs::exists(folder_ / "runtime.pid"));

  // Text that is not a number names no process, and here the file is left as it was, unlike the
  // three that hold a pid.
  folder_.write("runtime.pid", "not a number");
  end_line_left_running(folder_.path());
  EXPECT_EQ(folder_.read("runtime.pid"), "not a number");
  // Checked before the last case, which is the one that writes this line to the log.
  EXPECT_EQ(log().find("ended the line"), std::string::npos);

  spec.argv = {"/bin/sh", "watch", folder_.path().string(), "--publish"};
  Result<platform::ContainedChild> left = platform::ContainedChild::start(spec);
  ASSERT_TRUE(left.ok());
  std::vector<std::string> words = spec.argv;
  words.emplace_back();
  ASSERT_EQ(command_line_once_run(left->pid(), words), words);
  // A newline after the number is accepted; the pids written above had none.
  folder_.write("runtime.pid", std::to_string(left->pid()) + "\n");
  end_line_left_running(folder_.path());
  EXPECT_TRUE(left->wait_for(5s)) << "the line run left behind still runs";
  EXPECT_FALSE(fs::exists(folder_ / "runtime.pid"));
  EXPECT_NE(log().find("ended the line a previous agent left running (pid " +
                       std::to_string(left->pid()) + ")\n"),
            std::string::npos);
}

TEST(LineTexts, FormatWhenShowsTheUtcMinuteOrThatNoTimeWasRecorded) {
  // Zero stands for "not recorded" and is not shown as the start of 1970, while 59 below is a real
  // time, cut down to its minute and not rounded up.
  EXPECT_EQ(format_when(0), "a time it did not record");
  EXPECT_EQ(format_when(1'772'348'700), "2026-03-01 07:05 UTC");
  EXPECT_EQ(format_when(59), "1970-01-01 00:00 UTC");
}

TEST(LineTexts, TheLogTailReadsTheLastLinesOfAnyLog) {
  test::TempFolder folder("tail");
  EXPECT_EQ(line_log_tail(folder.path(), 20), "");
  folder.write("runtime.log", "one\r\ntwo\nthree\n");
  // The newline at the end does not begin another line, so two lines are "two" and "three". Asking
  // for more than there are gives them all, and the carriage return after "one" is dropped.
  EXPECT_EQ(line_log_tail(folder.path(), 2), "two\nthree");
  EXPECT_EQ(line_log_tail(folder.path(), 8), "one\ntwo\nthree");
  // A first line of 200,000 characters and no newline at the end: two lines leave the long one
  // out, and three must return it whole, however far back it begins.
  std::string big(200'000, 'x');
  big += "\nlast but one\nlast";
  folder.write("runtime.log", big);
  EXPECT_EQ(line_log_tail(folder.path(), 2), "last but one\nlast");
  EXPECT_EQ(line_log_tail(folder.path(), 3), big);
}

}  // namespace
}  // namespace velmor
