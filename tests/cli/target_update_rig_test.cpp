// `velmor target update` against the SSH rig's line PC with a real agent installed and paired:
// an update to the same build, and a build that never serves, after which the old program is
// back in place and answering.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/build_info.hpp"
#include "cli/run_program.hpp"
#include "deploy/agent_client.hpp"
#include "deploy/install_on_machine.hpp"
#include "deploy/pair_confirm.hpp"
#include "deploy/remote_checks.hpp"
#include "deploy/ssh_connection.hpp"
#include "deploy/ssh_rig.hpp"
#include "deploy/target_account.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {
namespace {

using namespace std::chrono_literals;

// Read in binary, since the bytes are later compared with the files on the rig. A program that
// cannot be opened gives an empty string, which the test checks for first.
std::string program_bytes() {
  std::ifstream in(VELMOR_BIN_DIR "/velmor", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The JSON objects the command printed, a line each.
std::vector<nlohmann::json> events(const std::string& out) {
  std::vector<nlohmann::json> read;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // Parsing is told not to throw, so a line that is not JSON becomes a discarded value in the
    // list.
    read.push_back(nlohmann::json::parse(line, nullptr, false));
  }
  return read;
}

// Installs the agent on the rig as root and pairs this desk with it as `line`, recorded with
// root and the rig's SSH port.
void install_and_pair(const SshRig& rig, const std::string& build) {
  // An ASSERT in this helper leaves only the helper, so the caller has to look at
  // `HasFatalFailure` before it goes on.
  Result<SshConnection> connection = ssh_connect("127.0.0.1", rig.port(), "root", std::nullopt);
  ASSERT_TRUE(connection.ok()) << connection.error().text();
  const std::uint16_t agent_port = free_port();
  // The callback hands over the same bytes whatever system is detected, so the program built here
  // is what gets installed.
  const Result<InstallOutcome> installed = install_on_machine(
      *connection, [&](const TargetSystem&) -> Result<std::string> { return build; }, std::nullopt,
      agent_port, [](std::string_view) {});
  ASSERT_TRUE(installed.ok()) << installed.error().text();
  const std::string host = "127.0.0.1:" + std::to_string(agent_port);
  const auto until = std::chrono::steady_clock::now() + 30s;
  // The agent needs a moment to come up after the install, so it is asked every 200 ms for up to
  // 30 s. No certificate is given, as the desk is not paired with it yet.
  while (!agent_hello_request("line", host, std::nullopt).ok() &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(200ms);
  }
  const SudoMode root;
  // The code is read over SSH and then used against the agent's own port, which ties the two
  // connections to one machine.
  const Result<std::string> code = ask_pairing_code(*connection, false, &root);
  ASSERT_TRUE(code.ok()) << code.error().text();
  const Result<PairingResult> paired = pair_confirm("line", host, *code);
  ASSERT_TRUE(paired.ok()) << paired.error().text();
  // The updates below give neither account nor SSH port, so they depend on this record.
  ASSERT_TRUE(write_target_record("line", "root", rig.port()).ok());
}

TEST(TargetUpdateRig, SameBuildAnswersAndASilentBuildIsPutBack) {
  const std::string build = program_bytes();
  ASSERT_FALSE(build.empty()) << "the velmor program is not built";
  SshRig rig;
  VELMOR_NEED_SSH_RIG(rig);
  SshDesk desk(rig);
  install_and_pair(rig, build);
  // Without this the test would go on against a machine that has no paired agent.
  if (HasFatalFailure()) return;

  const ProgramOutput same = run_program({"target", "update", "line", "--json"});
  ASSERT_EQ(same.exit_code, 0) << same.out << same.err;
  const std::vector<nlohmann::json> printed = events(same.out);
  ASSERT_FALSE(printed.empty());
  const nlohmann::json& done = printed.back();
  EXPECT_EQ(done["event"], "done");
  EXPECT_EQ(done["ok"], true);
  EXPECT_EQ(done["os"], "linux");
  // No line was started on the rig, so there is none to stop and none to start again.
  EXPECT_EQ(done["was_running"], false);
  EXPECT_EQ(done["line_restarted"], false);
  // The program's own build, which this test's stamp is not.
  EXPECT_EQ(done["build"], nlohmann::json::parse(run_program({"--version", "--json"}).out));
  // Compared inside EXPECT_TRUE so that a failure does not print two whole programs.
  EXPECT_TRUE(rig.read_inside("/opt/velmor/velmor-old") == build);
  // ls exits with 2 when nothing matches the pattern, so 2 means the temporary folder was removed.
  EXPECT_EQ(rig.run_inside("ls -d /tmp/velmor-update.*"), 2) << "the copy folder is left";

  // A program that says which build it is, and does nothing else.
  const TempFolder folder("silent-build");
  // The script prints a build whatever its arguments are and then exits. It therefore passes the
  // check of the copy but never serves, which moves the failure to the wait for the new agent.
  const std::string script =
      folder
          .write("velmor", "#!/bin/sh\necho '" +
                               build_info_to_json(BuildInfo{.version = "9.9.9",
                                                            .commit = "5ilent0",
                                                            .dirty = false,
                                                            .built = "2030-01-01T00:00:00Z",
                                                            .protocol = 1}) +
                               "'\n")
          .string();
  // The wait is bound to run out here, so it is set to 2 s.
  const ProgramOutput silent =
      run_program({"target", "update", "line", "--binary", script, "--wait", "2", "--json"});
  EXPECT_EQ(silent.exit_code, 3) << silent.out << silent.err;
  const std::vector<nlohmann::json> failed = events(silent.out);
  ASSERT_FALSE(failed.empty());
  EXPECT_EQ(failed.back()["ok"], false);
  const std::string reason = failed.back().value("reason", "");
  EXPECT_NE(reason.find("the new agent did not answer as 5ilent0"), std::string::npos) << reason;
  EXPECT_NE(reason.find("so the agent before it was put back and answers again; the machine "
                        "runs what it ran before."),
            std::string::npos)
      << reason;
  EXPECT_EQ(silent.err, "error: " + reason + "\n");
  // The steps show how far the update came: it reached `wait` and then rolled back. No step starts
  // a line, as none was running before.
  std::vector<std::string> steps;
  for (const nlohmann::json& event : failed) {
    if (event.value("event", "") == "step") steps.push_back(event.value("step", ""));
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"connect", "detect", "stop_line", "stop", "copy",
                                             "start", "wait", "rollback"}));
  // The messages alone do not prove the rollback; this reads the installed program back and
  // compares its bytes.
  EXPECT_TRUE(rig.read_inside("/opt/velmor/velmor") == build);
}

}  // namespace
}  // namespace velmor::test
