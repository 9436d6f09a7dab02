// Installing the agent on the rig's "line PC" over SSH, as root and as an account that goes
// through sudo, with the real program as the build: what lands on the machine, that the agent
// started there answers, and that the password reaches nothing but sudo itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "deploy/agent_client.hpp"
#include "deploy/install_on_machine.hpp"
#include "deploy/ssh_connection.hpp"
#include "deploy/ssh_rig.hpp"

namespace velmor::test {
namespace {

using namespace std::chrono_literals;

// Passes everything on to the machine and keeps every command line it was given.
class RecordingMachine final : public RemoteMachine {
 public:
  explicit RecordingMachine(RemoteMachine& machine) : machine_(machine) {}
  Result<CommandOutput> run(std::string_view command,
                            const std::optional<std::string_view>& input) override {
    commands.emplace_back(command);
    return machine_.run(command, input);
  }
  Status upload(std::string_view contents, std::string_view path) override {
    return machine_.upload(contents, path);
  }
  std::vector<std::string> commands;

 private:
  RemoteMachine& machine_;
};

std::string program_bytes() {
  std::ifstream in(VELMOR_BIN_DIR "/velmor", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct Road {
  const char* name;
  bool as_root;
  bool with_password;  // velmorline signs in with its password, which sudo then gets
  SudoRule sudo;
  const char* prefix;  // what every privileged command starts with
};

// Names the road in the test's listing.
void PrintTo(const Road& road, std::ostream* out) {
  *out << road.name;
}

const Road kRoads[] = {
    {"Root", true, false, SudoRule{}, ""},
    {"SudoWithoutPassword", false, false, SudoRule{}, "sudo -n "},
    {"SudoWithThePassword", false, true, SudoRule{.without_password = false}, "sudo -k -S -p '' "},
    {"SudoHoldingCachedCredentials", false, true,
     SudoRule{.without_password = false, .cached_credentials = true}, "sudo -k -S -p '' "},
};

class InstallOverSsh : public ::testing::TestWithParam<Road> {};

TEST_P(InstallOverSsh, PutsTheAgentInPlaceAndStartsIt) {
  const Road& road = GetParam();
  const std::string build = program_bytes();
  ASSERT_FALSE(build.empty()) << "the velmor program is not built";
  const std::string password(SshRig::kLinePassword);
  SshRig rig;
  VELMOR_NEED_SSH_RIG(rig);
  SshDesk desk(rig);
  rig.set_sudo(road.sudo);
  if (road.with_password) desk.keys_in(desk.home() / "no-keys");
  // Links at the names a guessable install would have used, leading where nothing may appear.
  const std::string pid = std::to_string(::getpid());
  ASSERT_EQ(rig.run_inside("ln -s /opt/planted /tmp/velmor-install-" + pid +
                           " && ln -s /opt/planted /tmp/velmor-agent-" + pid + ".service"),
            0);

  Result<SshConnection> connection = ssh_connect(
      "127.0.0.1", rig.port(), road.as_root ? "root" : std::string(SshRig::kLineUser),
      road.with_password ? std::optional<SecretText>(SecretText(password)) : std::nullopt);
  ASSERT_TRUE(connection.ok()) << connection.error().text();
  RecordingMachine machine(*connection);
  const std::uint16_t agent_port = free_port();
  std::vector<std::string> steps;
  Result<InstallOutcome> installed = install_on_machine(
      machine, [&](const TargetSystem&) -> Result<std::string> { return build; },
      connection->password(), agent_port, [&](std::string_view step) { steps.emplace_back(step); });
  ASSERT_TRUE(installed.ok()) << installed.error().text() << "\nsudo: " << rig.sudo_calls();
  EXPECT_FALSE(installed->windows);
  EXPECT_FALSE(installed->upgraded);
  EXPECT_EQ(steps, (std::vector<std::string>{"detect", "copy", "register", "start"}));

  EXPECT_EQ(rig.read_inside("/etc/systemd/system/velmor-agent.service"),
            linux_unit_file(agent_port));
  EXPECT_TRUE(rig.read_inside("/opt/velmor/velmor") == build);
  EXPECT_EQ(rig.run_inside("ls -d /tmp/velmor-install.*"), 2) << "the copy folder is left";
  EXPECT_EQ(rig.run_inside("[ \"$(readlink /tmp/velmor-install-" + pid +
                           ")\" = /opt/planted ] && [ ! -e /opt/planted ]"),
            0);
  EXPECT_NE(rig.systemctl_calls().find("restart velmor-agent\n"), std::string::npos);

  bool privileged_seen = false;
  for (const std::string& command : machine.commands) {
    EXPECT_EQ(command.find(password), std::string::npos) << command;
    if (road.as_root) {
      EXPECT_NE(command.rfind("sudo", 0), 0U) << command;
    }
    if (*road.prefix != '\0' && command.rfind(std::string(road.prefix) + "install ", 0) == 0) {
      privileged_seen = true;
    }
  }
  EXPECT_TRUE(road.as_root || privileged_seen);
  if (road.as_root) {
    EXPECT_EQ(rig.sudo_calls(), "");
  }
  // What each command run through sudo read on its standard input: never the password.
  EXPECT_EQ(rig.sudo_calls().find("stdin: " + password), std::string::npos) << rig.sudo_calls();

  Result<nlohmann::json> hello = Error("not asked yet");
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < until) {
    hello = agent_hello_request("line", "127.0.0.1:" + std::to_string(agent_port), std::nullopt);
    if (hello.ok() && hello->is_object()) break;
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(hello.ok()) << hello.error().text();
  EXPECT_TRUE(hello->is_object()) << hello->dump();
}

INSTANTIATE_TEST_SUITE_P(Roads, InstallOverSsh, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<Road>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace velmor::test
