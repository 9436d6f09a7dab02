// `velmor target install` and `velmor target pair --user`: their words and refusals, and the
// whole road over the SSH rig as root: the program installed as the agent, started, waited for and
// paired with, its progress told as JSON events; a second install upgrades; pairing over SSH finds
// the agent's service and pairs again; a wrong password and a machine without the agent stop with
// the done event before the error.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/deploy/camera_inspection.hpp"
#include "cli/run_program.hpp"
#include "cli/target/pair_over_ssh.hpp"
#include "cli/target/target_install.hpp"
#include "deploy/elevated_commands.hpp"
#include "deploy/scripted_machine.hpp"
#include "deploy/ssh_rig.hpp"
#include "support/peer_process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ProgramOutput;
using test::run_program;
using test::run_program_with_input;
using test::SshDesk;
using test::SshRig;

// Each line of standard output as JSON; a line that is not JSON fails the test.
std::vector<json> events_of(const std::string& out) {
  std::vector<json> events;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    // Without another line feed `end` is npos, and `end - start` still reaches past the text;
    // substr cuts it to what is left, so a last line without its line feed is read too.
    const std::string line = out.substr(start, end - start);
    // The `false` turns exceptions off: a bad line comes back as a discarded value, is reported
    // with its text, and is still pushed, so the count of events stays the count of lines.
    json event = json::parse(line, nullptr, false);
    EXPECT_FALSE(event.is_discarded()) << line;
    events.push_back(std::move(event));
    // npos + 1 wraps to 0, so without this break the walk would start over from the first line.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return events;
}

// The step ids the events announced, in order.
std::vector<std::string> steps_of(const std::vector<json>& events) {
  std::vector<std::string> steps;
  for (const json& event : events) {
    // The defaults let events without these keys pass by, such as the plan, whose `event` is not
    // "step".
    if (event.value("event", "") == "step") steps.push_back(event.value("step", ""));
  }
  return steps;
}

// Builds the plan event as the program prints it. The steps sit in an array, so their order counts
// when two plans are compared, while the order of keys inside an object does not.
json plan_of(const std::vector<std::pair<std::string, std::string>>& steps) {
  json listed = json::array();
  for (const auto& [id, what] : steps) listed.push_back({{"step", id}, {"what", what}});
  return {{"event", "plan"}, {"steps", listed}};
}

// Compared whole with the first event, so ids, wording and order all have to match. A plan is a
// promise of what may happen: `firewall` is listed here, yet the Linux install below never
// announces it as a step.
const json kInstallPlan = plan_of({{"connect", "Signing in over SSH"},
                                   {"detect", "Finding out what the computer runs"},
                                   {"copy", "Copying velmor there"},
                                   {"register", "Registering it to start with the computer"},
                                   {"firewall", "Opening its port in the firewall"},
                                   {"start", "Starting it"},
                                   {"wait", "Waiting for it to answer"},
                                   {"pair", "Pairing"}});

// The plan of `target pair --user`. Looking up the agent's service has no step of its own: a
// machine without the agent stops with `admin` as the last step announced.
const json kPairPlan = plan_of({{"connect", "Signing in over SSH"},
                                {"detect", "Finding out what the computer runs"},
                                {"admin", "Checking the account is an administrator"},
                                {"code", "Asking its agent to pair"},
                                {"pair", "Pairing"}});

TEST(TargetInstall, RefusesWordsBeforeAnythingIsReached) {
  const test::TempFolder desk("install-desk");
  test::ScopedEnv env;
  // The program started below inherits this home, so the check for targets.toml looks where a
  // recorded target would land.
  env.set("VELMOR_HOME", desk.path().string());
  struct Case {
    std::vector<std::string> words;  // after `target install`
    int exit_code;
    std::string message;  // how the error begins
  };
  const std::string needs =
      "target install needs <name> <host> --user <account>. For example: velmor target install "
      "line7 192.168.1.20 --user admin";
  // Exit code 64 is for words the command does not take, 3 for words that read well but fail
  // later: a name that cannot be an id, or a machine that does not answer.
  const std::vector<Case> cases{
      {{"line7", "192.168.1.20"},
       64,
       "target install needs --user, the account to sign in to the machine as"},
      {{"line7", "192.168.1.20", "extra", "--user", "admin"}, 64, needs},
      {{"line7", "--user", "admin"}, 64, needs},
      // --user last leaves it unset.
      {{"line7", "192.168.1.20", "--user"},
       64,
       "target install needs --user, the account to sign in to the machine as"},
      {{"line7", "192.168.1.20", "--user", "a", "--port", "70000"},
       64,
       "--port takes a number, not '70000'"},
      {{"line7", "192.168.1.20", "--user", "a", "--port", "abc"},
       64,
       "--port takes a number, not 'abc'"},
      {{"line7", "192.168.1.20", "--user", "a", "--agent-port"},
       64,
       "--agent-port takes a number, not ''"},
      {{"line7", "192.168.1.20", "--user", "a", "--force"}, 64, "unknown option '--force'"},
      // A value is taken whatever it looks like.
      {{"line7", "192.168.1.20", "--port", "--user"}, 64, "--port takes a number, not '--user'"},
      {{"2nd-line", "192.168.1.20", "--user", "a"}, 3, "`2nd-line` cannot be a node id."},
      // "+1" is port 1, where nothing answers SSH.
      {{"line7", "127.0.0.1", "--user", "a", "--port", "+1"},
       3,
       "connecting to 127.0.0.1:1 over SSH"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"target", "install"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const ProgramOutput run = run_program(args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.message << "\n" << run.err;
    // Only the beginning is compared, because the reason a connection fails follows the address
    // and is the system's to word.
    EXPECT_TRUE(run.err.starts_with("error: " + c.message)) << run.err;
    // A refusal of the words is followed by the usage; a failure with exit code 3 is not held to
    // that.
    if (c.exit_code == 64) {
      EXPECT_NE(run.err.find("velmor target install <name> <host>"), std::string::npos) << run.err;
    }
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(desk / "targets.toml")) << c.message;
  }
}

// Pairing a Windows machine: an administrator, the agent's service, then the code; each refusal
// stops before the pairing code is asked for.
TEST(PairOverSsh, OnWindowsChecksTheAdministratorAndTheServiceBeforeTheCode) {
  // The scripted answer is keyed by this text and the expected list repeats it, so the path and
  // the home have to match to the letter.
  const std::string ask_code =
      "C:\\ProgramData\\Velmor\\bin\\velmor.exe agent code --home C:\\ProgramData\\Velmor";
  struct Case {
    const char* name;
    int net_session;
    // 1060 is what sc.exe returns for a service that does not exist.
    int service_query;
    std::vector<std::string> commands;  // after the two of detect_os
    std::string failure;                // how the error begins; empty for a code
  };
  const std::vector<Case> cases{
      {"paired", 0, 0, {"net session", "sc.exe query VelmorAgent", ask_code}, ""},
      {"not an administrator",
       2,
       0,
       {"net session"},
       "this account is not an administrator on the machine, and pairing with its agent needs "
       "one. Pair with an administrator's account (`--user`)."},
      {"no agent",
       0,
       1060,
       {"net session", "sc.exe query VelmorAgent"},
       "no Velmor agent is installed as a service on this machine. Install it first: velmor "
       "target install <name> <host> --user <account>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScriptedMachine machine;
    // A Windows shell does not know uname, so the first probe fails with 127 and the second one
    // names the system. Both come first in each case, and `expected` starts with them.
    machine.answer("uname -sm", 127, "", "'uname' is not recognized\r\n")
        .answer("cmd /c echo %OS% %PROCESSOR_ARCHITECTURE%", 0, "Windows_NT AMD64\r\n")
        .answer("net session", c.net_session)
        .answer("sc.exe query VelmorAgent", c.service_query)
        .answer(ask_code, 0, "ABCD-EFGH\r\n");
    const Result<std::string> code = pairing_code_from(machine, StageEvents(false), std::nullopt);
    std::vector<std::string> expected{"uname -sm", "cmd /c echo %OS% %PROCESSOR_ARCHITECTURE%"};
    expected.insert(expected.end(), c.commands.begin(), c.commands.end());
    // The whole list is compared, so it proves the order and also the stop: for "not an
    // administrator" it holds three commands, the two probes and `net session`, and the service is
    // not even queried.
    EXPECT_EQ(machine.commands(), expected);
    // All of it runs as the administrator, none of it may open what the service keeps for itself.
    (void)test::check_elevated_commands("pair", machine.commands());
    if (c.failure.empty()) {
      ASSERT_TRUE(code.ok()) << code.error().text();
      // The machine answered with a carriage return and line feed after the code; the result has
      // to come back without them.
      EXPECT_EQ(*code, "ABCD-EFGH");
    } else {
      ASSERT_FALSE(code.ok());
      EXPECT_EQ(code.error().text(), c.failure);
    }
  }
}

// gtest builds the fixture anew for each test, so each one has its own SshRig. VELMOR_NEED_SSH_RIG
// comes first in a test, before a desk is made from the rig.
class TargetInstallRig : public ::testing::Test {
 protected:
  std::string ssh_port() const { return std::to_string(rig_.port()); }

  SshRig rig_;
};

TEST_F(TargetInstallRig, InstallsPairsUpgradesAndPairsAgainOverSsh) {
  VELMOR_NEED_SSH_RIG(rig_);
  SshDesk desk(rig_);
  const std::string agent_port = std::to_string(test::free_port());
  // The same words run twice as they stand and once without the last one, so the difference
  // between installing and upgrading comes from the machine alone. `--json` has to stay last for
  // the pop_back below.
  const std::vector<std::string> install{"target",       "install",  "line",   "127.0.0.1",
                                         "--port",       ssh_port(), "--user", "root",
                                         "--agent-port", agent_port, "--json"};
  // The first pass finds no agent and installs it, the second finds the first one's and upgrades;
  // the steps are the same for both.
  for (const bool upgraded : {false, true}) {
    const ProgramOutput run = run_program(install);
    ASSERT_EQ(run.exit_code, 0) << run.err << run.out;
    const std::vector<json> events = events_of(run.out);
    // front() and back() need an event to be there, so too short an output stops the test before
    // they are called.
    ASSERT_GE(events.size(), 2U) << run.out;
    EXPECT_EQ(events.front(), kInstallPlan);
    EXPECT_EQ(steps_of(events), (std::vector<std::string>{"connect", "detect", "copy", "register",
                                                          "start", "wait", "pair"}));
    // An exact match: a key added to the done event or missing from it fails here. Only `upgraded`
    // differs between the passes.
    EXPECT_EQ(events.back(), (json{{"arch", "x86_64"},
                                   {"event", "done"},
                                   {"name", "line"},
                                   {"ok", true},
                                   {"os", "linux"},
                                   {"upgraded", upgraded}}));
    // The plan, seven steps and the done event: 1 + 7 + 1 = 9, so nothing else is told on standard
    // output.
    EXPECT_EQ(events.size(), 9U) << run.out;
  }
  // The text form of an upgrade: what happened on standard error, the paired target on output.
  std::vector<std::string> in_text = install;
  // Drops `--json`. This is the third run against the same machine, hence "upgraded" in the text
  // below.
  in_text.pop_back();
  const ProgramOutput text = run_program(in_text);
  ASSERT_EQ(text.exit_code, 0) << text.err;
  EXPECT_TRUE(
      text.err.starts_with("connected to 127.0.0.1 as root (key)\nupgraded the agent on "
                           "127.0.0.1 (linux x86_64); pairing\n"))
      << text.err;
  // The name, the agent's address and a tab; what follows the tab is left open.
  EXPECT_TRUE(text.out.starts_with("line\t127.0.0.1:" + agent_port + "\t")) << text.out;

  // The paired machine takes a deployment.
  const fs::path inspection = desk.home().write("kit/pipeline.toml", test::kCameraInspection);
  desk.home().write("kit/part.png", "a picture");
  const ProgramOutput deployed = run_program({"deploy", inspection.parent_path().string(), "line"});
  EXPECT_EQ(deployed.exit_code, 0) << deployed.err;
  // The agent has had no deployment before this one, and its first goes live in slot a.
  EXPECT_NE(deployed.out.find("slot a is live\n"), std::string::npos) << deployed.out;

  // The record keeps the SSH account and port beside the agent's own address, since the two ports
  // differ.
  const std::string record = desk.home().read("targets/line/agent.toml");
  EXPECT_NE(record.find("account = \"root\""), std::string::npos) << record;
  EXPECT_NE(record.find("ssh_port = " + ssh_port()), std::string::npos) << record;
  EXPECT_NE(record.find("127.0.0.1:" + agent_port), std::string::npos) << record;

  // Here `--port` is the SSH port and the agent's port is part of the host word, where the install
  // took it as `--agent-port`. The new name `line2` gets a record of its own for the same agent.
  const ProgramOutput paired = run_program({"target", "pair", "line2", "127.0.0.1:" + agent_port,
                                            "--user", "root", "--port", ssh_port(), "--json"});
  ASSERT_EQ(paired.exit_code, 0) << paired.err << paired.out;
  const std::vector<json> events = events_of(paired.out);
  // The plan, five steps and the done event: 1 + 5 + 1 = 7.
  ASSERT_EQ(events.size(), 7U) << paired.out;
  EXPECT_EQ(events.front(), kPairPlan);
  EXPECT_EQ(steps_of(events),
            (std::vector<std::string>{"connect", "detect", "admin", "code", "pair"}));
  const json& done = events.back();
  // Checked key by key, not whole as for the install, because the agent's name and build are not
  // fixed by the test.
  EXPECT_EQ(done.value("event", ""), "done");
  EXPECT_EQ(done.value("ok", false), true);
  EXPECT_EQ(done.value("name", ""), "line2");
  EXPECT_EQ(done.value("host", ""), "127.0.0.1:" + agent_port);
  EXPECT_TRUE(done.contains("agent") && done.contains("trusted")) << done.dump();
  EXPECT_TRUE(done["build"].is_object() && done["build"].contains("version")) << done.dump();
  EXPECT_NE(desk.home().read("targets/line2/agent.toml").find("account = \"root\""),
            std::string::npos);
}

TEST_F(TargetInstallRig, AWrongPasswordEndsWithTheDoneEventAfterConnect) {
  VELMOR_NEED_SSH_RIG(rig_);
  SshDesk desk(rig_);
  // This test puts no key in that folder, which leaves the password as the way to sign in.
  desk.keys_in(desk.home() / "no-keys");
  const ProgramOutput run = run_program_with_input(
      {"target", "install", "line", "127.0.0.1", "--port", ssh_port(), "--user",
       std::string(SshRig::kLineUser), "--password-stdin", "--json"},
      "not the password\r\n");
  EXPECT_EQ(run.exit_code, 3) << run.err;
  const std::vector<json> events = events_of(run.out);
  // The plan, `connect` and the done event; events[2] below relies on this count.
  ASSERT_EQ(events.size(), 3U) << run.out;
  EXPECT_EQ(events[0], kInstallPlan);
  EXPECT_EQ(steps_of(events), std::vector<std::string>{"connect"});
  // The default is the wrong answer on purpose: a done event without `ok` fails too.
  EXPECT_EQ(events[2].value("ok", true), false);
  const std::string refusal = "127.0.0.1:" + ssh_port() + " refused velmorline's sign-in";
  EXPECT_NE(events[2].value("reason", "").find(refusal), std::string::npos) << run.out;
  // The same refusal is told twice, as the event's reason and as the error on standard error.
  EXPECT_NE(run.err.find("error: " + refusal), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(desk.home() / "targets.toml"));
}

// An account that goes through sudo with its password: the password from standard input, without
// its carriage return and line feed, signs in and is what sudo reads on its standard input.
TEST_F(TargetInstallRig, InstallsWithThePasswordFromStandardInput) {
  VELMOR_NEED_SSH_RIG(rig_);
  SshDesk desk(rig_);
  desk.keys_in(desk.home() / "no-keys");
  // With a password asked for, the install succeeds only if sudo is given one.
  rig_.set_sudo(test::SudoRule{.without_password = false});
  const std::string password(SshRig::kLinePassword);
  const ProgramOutput run =
      run_program_with_input({"target", "install", "line", "127.0.0.1", "--port", ssh_port(),
                              "--user", std::string(SshRig::kLineUser), "--agent-port",
                              std::to_string(test::free_port()), "--password-stdin"},
                             password + "\r\n");
  ASSERT_EQ(run.exit_code, 0) << run.err << "\nsudo: " << rig_.sudo_calls();
  // Names the way of signing in, where the run as root above says "(key)".
  EXPECT_NE(run.err.find("(password)"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(password), std::string::npos);
  EXPECT_EQ(run.out.find(password), std::string::npos);
  const std::string sudo = rig_.sudo_calls();
  // `-S` has sudo read the password from standard input, and `-k` has it ignore a sign-in it still
  // remembers, so the password is needed each time.
  EXPECT_NE(sudo.find("sudo -k -S -p  "), std::string::npos) << sudo;
  // sudo reads it itself; neither a command line nor what a command was given holds it.
  EXPECT_EQ(sudo.find(password), std::string::npos) << sudo;
  EXPECT_NE(desk.home().read("targets/line/agent.toml").find("account = \"velmorline\""),
            std::string::npos);
}

TEST_F(TargetInstallRig, PairingAMachineWithoutTheAgentStopsBeforeAnyCode) {
  VELMOR_NEED_SSH_RIG(rig_);
  SshDesk desk(rig_);
  // Port 1 stands for the agent's address and is not reached: the service is looked for over SSH
  // first.
  const ProgramOutput run = run_program(
      {"target", "pair", "line", "127.0.0.1:1", "--user", "root", "--port", ssh_port(), "--json"});
  EXPECT_EQ(run.exit_code, 3) << run.err;
  const std::vector<json> events = events_of(run.out);
  // The plan, three steps and the done event.
  ASSERT_EQ(events.size(), 5U) << run.out;
  EXPECT_EQ(events[0], kPairPlan);
  EXPECT_EQ(steps_of(events), (std::vector<std::string>{"connect", "detect", "admin"}));
  const std::string no_agent =
      "no Velmor agent is installed as a service on this machine. Install it first: velmor "
      "target install <name> <host> --user <account>";
  // A failed done event holds the reason and nothing else, neither name nor host.
  EXPECT_EQ(events[4], (json{{"event", "done"}, {"ok", false}, {"reason", no_agent}}));
  EXPECT_NE(run.err.find("error: " + no_agent), std::string::npos) << run.err;
  // On Linux the service is looked for with `systemctl cat`, the counterpart of `sc.exe query` on
  // Windows.
  EXPECT_NE(rig_.systemctl_calls().find("cat velmor-agent\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(desk.home() / "targets.toml"));
}

// An agent that is installed and started but never listens: the wait gives up with the command
// that finishes the job. The wait runs here, shortened; the command keeps its 60 tries.
TEST_F(TargetInstallRig, AnAgentThatNeverAnswersNamesTheTargetPairCommand) {
  VELMOR_NEED_SSH_RIG(rig_);
  SshDesk desk(rig_);
  // Stands in for the agent's program: it prints a code for `agent code` and otherwise exits with
  // 0 at once, so installing and starting succeed while the port stays closed.
  const fs::path silent = desk.home().write(
      "silent-agent", "#!/bin/sh\n[ \"$1 $2\" = 'agent code' ] && echo ABCD-EFGH\nexit 0\n");
  const std::string agent_port = std::to_string(test::free_port());
  // Called directly and not through the program, because the shorter poll can only be passed as an
  // argument.
  const Result<int> installed =
      target_install({"line", "127.0.0.1", "--port", ssh_port(), "--user", "root", "--agent-port",
                      agent_port, "--binary", silent.string()},
                     WaitTiming{.poll = std::chrono::milliseconds(5)});
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error().text(),
            "the agent is installed and registered on 127.0.0.1, and nothing answers on port " +
                agent_port +
                ". A firewall between here and there is the usual reason. When it answers: "
                "velmor target pair line 127.0.0.1:" +
                agent_port + " --user root");
  // Giving up does not undo the install: the service stays registered, so the command in the error
  // is all that is left to do. No target is recorded until pairing succeeds.
  EXPECT_TRUE(rig_.exists_inside("/etc/systemd/system/velmor-agent.service"));
  EXPECT_FALSE(fs::exists(desk.home() / "targets.toml"));
}

}  // namespace
}  // namespace velmor::cli
