// `velmor target firewall` against the rig's "line PC" over real SSH, with a ufw stand-in that
// prints a canned `ufw status` and records the arguments of every call: the comment of an allow
// arrives as one argument, the IPv4 and IPv6 lines of a rule count once, sudo's password comes on
// its standard input only, and a machine without ufw lists nothing and opens nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "deploy/ssh_rig.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;

// The rig's own folder, outside its namespace: its `bin` is first on the line PC's PATH and its
// `logs` is written by every account there.
fs::path rig_folder(const SshRig& rig) {
  return rig.client_home().parent_path();
}

// Puts `ufw` on the line PC: it appends its arguments, joined by "|", to logs/ufw.log, and
// answers `status` with `status`.
void install_ufw(const SshRig& rig, const std::string& status) {
  const fs::path program = rig_folder(rig) / "bin" / "ufw";
  std::ofstream(program) << "#!/bin/sh\n"
                         << "(IFS='|'; printf '%s\\n' \"$*\") >> '"
                         << (rig_folder(rig) / "logs" / "ufw.log").string() << "'\n"
                         << "[ \"$1\" = status ] && cat <<'EOF'\n"
                         << status << "EOF\n"
                         << "exit 0\n";
  ::chmod(program.c_str(), 0755);
}

std::string ufw_calls(const SshRig& rig) {
  std::ifstream in(rig_folder(rig) / "logs" / "ufw.log");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The desk knows line7 as a paired machine whose agent is on the rig's address.
void pair_line7(const SshDesk& desk) {
  const fs::path folder = desk.home() / "targets" / "line7";
  desk.home().write("targets.toml", "line7 = '" + folder.string() + "'\n");
  desk.home().write(folder / "agent.toml", "certificate = \"sha256:" + std::string(64, '0') +
                                               "\"\nhost = \"127.0.0.1:7374\"\ntoken = \"t\"\n");
}

ProgramOutput firewall(const SshRig& rig, std::vector<std::string> words) {
  words.insert(words.begin(), {"target", "firewall", "line7"});
  for (const std::string& word :
       {std::string("--user"), std::string(SshRig::kLineUser), std::string("--port"),
        std::to_string(rig.port()), std::string("--password-stdin")}) {
    words.push_back(word);
  }
  return run_program_with_input(words, std::string(SshRig::kLinePassword) + "\r\n");
}

constexpr std::string_view kStatus =
    "Status: active\n\n"
    "To                         Action      From\n"
    "--                         ------      ----\n"
    "22/tcp                     ALLOW       Anywhere\n"
    "502/udp                    ALLOW       Anywhere                   # Velmor press_plc\n"
    "6000:6010/tcp              ALLOW       Anywhere                   # Velmor\n"
    "8080/tcp                   ALLOW       Anywhere                   # web server\n"
    "502/udp (v6)               ALLOW       Anywhere (v6)              # Velmor press_plc\n";

TEST(FirewallOverSsh, UfwGetsTheLinksCommentAndListsEachRuleOnce) {
  SshRig rig;
  VELMOR_NEED_SSH_RIG(rig);
  SshDesk desk(rig);
  pair_line7(desk);
  rig.set_sudo(SudoRule{.without_password = false});
  install_ufw(rig, std::string(kStatus));

  const ProgramOutput allowed =
      firewall(rig, {"allow", "udp/502", "--in", "--for", "press_plc", "--json"});
  ASSERT_EQ(allowed.exit_code, 0) << allowed.err << "\nsudo: " << rig.sudo_calls();
  EXPECT_EQ(allowed.out,
            R"({"event":"done","ok":true,"os":"linux","rules":[{"direction":"in","link":)"
            R"("press_plc","name":"Velmor press_plc udp/502 in","port":502,"protocol":"udp"}],)"
            R"("said":"line7 lets udp/502 in through ufw","target":"line7"})"
            "\n");
  EXPECT_EQ(ufw_calls(rig), "allow|in|502/udp|comment|Velmor press_plc\nstatus\n");

  const ProgramOutput listed = firewall(rig, {"list"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(listed.out, "line7 has one Velmor firewall rule\n  Velmor press_plc udp/502 in\n");

  const ProgramOutput removed = firewall(rig, {"remove", "udp/502", "--in"});
  ASSERT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_EQ(removed.out, "line7 no longer lets udp/502 in through\n");
  EXPECT_TRUE(ufw_calls(rig).ends_with("status\ndelete|allow|in|502/udp\n")) << ufw_calls(rig);

  // The password reached sudo on its standard input, which checks it, and nothing else: no
  // command line, and not what the commands sudo ran were given.
  const std::string sudo = rig.sudo_calls();
  EXPECT_EQ(sudo.find("stdin: " + std::string(SshRig::kLinePassword)), std::string::npos) << sudo;
  for (std::size_t at = sudo.find("sudo "); at != std::string::npos;
       at = sudo.find("\nsudo ", at + 1)) {
    const std::string line = sudo.substr(at, sudo.find('\n', at + 1) - at);
    EXPECT_EQ(line.find(SshRig::kLinePassword), std::string::npos) << line;
  }
}

TEST(FirewallOverSsh, WithoutUfwListHoldsNothingAndAllowOpensNothing) {
  SshRig rig;
  VELMOR_NEED_SSH_RIG(rig);
  SshDesk desk(rig);
  pair_line7(desk);

  const ProgramOutput listed = firewall(rig, {"list", "--json"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(listed.out, R"({"event":"done","ok":true,"os":"linux","rules":[],)"
                        R"("said":"line7 has no ufw, so it holds no Velmor rule","target":"line7"})"
                        "\n");

  const ProgramOutput allowed = firewall(rig, {"allow", "tcp/5000", "--in"});
  EXPECT_EQ(allowed.exit_code, 3);
  EXPECT_NE(allowed.err.find("this machine runs Linux without ufw"), std::string::npos)
      << allowed.err;
  EXPECT_NE(allowed.err.find("--add-port=5000/tcp"), std::string::npos) << allowed.err;
}

}  // namespace
}  // namespace velmor::test
