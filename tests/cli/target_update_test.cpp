// `velmor target update`: its options and sign-in fallbacks, the commands it runs on a Windows
// and a Linux line PC (scripted machines with an agent that plays its part), the old agent put
// back when the new one fails, and the agent's line answer read as the update reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/base64.hpp"
#include "base/build_info.hpp"
#include "cli/target/agent_control.hpp"
#include "cli/target/target_update.hpp"
#include "cli/target/update_steps.hpp"
#include "deploy/canned_agent.hpp"
#include "deploy/elevated_commands.hpp"
#include "deploy/remote_checks.hpp"
#include "deploy/scripted_machine.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

using test::ScriptedMachine;

// The two builds share version and protocol and differ only in commit and build time, so an update
// that compared versions alone could not tell them apart.
const BuildInfo kOld{.version = "0.1.0",
                     .commit = "aaaa111",
                     .dirty = false,
                     .built = "2026-01-01T00:00:00Z",
                     .protocol = 1};
const BuildInfo kNew{.version = "0.1.0",
                     .commit = "bbbb222",
                     .dirty = false,
                     .built = "2026-02-01T00:00:00Z",
                     .protocol = 1};

// The scripted machine is given these as whole command lines, so quotes and spaces have to match
// what the update sends.
constexpr std::string_view kWinReport =
    "\"C:\\ProgramData\\Velmor\\bin\\velmor.exe\" --version --json";
constexpr std::string_view kWinSave =
    "cmd /c move /Y \"C:\\ProgramData\\Velmor\\bin\\velmor.exe\" "
    "\"C:\\ProgramData\\Velmor\\bin\\velmor-old.exe\"";
// The save with its two paths swapped. /Y lets the move replace the new program that stands in the
// way.
constexpr std::string_view kWinPutBack =
    "cmd /c move /Y \"C:\\ProgramData\\Velmor\\bin\\velmor-old.exe\" "
    "\"C:\\ProgramData\\Velmor\\bin\\velmor.exe\"";

// An agent that answers as a test sets it up, and notes what it was asked.
class PlayedAgent final : public AgentControl {
 public:
  // Three states: running, not running, and no value when the agent's answer does not say.
  std::optional<bool> running = true;
  // When set, the matching call is still noted in `asked` but returns an error with this text.
  std::optional<std::string> stop_failure;
  std::optional<std::string> start_failure;
  // Hello answers in turn, the last one staying.
  std::vector<AgentBuildAnswer> hellos = {{.answered = true, .build = kNew}};
  // One word for each call in the order they came, so a test can check the order as well as the
  // number.
  std::vector<std::string> asked;

  std::optional<bool> line_running() override {
    asked.emplace_back("line");
    return running;
  }
  Status stop_line() override {
    asked.emplace_back("stop");
    if (stop_failure) return Error(*stop_failure);
    return ok();
  }
  Status start_line() override {
    asked.emplace_back("start");
    if (start_failure) return Error(*start_failure);
    return ok();
  }
  AgentBuildAnswer agent_build() override {
    asked.emplace_back("hello");
    // The index stops at the last entry: with two answers, the calls get the first, the second,
    // the second and so on. `hellos` must not be empty, or size() - 1 would wrap around and the
    // index run past the end.
    const AgentBuildAnswer answer = hellos[std::min(next_, hellos.size() - 1)];
    ++next_;
    return answer;
  }

 private:
  std::size_t next_ = 0;
};

// A Windows line PC whose agent service stops (unless told) and starts, and whose copy reports
// `reported`. Answers a test gave before come first.
void script_windows(ScriptedMachine& machine, const BuildInfo& reported, bool stops = true) {
  // The service's state is scripted twice: RUNNING for the check before the stop, then what is
  // seen after it. With `stops` false the second is RUNNING too, so the update finds a service
  // that will not go down.
  machine.answer("cmd /c echo %OS% %PROCESSOR_ARCHITECTURE%", 0, "Windows_NT AMD64\r\n")
      .answer("net session", 0)
      .answer("sc.exe query VelmorAgent", 0, "STATE : 4 RUNNING")
      .answer("sc.exe query VelmorAgent", 0, stops ? "STATE : 1 STOPPED" : "STATE : 4 RUNNING")
      .answer("sc.exe stop VelmorAgent", 0)
      .answer("sc.exe start VelmorAgent", 0)
      .answer(std::string(kWinSave), 0)
      .answer(std::string(kWinPutBack), 0)
      .answer(std::string(kWinReport), 0, build_info_to_json(reported) + "\r\n")
      .otherwise(0);
}

// The steps are kept beside the outcome because a failed update returns only an error, which does
// not say which steps were begun.
struct Updated {
  Result<UpdateDone> outcome;
  std::vector<std::string> steps;
};

Updated update(RemoteMachine& machine, AgentControl& agent,
               const std::optional<SecretText>& password = std::nullopt) {
  // The result has to hold something before the run, and this text would show if it were never
  // replaced.
  Updated updated{.outcome = Error("not run"), .steps = {}};
  // The time limit of zero and the empty pause keep the tests from really waiting. The 7 seconds
  // are separate and appear only in messages, as "within 7 s".
  UpdateRun run{
      .machine = machine,
      .agent = agent,
      .sudo_password = password,
      .program_for = [](const TargetSystem&) -> Result<std::string> { return "new program"; },
      .timing =
          WaitTiming{.limit = std::chrono::milliseconds(0), .poll = std::chrono::milliseconds(1)},
      .wait_seconds = 7,
      .service_pause = [](std::chrono::milliseconds) {},
      .on_step = [&](std::string_view id) { updated.steps.emplace_back(id); },
  };
  updated.outcome = update_signed_in(run);
  return updated;
}

// The script a PowerShell -EncodedCommand line carries, read back as ASCII.
std::string encoded_script(std::string_view command) {
  const std::string_view prefix = "powershell -NoProfile -NonInteractive -EncodedCommand ";
  // Another command gives an empty string, so a caller can test for an encoded script by comparing
  // with "".
  if (!command.starts_with(prefix)) return {};
  // PowerShell takes its encoded script as base64 over UTF-16 with the low byte first.
  const Result<std::vector<std::uint8_t>> bytes = base64_decode(command.substr(prefix.size()));
  std::string script;
  // Two bytes make one character: 0x47 0x00 gives 'G'. Checking `ok` in the condition means bytes
  // that did not decode are never touched, and `i + 1` keeps an odd last byte from being read as
  // half a pair.
  for (std::size_t i = 0; bytes.ok() && i + 1 < bytes->size(); i += 2) {
    script.push_back(static_cast<char>((*bytes)[i] | ((*bytes)[i + 1] << 8U)));
  }
  return script;
}

TEST(TargetUpdateOptions, UsageErrorsAndValues) {
  struct Case {
    std::vector<std::string> words;
    std::string error;  // the usage message's first line; empty when the words are taken
  };
  // Limits again: 65536 is one above the highest port, and 18446744073709551616 is 2^64, which
  // must be refused and not wrap round to 0. The last case shows that a plus sign and a wait of 0
  // are accepted.
  const std::vector<Case> cases = {
      {{},
       "target update needs <target>, a paired machine. For example: velmor target update "
       "line7 --user admin"},
      {{"line7", "--port", "65536"}, "--port is the SSH port, a number, not '65536'"},
      {{"line7", "--port", "-1"}, "--port is the SSH port, a number, not '-1'"},
      {{"line7", "--port"}, "--port is the SSH port, a number, not ''"},
      {{"line7", "--wait", "soon"}, "--wait is seconds to wait for the new agent, not 'soon'"},
      {{"line7", "--wait", "18446744073709551616"},
       "--wait is seconds to wait for the new agent, not '18446744073709551616'"},
      {{"line7", "--force"}, "unknown option '--force'"},
      {{"line7", "line8"}, "unexpected argument 'line8'"},
      {{"line7", "--port", "+22", "--wait", "0", "--json", "--password-stdin"}, ""},
  };
  for (const Case& c : cases) {
    const Result<UpdateOptions> read = read_update_options(c.words);
    // The expected values are those of the one accepted case, so another accepted case would need
    // the same port and wait or checks of its own.
    if (c.error.empty()) {
      ASSERT_TRUE(read.ok()) << read.error().text();
      EXPECT_EQ(read->ssh_port, 22);
      EXPECT_EQ(read->wait_seconds, 0U);
      EXPECT_TRUE(read->json && read->password_from_stdin);
      continue;
    }
    ASSERT_FALSE(read.ok()) << c.error;
    EXPECT_EQ(read.error().kind(), ErrorKind::Usage);
    const std::string text = read.error().text();
    // The usage text follows the message, so only the part before the first line break is
    // compared.
    EXPECT_EQ(text.substr(0, text.find('\n')), c.error);
  }
  // An option takes the next word as its value even when that word looks like an option: "--user"
  // becomes the file name and no account is set.
  const Result<UpdateOptions> trailing = read_update_options({"line7", "--binary", "--user"});
  ASSERT_TRUE(trailing.ok());
  EXPECT_FALSE(trailing->user);
  EXPECT_EQ(trailing->build_file, std::filesystem::path("--user"));
}

TEST(TargetUpdateOptions, AccountAndPortFallBackToTheRecordThenTheSession) {
  const test::TempFolder folder("update-home");
  test::ScopedEnv env;
  env.set("VELMOR_HOME", folder.path().string());
  folder.write("targets.toml", "line7 = '" + (folder / "line7").string() + "'\nline8 = '" +
                                   (folder / "line8").string() + "'\n");
  // The first record lacks an SSH port and the second has one, which separates the default of 22
  // from a recorded 2222.
  folder.write("line7/agent.toml", "account = 'admin'\nhost = '10.0.0.7:7374'\n");
  folder.write("line8/agent.toml", "account = 'op'\nssh_port = 2222\n");

  UpdateOptions options;
  options.target = "line7";
  Result<UpdateSignIn> sign_in = update_sign_in(options);
  ASSERT_TRUE(sign_in.ok());
  EXPECT_EQ(sign_in->user, "admin");
  EXPECT_EQ(sign_in->ssh_port, 22);  // an account without ssh_port

  options.target = "line8";
  sign_in = update_sign_in(options);
  EXPECT_EQ(sign_in->user, "op");
  EXPECT_EQ(sign_in->ssh_port, 2222);
  // What the command line gives wins over the record, also when it is the default port: 22 here
  // replaces the recorded 2222.
  options.user = "root";
  options.ssh_port = 22;
  sign_in = update_sign_in(options);
  EXPECT_EQ(sign_in->user, "root");
  EXPECT_EQ(sign_in->ssh_port, 22);

  // Starts from fresh options, since the account and port set above would hide the fallback.
  // `line9` is in no record, so only the session is left to name an account.
  options = UpdateOptions();
  options.target = "line9";
  // An empty USERNAME counts as none, so USER is used instead.
  env.set("USERNAME", "");
  env.set("USER", "desk-user");
  sign_in = update_sign_in(options);
  EXPECT_EQ(sign_in->user, "desk-user");
  EXPECT_EQ(sign_in->ssh_port, 22);
  // With no option, record or session name there is no account to sign in with, which is an error
  // of usage.
  env.unset("USER");
  env.unset("USERNAME");
  sign_in = update_sign_in(options);
  ASSERT_FALSE(sign_in.ok());
  EXPECT_EQ(sign_in.error().kind(), ErrorKind::Usage);
}

// The full run on Windows. The other Windows tests change one thing about it, so a deliberate
// change to the order of commands is best read here first.
TEST(TargetUpdateWindows, ReplacesTheAgentAndStartsTheLineAgain) {
  ScriptedMachine machine;
  script_windows(machine, kNew);
  PlayedAgent agent;
  const Updated updated = update(machine, agent);
  ASSERT_TRUE(updated.outcome.ok()) << updated.outcome.error().text();
  EXPECT_TRUE(updated.outcome->windows);
  EXPECT_EQ(updated.outcome->build.commit, kNew.commit);
  EXPECT_EQ(updated.outcome->was_running, true);
  EXPECT_TRUE(updated.outcome->line_restarted);
  EXPECT_EQ(updated.steps, (std::vector<std::string>{"detect", "stop_line", "stop", "copy", "start",
                                                     "wait", "start_line"}));
  // The line is stopped through the agent while the old one still runs, and started again only
  // after the hello has shown the new build.
  EXPECT_EQ(agent.asked, (std::vector<std::string>{"line", "stop", "hello", "start"}));

  std::vector<std::string> commands = machine.transcript();
  // Checked as an ASSERT because the lines below index into the list.
  ASSERT_EQ(commands.size(), 11U);
  // Ends processes that outlived the service and would keep the program file in use. The
  // comparison of paths leaves a velmor started from another folder alone.
  EXPECT_EQ(encoded_script(commands[6]),
            "Get-Process velmor -ErrorAction SilentlyContinue | Where-Object { $_.Path -eq "
            "'C:\\ProgramData\\Velmor\\bin\\velmor.exe' } | Stop-Process -Force -ErrorAction "
            "SilentlyContinue");
  // Its text was compared above in readable form, so the encoded line is replaced by a short word.
  commands[6] = "(leftovers)";
  // The order protects the old agent: it is moved aside only once the service has stopped, and the
  // new copy has to report its build before the service is started with it.
  EXPECT_EQ(commands, (std::vector<std::string>{
                          "uname -sm", "cmd /c echo %OS% %PROCESSOR_ARCHITECTURE%", "net session",
                          "sc.exe query VelmorAgent", "sc.exe stop VelmorAgent",
                          "sc.exe query VelmorAgent", "(leftovers)", std::string(kWinSave),
                          "upload /C:/ProgramData/Velmor/bin/velmor.exe", std::string(kWinReport),
                          "sc.exe start VelmorAgent"}));
  EXPECT_EQ(machine.uploaded("/C:/ProgramData/Velmor/bin/velmor.exe"), "new program");
  // Nothing but an upload may carry input here, as no password is needed on Windows.
  for (const ScriptedMachine::Call& call : machine.calls())
    EXPECT_FALSE(call.input && !call.upload);
}

TEST(TargetUpdateWindows, AnAgentThatKeepsItsOldBuildIsPutBack) {
  ScriptedMachine machine;
  script_windows(machine, kNew);
  PlayedAgent agent;
  // The agent answers throughout but with the old build. That fails the wait for the new one, and
  // the same answer then proves that the put-back worked.
  agent.hellos = {{.answered = true, .build = kOld}};
  const Updated updated = update(machine, agent);
  ASSERT_FALSE(updated.outcome.ok());
  EXPECT_EQ(
      updated.outcome.error().text(),
      "the new agent did not answer as bbbb222, 2026-02-01 within 7 s, so the agent before it "
      "was put back and answers again; the machine runs what it ran before. The line is "
      "running again.");
  EXPECT_EQ(updated.steps.back(), "rollback");
  const std::vector<std::string> commands = machine.transcript();
  // Eleven commands as in a good run up to the first start, then five for the put-back: stop,
  // query, leftovers, move back, start.
  ASSERT_EQ(commands.size(), 16U);
  EXPECT_EQ(commands[10], "sc.exe start VelmorAgent");
  EXPECT_EQ(commands[11], "sc.exe stop VelmorAgent");
  // The leftovers are ended a second time, because the new program has to release its file before
  // the old one can replace it.
  EXPECT_NE(encoded_script(commands[13]), "");
  EXPECT_EQ(std::vector<std::string>(commands.end() - 2, commands.end()),
            (std::vector<std::string>{std::string(kWinPutBack), "sc.exe start VelmorAgent"}));
  EXPECT_EQ(agent.asked.back(), "start");
}

// The update runs as the line PC's administrator, its put-back too: nothing it sends may open
// what the agent's service keeps for itself, and its run of the program is one known not to.
TEST(TargetUpdateWindows, NothingItRunsElevatedOpensWhatTheServiceKeepsForItself) {
  for (const bool put_back : {false, true}) {
    SCOPED_TRACE(put_back);
    ScriptedMachine machine;
    script_windows(machine, kNew);
    PlayedAgent agent;
    if (put_back) agent.hellos = {{.answered = true, .build = kOld}};
    EXPECT_EQ(update(machine, agent).outcome.ok(), !put_back);
    // Both runs have to give the same single entry, so putting the old agent back may not run the
    // program once more.
    const std::vector<std::string> runs = test::check_elevated_commands(
        put_back ? "update's put-back" : "update", machine.commands());
    EXPECT_EQ(runs, std::vector<std::string>{"--version --json"});
  }
}

TEST(TargetUpdateWindows, FailuresBeforeAnythingIsReplaced) {
  struct Case {
    std::string name;
    std::function<void(ScriptedMachine&, PlayedAgent&)> arrange;
    // Changes the machine, the agent or both before the usual script is added.
    std::string error;
    std::vector<std::string> asked;  // what the agent was asked
    bool stops = true;               // the service stops when asked
  };
  const std::vector<Case> cases = {
      {"no service",
       [](ScriptedMachine& m, PlayedAgent&) { m.answer("sc.exe query VelmorAgent", 1060); },
       "no Velmor agent is installed as a service on this machine, so there is nothing to "
       "update. Install it: velmor target install <name> <host> --user <account>",
       {}},
      {"not an administrator",
       [](ScriptedMachine& m, PlayedAgent&) { m.answer("net session", 2); },
       "this account is not an administrator on the machine, and replacing the agent's service "
       "binary needs one. Update with an administrator's account (`--user`).",
       {}},
      {"line stops, agent silent",
       [](ScriptedMachine&, PlayedAgent& a) {
         // The line's stop fails and the hello that follows gets no answer, which is told apart
         // from an agent that answers but refuses. The single default answer stays for every later
         // hello.
         a.stop_failure = "connection refused";
         a.hellos = {{}};
       },
       "Velmor on the machine stopped answering when it was asked to stop the line, so nothing "
       "was changed on the machine. Its service starts it again; when the machine's row answers, "
       "run the update again.",
       {"line", "stop", "hello"}},
      {"line will not stop",
       [](ScriptedMachine&, PlayedAgent& a) { a.stop_failure = "the line is busy"; },
       "the line would not stop, so nothing was changed on the machine: the line is busy",
       {"line", "stop", "hello"}},
      {"service will not stop",
       [](ScriptedMachine&, PlayedAgent&) {},
       "the agent on the machine did not stop within 15 s, so it could not be replaced. Nothing "
       "was replaced; the line runs again",
       {"line", "stop", "start"},
       false},
      {"saving fails, agent answers again",
       [](ScriptedMachine& m, PlayedAgent&) {
         // The service is already stopped when this move fails, so the update has to start it
         // again, though there is no file to put back.
         m.answer(std::string(kWinSave), 1, "Access is denied.");
       },
       "keeping the old agent as velmor-old.exe failed (exit 1): Access is denied.\n  the command "
       "was: " +
           std::string(kWinSave) +
           ". Nothing was replaced, and the agent was started again "
           "as it was; the line runs again",
       {"line", "stop", "hello", "start"}},
      {"saving fails, agent silent",
       [](ScriptedMachine& m, PlayedAgent& a) {
         m.answer(std::string(kWinSave), 1, "Access is denied.");
         // With the agent silent after the restart there is nobody to ask for the line, so `asked`
         // ends at the hello and the message does not claim that the line runs.
         a.hellos = {{}};
       },
       "keeping the old agent as velmor-old.exe failed (exit 1): Access is denied.\n  the command "
       "was: " +
           std::string(kWinSave) +
           ". Nothing was replaced, and the agent did not answer "
           "after it was started again",
       {"line", "stop", "hello"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedMachine machine;
    PlayedAgent agent;
    // The case comes before the usual script because the answer given first is used first. The
    // other way round, the good answers would hide the failure.
    c.arrange(machine, agent);
    script_windows(machine, kNew, c.stops);
    const Updated updated = update(machine, agent);
    ASSERT_FALSE(updated.outcome.ok());
    EXPECT_EQ(updated.outcome.error().text(), c.error);
    // Shows how far the update went: a missing service or missing rights end it before the agent
    // is asked at all.
    EXPECT_EQ(agent.asked, c.asked);
    // In each of these cases the program in place must be left as it was, so no upload may have
    // happened.
    EXPECT_FALSE(machine.uploaded("/C:/ProgramData/Velmor/bin/velmor.exe"));
  }
}

// From the moment the old program is moved aside, a failure has to bring it back. The cases fail
// at the upload, the build report, the start and the wait.
TEST(TargetUpdateWindows, FailuresAfterTheCopyPutTheOldAgentBack) {
  struct Case {
    std::string name;
    std::function<void(ScriptedMachine&, PlayedAgent&)> arrange;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"copy does not say its build",
       [](ScriptedMachine& m, PlayedAgent& a) {
         m.answer(std::string(kWinReport), 1, "", "not a valid Win32 application\r\n");
         // The line was not running, so the message must not say that it runs again.
         a.running = false;
       },
       "the copy did not say which build it is (exit 1: not a valid Win32 application), so the "
       "agent before it was put back and answers again; the machine runs what it ran before."},
      {"line does not start after putting back",
       [](ScriptedMachine& m, PlayedAgent& a) {
         // The old program has already been moved away when the upload fails, so this counts as a
         // failure after the copy although nothing new arrived.
         m.fail_upload("/C:/ProgramData/Velmor/bin/velmor.exe", Error("no space left"));
         a.start_failure = "no inspection is live";
       },
       "copying the new agent to the machine: no space left, so the agent before it was put "
       "back and answers again; the machine runs what it ran before. The line did not start "
       "again: start it with `velmor start <target>`."},
      {"putting back fails too",
       [](ScriptedMachine& m, PlayedAgent& a) {
         // Two answers, one for the start of the new agent and one for the start after the
         // put-back. With a single one the put-back would succeed.
         for (int i = 0; i < 2; ++i) {
           m.answer("sc.exe start VelmorAgent", 1056,
                    "An instance of the service is already running.");
         }
         // With the line's state unknown, the message says nothing about the line.
         a.running = std::nullopt;
       },
       "starting the agent failed (exit 1056): An instance of the service is already running.\n"
       "  the command was: sc.exe start VelmorAgent, and putting the agent before it back failed "
       "too: starting the agent failed (exit 1056): An instance of the service is already "
       "running.\n  the command was: sc.exe start VelmorAgent. The machine may have no agent "
       "running: sign in there and start the `VelmorAgent` service."},
      {"old agent silent after putting back",
       [](ScriptedMachine&, PlayedAgent& a) {
         // The first hello shows the old build, which ends the wait for the new one; each hello
         // after it is silence, so the put-back cannot be confirmed.
         a.hellos = {{.answered = true, .build = kOld}, {}};
       },
       "the new agent did not answer as bbbb222, 2026-02-01 within 7 s, and putting the agent "
       "before "
       "it back failed too: the agent before it was put back and started, and has not answered "
       "within 7 s. The machine may have no agent running: sign in there and start the "
       "`VelmorAgent` service."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedMachine machine;
    PlayedAgent agent;
    c.arrange(machine, agent);
    script_windows(machine, kNew);
    const Updated updated = update(machine, agent);
    ASSERT_FALSE(updated.outcome.ok());
    EXPECT_EQ(updated.outcome.error().text(), c.error);
    EXPECT_EQ(updated.steps.back(), "rollback");
    // The move back must have been sent in all cases, also where the put-back as a whole is
    // reported as failed.
    const std::vector<std::string> commands = machine.commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), kWinPutBack), commands.end());
  }
}

// A Linux line PC signed in as an account whose sudo takes the password; root when `root`.
void script_linux(ScriptedMachine& machine, bool root, const BuildInfo& reported) {
  // The user id decides which way is taken: 0 runs commands as they are, while 1000 leads to sudo,
  // which refuses without a password. The folder name from mktemp is fixed so that the commands
  // using it can be written out in the tests.
  machine.answer("uname -sm", 0, "Linux x86_64\n")
      .answer("id -u", 0, root ? "0\n" : "1000\n")
      .answer("sudo -n true", 1, "", "sudo: a password is required\n")
      .answer("systemctl cat velmor-agent", 0, "[Unit]\n")
      .answer("mktemp -d /tmp/velmor-update.XXXXXXXXXX", 0, "/tmp/velmor-update.Ab3dE6gH9j\n")
      .answer("/opt/velmor/velmor --version --json", 0, build_info_to_json(reported) + "\n")
      .otherwise(0);
}

TEST(TargetUpdateLinux, RootRunsThePrivilegedCommandsBareThroughAPrivateFolder) {
  ScriptedMachine machine;
  script_linux(machine, true, kNew);
  PlayedAgent agent;
  agent.running = std::nullopt;  // the line's answer had no `running`
  const Updated updated = update(machine, agent);
  ASSERT_TRUE(updated.outcome.ok()) << updated.outcome.error().text();
  EXPECT_FALSE(updated.outcome->windows);
  // An unknown state is passed on as unknown and not as false. The line is then neither stopped
  // nor started, so the agent is asked just for its state and its build.
  EXPECT_EQ(updated.outcome->was_running, std::nullopt);
  EXPECT_FALSE(updated.outcome->line_restarted);
  EXPECT_EQ(agent.asked, (std::vector<std::string>{"line", "hello"}));
  // The upload lands in a fresh folder and `install` then sets the mode and puts it in place. The
  // old agent is copied, not moved as on Windows, and the folder is removed before the new program
  // is run.
  EXPECT_EQ(
      machine.transcript(),
      (std::vector<std::string>{
          "uname -sm", "id -u", "systemctl cat velmor-agent", "systemctl stop velmor-agent",
          "cp -p /opt/velmor/velmor /opt/velmor/velmor-old",
          "mktemp -d /tmp/velmor-update.XXXXXXXXXX", "upload /tmp/velmor-update.Ab3dE6gH9j/velmor",
          "install -m 0755 /tmp/velmor-update.Ab3dE6gH9j/velmor /opt/velmor/velmor",
          "rm -rf /tmp/velmor-update.Ab3dE6gH9j", "/opt/velmor/velmor --version --json",
          "systemctl start velmor-agent"}));
  for (const ScriptedMachine::Call& call : machine.calls()) {
    if (!call.upload) {
      EXPECT_FALSE(call.input) << call.text;
    }
  }
}

TEST(TargetUpdateLinux, SudoGetsThePasswordAndTheFolderGoesWhenTheCopyFails) {
  ScriptedMachine machine;
  // The answer has to include the sudo prefix, since the machine sees the whole command line. It
  // is given before the usual script, whose fallback would otherwise let the install succeed.
  machine.answer(
      "sudo -k -S -p '' install -m 0755 /tmp/velmor-update.Ab3dE6gH9j/velmor "
      "/opt/velmor/velmor",
      1, "", "install: cannot create regular file: Text file busy\n");
  script_linux(machine, false, kNew);
  PlayedAgent agent;
  const std::optional<SecretText> password(SecretText("Line-PC pass 7"));
  const Updated updated = update(machine, agent, password);
  ASSERT_FALSE(updated.outcome.ok());
  EXPECT_EQ(updated.outcome.error().text(),
            "putting the new agent in place failed (exit 1): install: cannot create regular "
            "file: Text file busy\n  the command was: sudo -k -S -p '' install -m 0755 "
            "/tmp/velmor-update.Ab3dE6gH9j/velmor /opt/velmor/velmor, so the agent before it "
            "was put back and answers again; the machine runs what it ran before. The line is "
            "running again.");
  std::vector<std::string> privileged;
  for (const ScriptedMachine::Call& call : machine.calls()) {
    // Splits the calls in two: those without sudo may carry no input unless they upload, so the
    // password cannot reach a command that does not ask for it.
    if (call.upload || !call.text.starts_with("sudo -k")) {
      EXPECT_FALSE(call.input && !call.upload) << call.text;
      continue;
    }
    // With -S sudo reads the password from its input up to the line break. With -k it ignores an
    // earlier sign-in, so each privileged command needs the password again.
    EXPECT_EQ(call.input, "Line-PC pass 7\n") << call.text;
    privileged.push_back(call.text.substr(std::string_view("sudo -k -S -p '' ").size()));
  }
  // `true` only tries the password, before anything is stopped. After the failed install come the
  // three commands of the put-back, where `install` copies the saved program and leaves velmor-old
  // in place.
  EXPECT_EQ(privileged,
            (std::vector<std::string>{"true", "systemctl stop velmor-agent",
                                      "cp -p /opt/velmor/velmor /opt/velmor/velmor-old",
                                      "install -m 0755 /tmp/velmor-update.Ab3dE6gH9j/velmor "
                                      "/opt/velmor/velmor",
                                      "systemctl stop velmor-agent",
                                      "install -m 0755 /opt/velmor/velmor-old /opt/velmor/velmor",
                                      "systemctl start velmor-agent"}));
  const std::vector<std::string> commands = machine.commands();
  // Looked for without sudo: the account made the folder itself and can remove it. It has to go
  // even though the install before it failed.
  EXPECT_NE(std::find(commands.begin(), commands.end(), "rm -rf /tmp/velmor-update.Ab3dE6gH9j"),
            commands.end());
}

// Only a real JSON boolean counts. A missing value or the text "yes" must not turn into false,
// because the update would then report a line as not running without knowing it.
TEST(TargetUpdateAgent, ALineAnswerWithoutRunningIsUndetermined) {
  const std::vector<std::pair<std::string, std::optional<bool>>> answers = {
      {R"({"line":"line","running":true})", true},
      {R"({"line":"line","running":false})", false},
      {R"({"line":"line"})", std::nullopt},
      {R"({"line":"line","running":"yes"})", std::nullopt},
  };
  for (const auto& [body, running] : answers) {
    // Each pass gets an agent of its own with a single answer, so one case cannot use up the
    // answer of another.
    test::CannedAgent canned({{test::http_answer(200, body)}});
    RecordAgentControl agent(canned.paired());
    EXPECT_EQ(agent.line_running(), running) << body;
  }
}

}  // namespace
}  // namespace velmor::cli
