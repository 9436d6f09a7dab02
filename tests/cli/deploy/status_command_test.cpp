// `velmor status`: its words, its small text helpers, a folder target's two slots and line as text
// and as JSON, and a machine's status through a stand-in agent (its own "running" line replaced by
// the desk's, the line answer's forms, an agent from before status had a JSON form).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/line_runtime.hpp"
#include "agent/trust_desk.hpp"
#include "base/civil_date.hpp"
#include "base/unix_clock.hpp"
#include "cli/deploy/camera_inspection.hpp"
#include "cli/deploy/desk_and_line_pc.hpp"
#include "cli/deploy/status_command.hpp"
#include "cli/run_program.hpp"
#include "deploy/canned_agent.hpp"
#include "package/desk_identity.hpp"
#include "pipeline/lockfile.hpp"
#include "records/target_slots.hpp"
#include "support/png_file.hpp"
#include "support/program_process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::run_program;

// Covers which words `parse_status_args` refuses and, in the last part, how it settles words it
// accepts although they look odd.
TEST(StatusArgs, WordsAndTheirRefusals) {
  struct Case {
    std::vector<std::string> words;
    std::string refusal;
  };
  // A lone `--json` gives the same refusal as no words, because an option does not count as the
  // target. `--against` as the last word has no value to take, and a second plain word such as `u`
  // is refused by name.
  const std::vector<Case> cases{
      {{}, "status needs <target>: a machine's name, or a deploy folder"},
      {{"--json"}, "status needs <target>: a machine's name, or a deploy folder"},
      {{"t", "--against"}, "--against needs <pipeline>"},
      {{"t", "--fast"}, "unexpected argument '--fast'"},
      {{"t", "u"}, "unexpected argument 'u'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    const Result<StatusArgs> args = parse_status_args(c.words);
    ASSERT_FALSE(args.ok());
    EXPECT_EQ(args.error().kind(), ErrorKind::Usage);
    // `rfind(c.refusal, 0)` can match at position 0 alone, so this asks that the error begins with
    // the refusal and leaves room for more text after it.
    EXPECT_EQ(args.error().text().rfind(c.refusal, 0), 0u) << args.error().text();
  }
  // The word after `--against` is taken as its value whatever it looks like, so `--two` is not
  // refused as an unknown option. It also replaces the earlier `one`, since the last `--against`
  // wins. The empty word still counts as the target that was given.
  const StatusArgs taken =
      parse_status_args({"--against", "one", "", "--json", "--against", "--two"}).value();
  EXPECT_EQ(taken.target, "");
  EXPECT_TRUE(taken.json);
  EXPECT_EQ(taken.against, "--two");
}

TEST(StatusText, RunningLinesGoAndEveryLineEndsInOneLineFeed) {
  // Traced line by line: `a  live` loses its carriage return, `running  yes: here` goes because
  // two spaces follow the word, `running now` stays because it has one space, and the last `b`
  // gains the line feed it lacked.
  EXPECT_EQ(strip_running_lines("a  live\r\nrunning  yes: here\nrunning now\nb"),
            "a  live\nrunning now\nb\n");
  EXPECT_EQ(strip_running_lines(""), "");
  // When the running line was all there was, the result is empty text and not a lone line feed.
  EXPECT_EQ(strip_running_lines("running  only\n"), "");
  // Zero stands for a time that was not recorded, so it must not be printed as a date in 1970.
  EXPECT_EQ(since_suffix(0), ", since a time it did not record");
  EXPECT_EQ(since_suffix(1772348700), ", since 2026-03-01 07:05 UTC");
}

// A desk whose per-user folder is the test's, an inspection reading part.png, and a folder target.
class StatusOfAFolder : public ::testing::Test {
 protected:
  // `VELMOR_HOME` keeps the desk's files inside the temporary folder. `HOSTNAME` is fixed and
  // `COMPUTERNAME` removed, so that the computer the test runs on does not decide the desk's name.
  StatusOfAFolder() {
    env_.set("VELMOR_HOME", (root_ / "home").string());
    env_.set("HOSTNAME", "desk 1");
    env_.unset("COMPUTERNAME");
    root_.write_pipeline(test::kCameraInspection, "kit");
    // These bytes are text and no picture, yet the pushes in these tests succeed with them. A test
    // that runs the inspection on the part needs a real PNG, as the line PC test below writes.
    root_.write("kit/part.png", "not read by status");
  }

  // Extra words go after the kit and the target, for example `--name` and `Screw kit`. A failed
  // assertion here leaves this helper alone, so the calling test carries on with the failure
  // recorded.
  void push(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> words{"push", kit_, target_};
    words.insert(words.end(), more.begin(), more.end());
    ASSERT_EQ(run_program(words).exit_code, 0);
  }
  void activate() const { ASSERT_EQ(run_program({"activate", target_}).exit_code, 0); }

  // The slot's line as the text form shows it, after its mark.
  std::string slot_rest(Slot slot) const {
    // The expected words come from the lock file in the slot itself, so no hash or engine version
    // has to be written into the tests.
    const Lockfile lock = lockfile_load(slot_dir(target_, slot) / kLockFileName).value();
    // The hash starts with `sha256:`, which is seven characters; `substr(7, 12)` steps over it and
    // keeps the first twelve digits.
    return "pipeline " + lock.pipeline_hash.substr(7, 12) + "  engine " + lock.engine.version;
  }

  // `root_` has to stay declared ahead of `kit_` and `target_`, because members are initialised in
  // declaration order and both paths are built from it.
  test::TempFolder root_{"status-folder"};
  test::ScopedEnv env_;
  std::string kit_ = (root_ / "kit").string();
  std::string target_ = (root_ / "target").string();
};

TEST_F(StatusOfAFolder, NothingLiveShowsBothSlotsAndTheCopySent) {
  // The fixture has not made the target folder at this point, so a target without any files is
  // reported as two empty slots with exit code 0 and not as an error.
  const test::ProgramOutput empty = run_program({"status", target_});
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_EQ(empty.out, "a        (empty)\nb        (empty)\nnothing is live on this target\n");

  push();
  // The time sent is read back from the target, which keeps the expected text independent of when
  // the test runs.
  const Waiting waiting = read_waiting(target_).value();
  const test::ProgramOutput sent = run_program({"status", target_});
  EXPECT_EQ(sent.exit_code, 0);
  EXPECT_EQ(sent.out, "a  sent " + format_when(waiting.sent) + ", not switched to  " +
                          slot_rest(Slot::a) +
                          "\nb        (empty)\nnothing is live on this target\n");
}

TEST_F(StatusOfAFolder, LiveSlotAndWhetherThisComputerRunsIt) {
  // The first push fills slot a and activating makes it live, so the second push has to go to slot
  // b, where it waits.
  push();
  activate();
  push();
  const Waiting waiting = read_waiting(target_).value();
  // Both status runs below must show this same text; the `running` line after it is the part that
  // changes.
  const std::string slots = "a  live  " + slot_rest(Slot::a) + "\nb  sent " +
                            format_when(waiting.sent) + ", not switched to  " + slot_rest(Slot::b) +
                            "\n";
  const test::ProgramOutput idle = run_program({"status", target_});
  EXPECT_EQ(idle.exit_code, 0);
  EXPECT_EQ(idle.out, slots + "running  no: nothing runs it on this computer\n");

  // A line run of this target on this computer.
  test::ProgramProcess watch({"watch", target_});
  ASSERT_GT(watch.pid(), 0);
  // Reading a first line of output makes sure the watching program has got going before the status
  // is asked for.
  EXPECT_FALSE(watch.line().empty());
  // The test writes the process id file itself, naming a process that is alive, so that status
  // finds a run of this target on this computer.
  root_.write("target/runtime.pid", std::to_string(watch.pid()));
  // The expected start is the file's own modification time. `file_clock` may count from another
  // epoch than the system clock, so the stamp goes through `to_sys` before it is cut to whole
  // seconds.
  const auto stamp = fs::last_write_time(root_ / "target" / "runtime.pid");
  const auto since = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::file_clock::to_sys(stamp).time_since_epoch());
  const test::ProgramOutput running = run_program({"status", target_});
  EXPECT_EQ(running.out, slots + "running  yes: this computer runs it, since " +
                             format_when(static_cast<std::uint64_t>(since.count())) + "\n");
}

TEST_F(StatusOfAFolder, JsonHoldsSlotsLineAndAgainst) {
  push({"--name", "Screw kit"});
  activate();
  const test::ProgramOutput run = run_program({"status", target_, "--json", "--against", kit_});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  ASSERT_TRUE(run.out.ends_with("}\n"));
  const json status = json::parse(run.out);
  EXPECT_EQ(status.dump() + "\n", run.out);  // compact, keys in order
  const Lockfile lock = lockfile_load(slot_dir(target_, Slot::a) / kLockFileName).value();
  // `status` is const, and nlohmann's const `operator[]` needs the key to exist. Keys read this
  // way must therefore be in the object even where null is expected; whether a key is absent is
  // asked with `contains`.
  const json& a = status["slots"]["a"];
  EXPECT_EQ(a["pipeline"], lock.pipeline_hash);
  EXPECT_EQ(a["engine"], lock.engine.version);
  EXPECT_EQ(a["name"], "Screw kit");
  // nlohmann parses a non-negative whole number as unsigned, so this also rules out a negative
  // time, a fraction and a time given as text.
  EXPECT_TRUE(a["since"].is_number_unsigned());
  // Just the key is required here. Who signed the slot is compared in the line PC test, where the
  // desk's name is known.
  EXPECT_TRUE(a.contains("signed_by"));
  EXPECT_EQ(status["slots"]["b"], nullptr);
  EXPECT_EQ(status["live"], "a");
  EXPECT_EQ(status["previous"], nullptr);
  EXPECT_EQ(status["waiting"], nullptr);
  EXPECT_EQ(status["running"], false);
  // This `since` belongs to the run and is null while nothing runs, although slot a has a `since`
  // of its own.
  EXPECT_EQ(status["since"], nullptr);
  EXPECT_EQ(status["stopped"], nullptr);
  EXPECT_EQ(status["idle"], "nothing runs it on this computer");
  // The inspection that was sent is the one that is open.
  EXPECT_EQ(status["against"], lock.pipeline_hash);

  // `against` has three outcomes: the key is missing when the option was not given, holds a hash
  // when the folder has a pipeline, and is null when it has none.
  const json without = json::parse(run_program({"status", target_, "--json"}).out);
  EXPECT_FALSE(without.contains("against"));
  root_.write("empty/readme.txt", "no pipeline here\n");
  const test::ProgramOutput against_nothing =
      run_program({"status", target_, "--json", "--against", (root_ / "empty").string()});
  // A folder with nothing to compare does not fail the command; the null in the JSON is the one
  // sign of it.
  EXPECT_EQ(against_nothing.exit_code, 0);
  EXPECT_EQ(json::parse(against_nothing.out)["against"], nullptr);
}

TEST_F(StatusOfAFolder, UnreadableSlotFilesAreEmptySlotsOrNulls) {
  push();
  activate();
  // The lock file is still sound at this stage, so the slot remains an object and the fields that
  // cannot be read turn to null.
  root_.write("target/slots/a/deployed.toml", "not = [toml");
  root_.write("target/slots/a/pipeline.sig", "desk = 1\n");
  const json a = slot_json(target_, Slot::a);
  EXPECT_EQ(a["name"], nullptr);
  EXPECT_EQ(a["since"], nullptr);
  EXPECT_EQ(a["signed_by"], nullptr);
  // With the lock damaged too, the slot as a whole becomes null. The text form then calls it empty
  // but keeps its `live` mark, so that mark does not depend on the slot's own files.
  root_.write("target/slots/a/pipeline.lock", "lock_version = 'x'\n");
  EXPECT_EQ(slot_json(target_, Slot::a), nullptr);
  const test::ProgramOutput run = run_program({"status", target_});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.out.starts_with("a  live  (empty)\n")) << run.out;
}

// A desk whose target `line7` is a stand-in agent that answers each request in turn.
class StatusOfAMachine : public ::testing::Test {
 protected:
  StatusOfAMachine() { env_.set("VELMOR_HOME", (root_ / "home").string()); }

  // Runs `status` in this process against an agent giving `answers`; its standard output.
  std::string status(const std::vector<std::string>& words,
                     const std::vector<test::CannedAnswer>& answers, Result<int>& code) {
    // The agent is kept in a member so that a test can read its requests and host after the
    // command returns. Every call replaces it, so `requests()` tells of the latest call and no
    // earlier one.
    agent_ = std::make_unique<test::CannedAgent>(answers);
    // The pairing is made from this particular agent, so it has to be repeated for each new one
    // and come before the command runs.
    test::pair_desk_with(root_, root_ / "home", *agent_);
    testing::internal::CaptureStdout();
    // The result leaves through `code` because the return value is the captured output. Nothing
    // may return between the two capture calls, or the capture would stay open.
    code = status_command(words);
    return testing::internal::GetCapturedStdout();
  }

  test::TempFolder root_{"status-machine"};
  test::ScopedEnv env_;
  std::unique_ptr<test::CannedAgent> agent_;
};

// Wraps an exit code and both output texts the way the agent reports a verb it ran; the texts
// travel as JSON strings, line feeds included.
std::string agent_verb_reply(int exit_code, const std::string& out, const std::string& err = "") {
  return test::verb_answer({{"exit", exit_code}, {"stdout", out}, {"stderr", err}});
}
std::string agent_line_reply(const json& line) {
  return test::http_answer(200, line.dump());
}

// Holds no `running` line, so the text test can append the agent's own and check that the desk
// takes it out again.
constexpr const char* kAgentSlots =
    "a  live  pipeline 0123456789ab  engine 1.0\nb        (empty)\n";

// Each case needs two answers in this order: the agent's status text, then its line as JSON. The
// desk keeps the slots from the first and words the `running` line from the second.
TEST_F(StatusOfAMachine, TextRelaysTheAgentAndSaysHowItsLineRuns) {
  struct Case {
    json line;
    std::string said;
  };
  // A running line shows its start as a date, while a stop from the desk is shown to the minute. A
  // missing line name becomes `?`, and a `since` of -1 leaves the date blank. Without `idle` the
  // reason falls back to `not running`. The log's `one\r\ntwo\n` comes out as two lines without
  // carriage returns, indented by nine spaces, the width of `running` and its two blanks.
  const std::vector<Case> cases{
      {{{"line", "L"}, {"running", true}, {"since", 1772348700}},
       "running  the line `L` is inspecting, since 2026-03-01\n"},
      {{{"running", true}, {"since", -1}}, "running  the line `?` is inspecting, since \n"},
      {{{"line", "L"}, {"running", false}, {"stopped", 1772348700}},
       "running  no: stopped from the desk since 2026-03-01 07:05 UTC; `velmor start line7` "
       "runs it again\n"},
      {{{"line", "L"}, {"running", false}, {"idle", "nothing is live yet"}},
       "running  no: nothing is live yet\n"},
      {{{"line", "L"}, {"running", false}, {"last_exit", 1}, {"log", "one\r\ntwo\n"}},
       "running  no: not running\n         it last stopped with exit 1; the end of its log:\n"
       "         one\n         two\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    // The zero is a placeholder, since `Result<int>` is filled in by the helper.
    Result<int> code = 0;
    const std::string out = status(
        {"line7"},
        {{agent_verb_reply(0, std::string(kAgentSlots) + "running  yes: this computer runs it\n")},
         {agent_line_reply(c.line)}},
        code);
    ASSERT_TRUE(code.ok()) << code.error().text();
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(out, kAgentSlots + c.said);
  }
  // After the loop `agent_` is the one from the last case, so these are the two requests of a
  // single run.
  const std::vector<std::string> requests = agent_->requests();
  ASSERT_EQ(requests.size(), 2u);
  // The agent is sent the word `line`; the name `line7` is the desk's own for the machine and
  // stays on the desk.
  EXPECT_NE(requests[0].find(R"("argv":["status","line"])"), std::string::npos) << requests[0];
  EXPECT_TRUE(requests[1].starts_with("GET /line ")) << requests[1];
}

TEST_F(StatusOfAMachine, JsonTakesTheAgentsObjectAndItsLine) {
  // This object says the line is running and the line answer below says it is not. The line answer
  // has to win.
  const json agent_status = {
      {"live", "a"},
      {"previous", nullptr},
      {"waiting", nullptr},
      {"slots", {{"a", {{"pipeline", "sha256:00"}, {"engine", "1.0"}}}, {"b", nullptr}}},
      {"running", true}};
  // `log` is in this answer but not in the expected object, so the JSON form drops it, while
  // `last_exit` and `build` are carried over.
  const json line = {{"line", "L"},    {"running", false}, {"idle", "stopped"},
                     {"last_exit", 2}, {"log", "x"},       {"build", {{"version", "9"}}}};
  Result<int> code = 0;
  const std::string out =
      status({"line7", "--json"},
             {{agent_verb_reply(0, agent_status.dump() + "\n")}, {agent_line_reply(line)}}, code);
  ASSERT_TRUE(code.ok()) << code.error().text();
  EXPECT_EQ(*code, 0);
  // Slot a arrives with two fields and leaves with five: what the agent left out is filled with
  // null, as are the line's missing `since` and `stopped`. Empty slot b stays null and is not
  // filled out.
  const json expected = {{"live", "a"},
                         {"previous", nullptr},
                         {"waiting", nullptr},
                         {"slots",
                          {{"a",
                            {{"pipeline", "sha256:00"},
                             {"engine", "1.0"},
                             {"name", nullptr},
                             {"signed_by", nullptr},
                             {"since", nullptr}}},
                           {"b", nullptr}}},
                         {"line", "L"},
                         {"running", false},
                         {"since", nullptr},
                         {"stopped", nullptr},
                         {"idle", "stopped"},
                         {"last_exit", 2},
                         {"build", {{"version", "9"}}}};
  // nlohmann's default object sorts its keys, so the order in which `expected` is written above
  // does not matter to this text comparison.
  EXPECT_EQ(out, expected.dump() + "\n");
  EXPECT_NE(agent_->requests()[0].find(R"("argv":["status","line","--json"])"), std::string::npos);
}

TEST_F(StatusOfAMachine, JsonFromAnOlderAgentOrARefusal) {
  Result<int> code = 0;
  // One answer is enough, because status text in place of JSON ends the command before it asks for
  // the line.
  status({"line7", "--json"}, {{agent_verb_reply(0, kAgentSlots)}}, code);
  ASSERT_FALSE(code.ok());
  EXPECT_EQ(code.error().text(),
            "the agent on `line7` answered `status --json` in text: it is from before status had a "
            "JSON form. Install this version there: velmor target install line7 " +
                agent_->host() + " --user <account>");

  // The helper captures standard output alone, so standard error is captured around it.
  testing::internal::CaptureStderr();
  const std::string out =
      status({"line7", "--json"}, {{agent_verb_reply(300, "", "error: no\n")}}, code);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: no\n");
  EXPECT_EQ(out, "");
  ASSERT_TRUE(code.ok());
  // The agent's own exit code is not passed on: its 300 becomes 3. Its error text is relayed
  // unchanged, and the command still returns a code and not an error.
  EXPECT_EQ(*code, 3);
}

// A real agent on this computer runs the line the desk deployed; the desk's status shows the
// agent's slots and, in place of the agent's own line about this computer, the line it runs.
TEST(StatusOfALinePc, ShowsTheLineTheAgentRuns) {
  test::DeskAndLinePc pc;
  test::ScopedEnv env;
  // The blank in this name matters: the signature is later expected to name the desk `desk_1`.
  env.set("HOSTNAME", "desk 1");
  env.unset("COMPUTERNAME");
  // `write_pipeline` returns the path of the pipeline file, and the kit is the folder around it.
  const fs::path kit = pc.desk().write_pipeline(test::kCameraInspection, "screw-kit").parent_path();
  // The line really runs the inspection here, so the part has to be a readable picture: 4 by 4
  // grey pixels of 8 bits, hence 16 bytes.
  test::write_png(kit / "part.png", 4, 4, PNG_COLOR_TYPE_GRAY, 8,
                  std::vector<std::uint8_t>(16, 128));
  const Result<Desk> desk = load_or_create_desk(pc.desk().path());
  ASSERT_TRUE(desk.ok()) << desk.error().text();
  // This has to come before the deploy: a line with a list of trusted desks refuses a switch-over
  // to a slot that none of them signed.
  ASSERT_TRUE(trust_desk(pc.line(), desk->name, desk->public_key).ok());
  const test::ProgramOutput deployed = run_program({"deploy", kit.string(), pc.name()});
  ASSERT_EQ(deployed.exit_code, 0) << deployed.err;

  test::ProgramOutput run;
  // The line needs time to start after the deploy, so status is asked again every 200 milliseconds
  // for up to 20 seconds. If time runs out the loop just ends, and the comparison below fails with
  // the last output.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    run = run_program({"status", pc.name()});
  } while (run.out.find("is inspecting") == std::string::npos &&
           std::chrono::steady_clock::now() < until);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const Lockfile lock = lockfile_load(slot_dir(pc.line(), Slot::a) / kLockFileName).value();
  EXPECT_EQ(run.out, "a  live  pipeline " + lock.pipeline_hash.substr(7, 12) + "  engine " +
                         lock.engine.version + "\nb        (empty)\nrunning  the line `" +
                         pc.line().filename().string() + "` is inspecting, since " +
                         utc_date_text(static_cast<std::int64_t>(now_unix_seconds())) + "\n");

  const test::ProgramOutput as_json = run_program({"status", pc.name(), "--json"});
  ASSERT_EQ(as_json.exit_code, 0) << as_json.err;
  const json status = json::parse(as_json.out);
  EXPECT_EQ(status["running"], true);
  // The line is known by the name of its folder on the line PC, not by the name the desk gave the
  // machine.
  EXPECT_EQ(status["line"], pc.line().filename().string());
  EXPECT_EQ(status["slots"]["a"]["signed_by"], "desk_1");
  // No `--name` was given to the deploy, so the slot bears the name of the kit's folder.
  EXPECT_EQ(status["slots"]["a"]["name"], "screw-kit");
  EXPECT_TRUE(status["build"].is_object());
}

}  // namespace
}  // namespace velmor::cli
