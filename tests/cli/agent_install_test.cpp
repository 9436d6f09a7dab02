// `agent install` on a scripted machine standing in for this computer (the real one needs root
// and systemd, and would change them): its port option, its privilege check, the steps it prints
// and its closing lines with this computer's addresses.
#include "cli/agent/agent_install.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "deploy/folder_owners.hpp"
#include "deploy/scripted_machine.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

using test::ScriptedMachine;

constexpr std::string_view kCopyFolder = "/tmp/velmor-install.q1W2e3R4t5";

TEST(AgentInstall, TheLastPortCountsAndAnythingElseIsRefused) {
  const std::pair<std::vector<std::string>, std::uint16_t> ports[] = {
      {{}, 7374}, {{"--port", "7400", "--port", "7500"}, 7500}, {{"--port", "+22"}, 22}};
  for (const auto& [words, port] : ports) {
    const Result<std::uint16_t> read = read_install_port(words);
    ASSERT_TRUE(read.ok()) << read.error().text();
    EXPECT_EQ(*read, port);
  }
  const Result<std::uint16_t> bare = read_install_port({"7400"});
  ASSERT_FALSE(bare.ok());
  EXPECT_EQ(bare.error().kind(), ErrorKind::Usage);
  EXPECT_EQ(bare.error().text().substr(0, bare.error().text().find('\n')),
            "unexpected argument '7400'");
}

TEST(AgentInstall, OnlyAddressesOutsideLoopbackAreNamed) {
  gige::NetworkCard loopback;
  loopback.name = "lo";
  loopback.address = *gige::parse_ipv4("127.0.0.1");
  EXPECT_FALSE(addresses_line({loopback}));
  gige::NetworkCard wired = loopback;
  wired.name = "eth0";
  wired.address = *gige::parse_ipv4("192.168.1.20");
  gige::NetworkCard cameras = wired;
  cameras.name = "cam1";
  cameras.address = *gige::parse_ipv4("169.254.10.1");
  EXPECT_EQ(addresses_line({loopback, wired, cameras}),
            "This computer's addresses: 192.168.1.20 (eth0), 169.254.10.1 (cam1)");
}

class AgentInstallHere : public ::testing::Test {
 protected:
  AgentInstallHere() { machine_.otherwise(0); }

  // This computer answers as Linux does.
  ScriptedMachine& as_linux() {
    return machine_.answer("uname -sm", 0, "Linux x86_64\n")
        .answer("mktemp -d /tmp/velmor-install.XXXXXXXXXX", 0, std::string(kCopyFolder));
  }

  Result<int> install(std::uint16_t port, bool windows = false) {
    gige::NetworkCard card;
    card.name = "eth0";
    card.address = *gige::parse_ipv4("10.0.0.7");
    return install_agent_here(
        {machine_, [this] { return Result<std::filesystem::path>(own_); },
         [card] { return std::vector<gige::NetworkCard>{card}; }, report_, windows},
        port);
  }

  test::TempFolder folder_{"agent-install"};
  std::filesystem::path own_ = folder_.write("velmor", "this program");
  ScriptedMachine machine_;
  std::ostringstream report_;
};

TEST_F(AgentInstallHere, AsRootItInstallsThisProgramAndSaysHowToPair) {
  as_linux().answer("id -u", 0, "0\n").answer("systemctl cat velmor-agent", 1);
  const Result<int> code = install(7500);
  ASSERT_TRUE(code.ok()) << code.error().text();
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(machine_.uploaded(std::string(kCopyFolder) + "/velmor"), "this program");
  const std::optional<std::string> unit =
      machine_.uploaded(std::string(kCopyFolder) + "/velmor-agent.service");
  ASSERT_TRUE(unit);
  EXPECT_NE(unit->find("--port 7500\n"), std::string::npos) << *unit;
  EXPECT_EQ(report_.str(),
            "Finding out what the computer runs\u2026\n"
            "Copying velmor there\u2026\n"
            "Registering it to start with the computer\u2026\n"
            "Starting it\u2026\n"
            "Installed the agent as a service that starts with this computer and restarts if it "
            "stops.\n"
            "On the engineering computer: Target page, Machines, Add a computer with cameras: "
            "Scan, or type this computer's address and Check, then Connect with this computer's "
            "administrator account. From a terminal there: velmor target pair <name> <address> "
            "--user <account>\n"
            "This computer's addresses: 10.0.0.7 (eth0)\n");
}

TEST_F(AgentInstallHere, PasswordLessSudoRunsEveryPrivilegedCommandAndAnAgentThereIsUpgraded) {
  as_linux().answer("id -u", 0, "1000\n").answer("systemctl cat velmor-agent", 0, "[Unit]\n");
  const Result<int> code = install(7374);
  ASSERT_TRUE(code.ok()) << code.error().text();
  int through_sudo = 0;
  for (const std::string& command : machine_.commands()) {
    if (command.starts_with("sudo -n ")) ++through_sudo;
    EXPECT_FALSE(command.starts_with("sudo -k")) << command;
    if (command.starts_with("install ") || command.starts_with("systemctl restart")) {
      ADD_FAILURE() << "run without sudo: " << command;
    }
  }
  // The two checks, the stop, the two installs and the four service commands.
  EXPECT_EQ(through_sudo, 9);
  EXPECT_NE(report_.str().find("Starting it\u2026\nUpgraded the agent as a service"),
            std::string::npos)
      << report_.str();
}

TEST_F(AgentInstallHere, AnAccountWithoutRootOrPasswordLessSudoChangesNothing) {
  as_linux().answer("id -u", 0, "1000\n").answer("sudo -n true", 1, "", "a password is required\n");
  const Result<int> code = install(7374);
  ASSERT_FALSE(code.ok());
  EXPECT_EQ(code.error().text(),
            "registering a service needs root. Run it again as: sudo velmor agent install");
  EXPECT_EQ(machine_.transcript(), (std::vector<std::string>{"id -u", "sudo -n true"}));
  EXPECT_EQ(report_.str(), "");
}

// On Windows this computer answers as cmd does: `uname` is no command there.
TEST_F(AgentInstallHere, OnWindowsAConsoleThatIsNotElevatedIsRefusedBeforeAnythingElse) {
  machine_.answer("net session", 2, "", "System error 5 has occurred.\r\nAccess is denied.\r\n");
  const Result<int> code = install(7374, true);
  ASSERT_FALSE(code.ok());
  EXPECT_EQ(code.error().text(),
            "registering a service needs an administrator. Open the console with Run as "
            "administrator (right-click it in the Start menu), and run `velmor agent install` "
            "again.");
  EXPECT_EQ(machine_.transcript(), std::vector<std::string>{"net session"});
  EXPECT_EQ(report_.str(), "");
}

TEST_F(AgentInstallHere, OnWindowsAnAdministratorGetsTheServiceAndItsPortOpened) {
  machine_.answer("uname -sm", 1, "", "'uname' is not recognized\r\n")
      .answer("cmd /c echo %OS% %PROCESSOR_ARCHITECTURE%", 0, "Windows_NT AMD64\r\n")
      .answer("sc.exe query VelmorAgent", 1060);
  for (const std::string_view folder :
       {"C:\\ProgramData\\Velmor", "C:\\ProgramData\\Velmor\\bin"}) {
    machine_.answer(windows_owner_query(folder), 0, "none\r\n");
  }
  const Result<int> code = install(7500, true);
  ASSERT_TRUE(code.ok()) << code.error().text();
  EXPECT_EQ(machine_.commands().front(), "net session");
  EXPECT_EQ(machine_.uploaded("/C:/ProgramData/Velmor/bin/velmor.exe"), "this program");
  const std::vector<std::string> commands = machine_.commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(),
                      "netsh advfirewall firewall add rule name=\"Velmor agent\" dir=in "
                      "action=allow protocol=TCP localport=7500"),
            commands.end());
  EXPECT_TRUE(
      report_.str().starts_with("Finding out what the computer runs\u2026\n"
                                "Copying velmor there\u2026\n"
                                "Registering it to start with the computer\u2026\n"
                                "Opening its port in the firewall\u2026\n"
                                "Starting it\u2026\n"
                                "Installed the agent as a service"))
      << report_.str();
}

}  // namespace
}  // namespace velmor::cli
