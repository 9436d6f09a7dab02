// `velmor stop` and `velmor start`: their argument rules, a paired machine's line through a
// stand-in agent, and a folder of this computer, stopped through its stopped marker.
#include "cli/deploy/stop_start_command.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/line_runtime.hpp"
#include "base/build_info.hpp"
#include "base/error.hpp"
#include "cli/deploy/desk_and_line_pc.hpp"
#include "cli/deploy/local_line.hpp"
#include "deploy/canned_agent.hpp"
#include "records/target_slots.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;

// `exit` tells two kinds of failure apart: an error means the command refused or gave up, while a
// value is the exit code it chose, which can be nonzero with its message in `err`.
struct StopStartOutput {
  Result<int> exit;
  std::string out;
  std::string err;
};

// Runs the command in this process. Both captures are closed before returning and nothing between
// can leave early, because GoogleTest allows one capture of each stream at a time and an open one
// would break the next call.
StopStartOutput run_stop_start(std::vector<std::string> words, std::string_view verb) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Result<int> exit = stop_start_command(std::move(words), verb);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  return {std::move(exit), std::move(out), std::move(err)};
}

// The agent's line answer: the line l7, stopped at `stopped` (null when not stopped).
std::string line_answer(const nlohmann::json& stopped) {
  // `stopped` is in the answer even when it is null. An answer without that key is read as coming
  // from an agent that cannot stop its line, which a later test relies on.
  nlohmann::json line = {{"line", "l7"},     {"folder", "/srv/l7"},  {"running", false},
                         {"since", nullptr}, {"last_exit", nullptr}, {"idle", "x"},
                         {"log", ""},        {"stopped", stopped}};
  return test::http_answer(200, line.dump());
}

// The agent's hello naming this build, which a verb that changes the line checks first.
std::string this_build_hello() {
  // The build information is already JSON text, so it is joined in unquoted and becomes an object
  // within the hello.
  return test::http_answer(
      200, R"({"agent":"line7","build":)" + build_info_to_json(build_info()) + R"(,"clock_ms":0})");
}

// Gives the agent's standard output as one JSON document and a line feed. A null `out` yields the
// text `null`, which the refusal case uses since there is no result to report.
std::string verb_reply(int exit, const nlohmann::json& out, const std::string& err = "") {
  return test::verb_answer({{"exit", exit}, {"stdout", out.dump() + "\n"}, {"stderr", err}});
}

class StopStartCommand : public ::testing::Test {
 protected:
  StopStartCommand() {
    env_.set("VELMOR_HOME", (root_ / "home").string());
    fs::create_directories(root_ / "home");
  }

  test::TempFolder root_{"stop-start"};
  test::ScopedEnv env_;
};

TEST_F(StopStartCommand, ArgumentsAreCheckedFirst) {
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  // No machine is paired in this test, so these words must be refused before a target is looked
  // up. The verb passed in also appears in the message, as in `stop needs <target>`.
  const std::vector<Case> cases{
      {{}, "stop needs <target>: a machine reached through its agent"},
      {{"--json"}, "stop needs <target>: a machine reached through its agent"},
      {{"line7", "--force"}, "unexpected argument '--force'"},
      {{"line7", "line8"}, "unexpected argument 'line8'"},
  };
  for (const Case& c : cases) {
    const StopStartOutput run = run_stop_start(c.words, "stop");
    ASSERT_FALSE(run.exit.ok());
    EXPECT_EQ(run.exit.error().kind(), ErrorKind::Usage);
    EXPECT_TRUE(run.exit.error().text().starts_with(c.message)) << run.exit.error().text();
  }
}

TEST_F(StopStartCommand, AMachineLineIsStoppedAndStartedThroughItsAgent) {
  struct Case {
    std::string name;
    std::string verb;
    bool json;
    std::string line;
    std::string reply;
    int exit;
    std::string out;
    std::string err;
  };
  const std::string stopped_at = "2026-03-01 07:05 UTC";
  // The same moment as `stopped_at`, in seconds since 1970, as the agent reports it.
  const std::uint64_t at = 1772348700;
  // The wording follows the verb's reply and not the earlier line answer. `already` separates a
  // first stop from a repeated one, and a `stopped` of -4 counts as not recorded. A start succeeds
  // just when `running` is true: false or the text `yes` gives exit 3 and an error, with a stock
  // phrase if `idle` is missing. A refusal also gives 3, although the agent's own exit was 1.
  const std::vector<Case> cases{
      {"first stop", "stop", false, line_answer(nullptr),
       verb_reply(0, {{"running", false}, {"already", false}, {"stopped", at}}), 0,
       "stopped the line `l7`; it stays stopped, across a restart of the agent or of the machine, "
       "until `velmor start line7`, a switch-over or a rollback\n",
       ""},
      {"second stop", "stop", false, line_answer(at),
       verb_reply(0, {{"running", false}, {"already", true}, {"stopped", at}}), 0,
       "the line `l7` was already stopped from the desk, since " + stopped_at + "\n", ""},
      {"stop without a time", "stop", false, line_answer(at),
       verb_reply(0, {{"running", false}, {"already", true}, {"stopped", -4}}), 0,
       "the line `l7` was already stopped from the desk, since a time it did not record\n", ""},
      {"stop as JSON", "stop", true, line_answer(nullptr),
       verb_reply(0, {{"running", false}, {"already", true}, {"stopped", at}}), 0,
       "{\"running\":false}\n", ""},
      {"start again", "start", false, line_answer(at),
       verb_reply(0, {{"running", true}, {"already", false}}), 0,
       "the line `l7` is running again\n", ""},
      {"start while running", "start", false, line_answer(nullptr),
       verb_reply(0, {{"running", true}, {"already", true}}), 0,
       "the line `l7` is already running\n", ""},
      {"start as JSON", "start", true, line_answer(nullptr),
       verb_reply(0, {{"running", true}, {"already", true}}), 0, "{\"running\":true}\n", ""},
      {"a start that ends at once", "start", true, line_answer(at),
       verb_reply(0, {{"running", false}, {"already", false}, {"idle", "no camera"}}), 3,
       "{\"running\":false}\n",
       "error: the line `l7` is no longer stopped, and is not running: no camera\n"},
      {"a start with no reason", "start", false, line_answer(at),
       verb_reply(0, {{"running", "yes"}}), 3, "",
       "error: the line `l7` is no longer stopped, and is not running: the agent did not say "
       "why\n"},
      {"a refusal", "stop", false, line_answer(nullptr),
       verb_reply(1, nullptr, "error: writing /srv/l7/stopped: denied\n"), 3, "",
       "error: writing /srv/l7/stopped: denied\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The answers are in the order the command asks: the line, for its name and whether it can be
    // stopped; the hello, for the build; then the verb itself.
    const test::CannedAgent agent({{c.line}, {this_build_hello()}, {c.reply}});
    test::pair_desk_with(root_, root_ / "home", agent);
    std::vector<std::string> words{"line7"};
    // `--json` is put ahead of the target, so these cases also show that an option may come first.
    if (c.json) words.insert(words.begin(), "--json");
    const StopStartOutput run = run_stop_start(words, c.verb);
    ASSERT_TRUE(run.exit.ok()) << run.exit.error().text();
    EXPECT_EQ(*run.exit, c.exit);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    const std::vector<std::string> requests = agent.requests();
    ASSERT_EQ(requests.size(), 3U);
    EXPECT_TRUE(requests[0].starts_with("GET /line ")) << requests[0];
    // The agent is asked for JSON even when the user wants text, because the desk words the
    // message itself from the reply.
    EXPECT_NE(requests[2].find(R"("argv":[")" + c.verb + R"(","line","--json"])"),
              std::string::npos)
        << requests[2];
  }
}

TEST_F(StopStartCommand, AMachineThatCannotStopItsLineIsToldToUpdate) {
  // There is no `stopped` key here, and its absence alone marks the agent as too old; a null would
  // mean a line that can be stopped and is not.
  const test::CannedAgent agent({{test::http_answer(200, R"({"line":"l7","running":true})")}});
  test::pair_desk_with(root_, root_ / "home", agent);
  const StopStartOutput run = run_stop_start({"line7"}, "stop");
  ASSERT_FALSE(run.exit.ok());
  EXPECT_EQ(run.exit.error().text(),
            "the agent on `line7` is from before a line could be stopped from the desk. Install "
            "this version there: velmor target install line7 " +
                agent.host() + " --user <account>");
  // The command gives up after reading the line, so neither the hello nor the stop is sent to such
  // an agent.
  EXPECT_EQ(agent.requests().size(), 1U);
}

TEST_F(StopStartCommand, AnAnswerThatIsNotJsonNamesTheAgentAndTheVerb) {
  // The verb reports exit 0, so the failure comes purely from its output `stopped`, which cannot
  // be parsed as JSON.
  const test::CannedAgent agent({{line_answer(nullptr)},
                                 {this_build_hello()},
                                 {test::verb_answer({{"exit", 0}, {"stdout", "stopped\n"}})}});
  test::pair_desk_with(root_, root_ / "home", agent);
  const StopStartOutput run = run_stop_start({"line7"}, "stop");
  ASSERT_FALSE(run.exit.ok());
  EXPECT_TRUE(
      run.exit.error().text().starts_with("the agent on `line7` did not answer `stop` as JSON"))
      << run.exit.error().text();
}

// A real agent on this computer, whose line has nothing live: stopped twice, then started.
TEST(StopStartCommandLinePc, TheAgentsLineIsStoppedOnceAndStartedAgain) {
  const test::DeskAndLinePc pc;
  const StopStartOutput first = run_stop_start({pc.name()}, "stop");
  ASSERT_TRUE(first.exit.ok()) << first.exit.error().text();
  EXPECT_EQ(*first.exit, 0) << first.err;
  EXPECT_EQ(first.out,
            "stopped the line `line7`; it stays stopped, across a restart of the agent or of the "
            "machine, until `velmor start line3`, a switch-over or a rollback\n");
  // The stop is kept as a marker in the line's folder. Its time is read before the second stop, so
  // the text expected below holds the moment of the first.
  const std::optional<std::uint64_t> marked = read_stopped_marker(pc.line());
  ASSERT_TRUE(marked);

  const StopStartOutput second = run_stop_start({pc.name()}, "stop");
  ASSERT_TRUE(second.exit.ok()) << second.exit.error().text();
  EXPECT_EQ(second.out, "the line `line7` was already stopped from the desk, since " +
                            format_when(*marked) + "\n");

  // Starting lifts the stop but cannot make a line run that has nothing live, hence exit code 3
  // with `running` false.
  const StopStartOutput start = run_stop_start({pc.name(), "--json"}, "start");
  ASSERT_TRUE(start.exit.ok()) << start.exit.error().text();
  EXPECT_EQ(*start.exit, 3);
  EXPECT_EQ(start.out, "{\"running\":false}\n");
  EXPECT_EQ(start.err,
            "error: the line `line7` is no longer stopped, and is not running: nothing is live on "
            "it yet: send an inspection and switch over, and it starts\n");
  // The marker is gone although the start ended with 3, so the line is free to start once an
  // inspection is live.
  EXPECT_FALSE(read_stopped_marker(pc.line()));
}

TEST_F(StopStartCommand, AFolderHereIsStartedFromTheEditorAndStoppedThroughItsMarker) {
  const fs::path folder = root_ / "target";
  // The pipeline is empty text, which is enough because nothing in this test runs it.
  root_.write_pipeline("", "target/slots/a");
  ASSERT_TRUE(target_state_write(folder, TargetState{Slot::a, std::nullopt}).ok());
  const std::string target = folder.string();

  // Starting a folder of this computer is refused with an error that names the two ways to run it,
  // and the folder's path appears in it as it was typed.
  const StopStartOutput start = run_stop_start({target}, "start");
  ASSERT_FALSE(start.exit.ok());
  EXPECT_EQ(start.exit.error().text(),
            "`" + target +
                "` is a folder on this computer, and Velmor runs it while the editor "
                "is open: press Start on its row on the Target page, Machines, or type `start " +
                target +
                "` in the editor's Console. To run it from this terminal instead: "
                "velmor watch " +
                target + " --publish");

  const StopStartOutput stop = run_stop_start({target}, "stop");
  ASSERT_TRUE(stop.exit.ok()) << stop.exit.error().text();
  EXPECT_EQ(stop.out, "nothing runs `" + target + "` on this computer\n");
  // A stop that finds nothing running succeeds without leaving a marker, which would otherwise
  // record a stop that did not take place.
  EXPECT_FALSE(fs::exists(folder / "stopped"));

  const StopStartOutput json = run_stop_start({target, "--json"}, "stop");
  ASSERT_TRUE(json.exit.ok()) << json.exit.error().text();
  // The JSON has the same form as for a machine, so a script need not know which kind of target it
  // stopped.
  EXPECT_EQ(json.out, "{\"running\":false}\n");
}

TEST_F(StopStartCommand, ANameThatIsNeitherATargetNorAPathIsUnknown) {
  // The word has no folder behind it, and no machine has been paired in this test's own home, so
  // both ways to find a target fail.
  const StopStartOutput run = run_stop_start({"nowhere-line"}, "stop");
  ASSERT_FALSE(run.exit.ok());
  EXPECT_TRUE(run.exit.error().text().starts_with("no target is called `nowhere-line`"))
      << run.exit.error().text();
}

}  // namespace
}  // namespace velmor::cli
