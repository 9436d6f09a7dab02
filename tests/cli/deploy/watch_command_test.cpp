// `velmor watch`: its words, the back-off a line run waits after a failed trigger, and runs of the
// program on a folder target: nothing live, a counted run with the screens fed, a machine refused,
// and a tethered run that ends when the editor holding its standard input goes away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/deploy/camera_inspection.hpp"
#include "cli/deploy/watch_command.hpp"
#include "cli/run_program.hpp"
#include "support/png_file.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test::run_program;

// Each refused case gives only the start of the expected message, and the taken case carries no
// text at all. Numbers may have a leading plus but must have digits after it: `+5` is taken, while
// `+`, `-3` and `5x` are refused.
TEST(WatchArgs, WordsAndTheirRefusals) {
  struct Case {
    std::vector<std::string> words;
    std::optional<std::string> refusal;  // none: the words are taken
  };
  // 18446744073709551616 is 2^64, one more than an unsigned 64-bit number holds, so overflow must
  // be refused rather than wrapped to 0. The last case also shows that a second plain word is
  // accepted and dropped.
  const std::vector<Case> cases{
      {{}, "watch needs <target>"},
      {{"--publish"}, "watch needs <target>"},
      {{"t", "--frames"}, "--frames wants a number"},
      {{"t", "--frames", "-3"}, "--frames wants a number"},
      {{"t", "--frames", "+"}, "--frames wants a number"},
      {{"t", "--frames", "5x"}, "--frames wants a number"},
      {{"t", "--frames", "18446744073709551616"}, "--frames wants a number"},
      {{"t", "--state"}, "--state requires a file path"},
      {{"t", "--frames", "+5", "--publish", "--state", "s.toml", "second"}, std::nullopt},
  };
  for (const Case& c : cases) {
    // `back()` on an empty vector is undefined, so the case without words gets a label of its own.
    SCOPED_TRACE(c.words.empty() ? std::string("(none)") : c.words.back());
    Result<WatchArgs> args = parse_watch_args(c.words);
    if (c.refusal) {
      ASSERT_FALSE(args.ok());
      EXPECT_EQ(args.error().kind(), ErrorKind::Usage);
      // `rfind` from position 0 can match only at the start, which makes this a prefix test;
      // whatever follows the prefix is left free.
      EXPECT_EQ(args.error().text().rfind(*c.refusal, 0), 0u) << args.error().text();
    } else {
      ASSERT_TRUE(args.ok()) << args.error().text();
    }
  }
  const WatchArgs taken =
      parse_watch_args({"t", "--frames", "+5", "--publish", "--state", "s.toml", "second"}).value();
  EXPECT_EQ(taken.target, "t");
  EXPECT_EQ(taken.frames, 5u);
  EXPECT_TRUE(taken.publish);
  EXPECT_EQ(taken.state, "s.toml");
  // Without `--frames` the count is absent rather than 0, so an unlimited run stays distinct from
  // a counted one.
  EXPECT_FALSE(parse_watch_args({"t"}).value().frames.has_value());
}

// The delays of `failures` failed triggers in a row.
std::vector<std::chrono::nanoseconds> delays(comms::ReconnectWait wait, int failures) {
  // The wait is passed by value because `failure` advances it; the caller's object keeps its first
  // step.
  std::vector<std::chrono::nanoseconds> out;
  for (int i = 0; i < failures; ++i) out.push_back(wait.failure("trigger", "down").delay);
  return out;
}

TEST(WatchBackoff, EnvironmentValueSetsTheFirstWaitAndTenTimesItTheLongest) {
  EXPECT_EQ(watch_backoff_ms("250"), 250u);
  EXPECT_EQ(watch_backoff_ms("+250"), 250u);
  // A value that is not wholly a number falls back to 1000 ms: letters, a blank on either side, a
  // minus sign, nothing at all, or more than 64 bits can hold.
  for (const char* ignored : {"abc", " 250", "250 ", "-250", "", "99999999999999999999"}) {
    EXPECT_EQ(watch_backoff_ms(ignored), 1000u) << '"' << ignored << '"';
  }
  EXPECT_EQ(watch_backoff_ms(nullptr), 1000u);

  // Each wait doubles the one before, from 250 to 2000. The fifth would be 4000, but the cap is 10
  // * 250 = 2500, and later ones stay there.
  const std::vector<std::chrono::nanoseconds> expected{milliseconds(250),  milliseconds(500),
                                                       milliseconds(1000), milliseconds(2000),
                                                       milliseconds(2500), milliseconds(2500)};
  EXPECT_EQ(delays(watch_reconnect_wait(250), 6), expected);
}

TEST(WatchBackoff, AHugeBackoffSaturatesInsteadOfWrapping) {
  // The values overflow at different steps. The second is the smallest whose tenfold passes the
  // signed 64-bit maximum: 922337203685477581 * 10 ends in 810 where the limit ends in 807. The
  // third, 2^50 ms, survives the tenfold but not the conversion to nanoseconds, about 1.1e21
  // against a limit of about 9.2e18.
  for (const std::uint64_t ms :
       {std::uint64_t{18446744073709551615u}, std::uint64_t{9223372036854775807u} / 10 + 1,
        std::uint64_t{1} << 50}) {
    SCOPED_TRACE(ms);
    const comms::ReconnectWait wait = watch_reconnect_wait(ms);
    EXPECT_GT(wait.cap(), std::chrono::hours(24 * 365));
    std::chrono::nanoseconds before{0};
    for (const std::chrono::nanoseconds delay : delays(wait, 8)) {
      // With `before` starting at zero this also rules out a negative delay, the usual sign of a
      // wrapped product.
      EXPECT_GE(delay, before);
      EXPECT_LE(delay, wait.cap());
      before = delay;
    }
    // After the loop `before` is the eighth delay, which must have reached the cap itself and not
    // merely stayed below it.
    EXPECT_EQ(before, wait.cap());
  }
}

// A desk whose per-user folder is the test's, an inspection reading part.png, and a folder target.
class WatchCommand : public ::testing::Test {
 protected:
  // The two unset variables would otherwise leak in from the shell that runs the tests and change
  // where counts are stored or when a run ends.
  WatchCommand() {
    env_.set("VELMOR_HOME", (root_ / "home").string());
    env_.unset("VELMOR_STATE");
    env_.unset("VELMOR_TETHERED");
    root_.write_pipeline(test::kCameraInspection, "kit");
    // Four by four pixels at 8 bits of grey need 16 bytes, one per pixel.
    test::write_png(root_ / "kit" / "part.png", 4, 4, PNG_COLOR_TYPE_GRAY, 8,
                    std::vector<std::uint8_t>(16, 128));
  }

  // Pushes the inspection into the target and makes it live.
  void make_live() const {
    // A failed ASSERT leaves only this helper; the calling test goes on with the failure recorded.
    ASSERT_EQ(run_program({"push", (root_ / "kit").string(), target_}).exit_code, 0);
    ASSERT_EQ(run_program({"activate", target_}).exit_code, 0);
  }

  // `target_` is initialised from `root_`, so `root_` has to be declared before it.
  test::TempFolder root_{"watch-command"};
  test::ScopedEnv env_;
  std::string target_ = (root_ / "target").string();
};

// The fixture only names the target folder and pushes nothing, so this is the state before a first
// deploy.
TEST_F(WatchCommand, NothingLiveNamesStatusAndDeployAndRunsNothing) {
  const test::ProgramOutput run = run_program({"watch", target_, "--frames", "1"});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.err, "error: nothing is live on " + target_ + ". `velmor status " + target_ +
                         "` shows both slots; `velmor deploy` puts something in one.\n");
  EXPECT_EQ(run.out, "");
}

TEST_F(WatchCommand, CountedRunFeedsTheScreens) {
  make_live();
  const std::string state = (root_ / "target" / "state.toml").string();
  const test::ProgramOutput run = run_program(
      {"watch", target_, "--frames", "+5", "--publish", "--state", state, "ignored-second"});
  EXPECT_EQ(run.out, "1\tnone\tok\n2\tnone\tok\n3\tnone\tok\n4\tnone\tok\n5\tnone\tok\n");
  EXPECT_NE(run.err.find("5 frames: 0 pass, 0 warn, 0 fail, 5 none"), std::string::npos) << run.err;
  // Every frame line says ok, yet the exit code is 2 because no frame got a verdict. The counting
  // inspection below, whose frames all pass, ends with 0.
  EXPECT_EQ(run.exit_code, 2);
  // The screens feed of the live slot's inspection holds the last frame.
  const fs::path feed = root_ / "target" / "slots" / "a" / ".velmor" / "pipeline.live.json";
  // The path is fixed because the first push into a new target fills slot a.
  EXPECT_TRUE(fs::is_regular_file(feed));
}

// An inspection that passes every frame and counts its parts in the state store.
constexpr std::string_view kCountingInspection = R"toml(format_version = 2

[flow]
start = "cam"

[[variable]]
name = "size"
type = "float"
initial = 5.0

[[node]]
id = "cam"
type = "camera_source"
next = "width"
params = { source = "file", directory = ".", frame = "part.png" }

[[node]]
id = "width"
type = "tolerance"
next = "result"
params = { value = "var.size", min = 1.0, max = 10.0 }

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

TEST_F(WatchCommand, StateStoreKeepsCountsAcrossRunsAndAnUnreadableOneRunsNothing) {
  // This replaces the pipeline the fixture wrote and must come before `make_live`, which pushes
  // the folder as it stands. `part.png` stays in place for the camera node.
  root_.write_pipeline(kCountingInspection, "kit");
  make_live();
  const std::string state = (root_ / "state.toml").string();
  EXPECT_EQ(run_program({"watch", target_, "--frames", "3", "--state", state}).exit_code, 0);
  // Without --state, VELMOR_STATE names the store.
  env_.set("VELMOR_STATE", state);
  EXPECT_EQ(run_program({"watch", target_, "--frames", "2"}).exit_code, 0);
  // The store must hold 3 + 2 = 5. A run that started afresh would leave 2, and one that missed
  // VELMOR_STATE would leave 3.
  EXPECT_NE(root_.read("state.toml").find("[counter.parts]\nvalue = 5\npass = 5\n"),
            std::string::npos)
      << root_.read("state.toml");

  // The array is never closed, so this is not valid TOML. VELMOR_STATE still names the good store,
  // so the error also shows that `--state` wins over it. The run has no `--frames`, so it ends
  // only because the store is refused before the first frame.
  root_.write("bad.toml", "x = [");
  const test::ProgramOutput bad =
      run_program({"watch", target_, "--state", (root_ / "bad.toml").string()});
  EXPECT_NE(bad.exit_code, 0);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("parsing the state store"), std::string::npos) << bad.err;
}

TEST_F(WatchCommand, MachineTargetIsRefusedForItsLineRunsThere) {
  // The name `line3` is resolved through `targets.toml` in VELMOR_HOME, and the folder it leads to
  // holds just an `agent.toml` with a host.
  root_.write("home/targets.toml", "line3 = '" + (root_ / "line3").string() + "'\n");
  root_.write("line3/agent.toml", "host = \"127.0.0.1:1\"\n");
  const test::ProgramOutput run = run_program({"watch", "line3"});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_NE(run.err.find("`line3` is a machine reached through its agent, and its line folder is "
                         "on that machine"),
            std::string::npos)
      << run.err;
}

// `velmor watch <target>` with VELMOR_TETHERED=1 and its standard input the read end of a pipe
// whose write end this test holds; output goes to the target's runtime.log, as a line's does.
class TetheredWatch {
 public:
  TetheredWatch(const std::string& target, const fs::path& log) {
    int in[2];
    // On failure `pid_` stays -1, which the tests catch by asserting a positive pid before going
    // on.
    if (::pipe(in) != 0) return;
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    // The child must not keep the write end: holding it itself, it would never see its standard
    // input end when the test closes its own copy.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, out, 2);
    const std::string velmor = VELMOR_BIN_DIR "/velmor";
    std::vector<std::string> words{velmor, "watch", target};
    std::vector<char*> argv;
    // The pointers lead into the strings of `words`, so that vector must be complete before this
    // loop and unchanged until the spawn.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // `posix_spawn` returns an error number, not -1. The child gets the environment as it is now,
    // so VELMOR_TETHERED has to be set before this object is built.
    if (posix_spawn(&pid_, velmor.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out);
    editor_ = in[1];
  }
  // Ends and reaps a child that a failed test left running. After `wait` the pid is -1, so a
  // number the system may have reused is never signalled.
  ~TetheredWatch() {
    close_editor();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  TetheredWatch(const TetheredWatch&) = delete;
  TetheredWatch& operator=(const TetheredWatch&) = delete;

  pid_t pid() const { return pid_; }
  void close_editor() {
    // The test and the destructor both call this; resetting to -1 keeps the second call from
    // closing a descriptor number that was handed out again.
    if (editor_ >= 0) ::close(editor_);
    editor_ = -1;
  }
  // The exit code once it has ended; -1 when it ended otherwise.
  int wait() {
    int status = 0;
    const pid_t ended = ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int editor_ = -1;
};

TEST_F(WatchCommand, TetheredRunEndsWhenTheEditorGoesAway) {
  make_live();
  env_.set("VELMOR_TETHERED", "1");
  const fs::path log = root_ / "target" / "runtime.log";
  TetheredWatch watch(target_, log);
  ASSERT_GT(watch.pid(), 0);
  // The test plays the part of the launcher and records the child's own pid, which is what
  // entitles the run to remove the file when it ends.
  root_.write("target/runtime.pid", std::to_string(watch.pid()));
  // It runs on while the editor holds the pipe.
  std::this_thread::sleep_for(milliseconds(300));
  // With WNOHANG, 0 means the child exists and has not ended; an early exit would return its pid
  // instead.
  EXPECT_EQ(::waitpid(watch.pid(), nullptr, WNOHANG), 0);

  // This was the only write end left, so the child's standard input now reaches its end.
  watch.close_editor();
  EXPECT_EQ(watch.wait(), 0);
  EXPECT_FALSE(fs::exists(root_ / "target" / "runtime.pid"));
  const std::string text = root_.read(log);
  EXPECT_NE(text.find("\tnone\tok\n"), std::string::npos);
  EXPECT_NE(text.find("── the editor that ran it closed ──\n"), std::string::npos);
}

TEST_F(WatchCommand, TetheredRunLeavesAPidFileOfAnotherProcess) {
  make_live();
  env_.set("VELMOR_TETHERED", "1");
  TetheredWatch watch(target_, root_ / "target" / "runtime.log");
  ASSERT_GT(watch.pid(), 0);
  // The file names a process other than the child, so the run must end normally and leave it
  // untouched.
  root_.write("target/runtime.pid", "1");
  watch.close_editor();
  EXPECT_EQ(watch.wait(), 0);
  EXPECT_EQ(root_.read("target/runtime.pid"), "1");
}

}  // namespace
}  // namespace velmor::cli
