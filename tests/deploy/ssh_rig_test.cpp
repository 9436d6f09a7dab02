// The SSH rig itself, checked with OpenSSH's own client, so that a fault of the rig is never taken
// for a fault of the program's SSH code.
#include "deploy/ssh_rig.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace velmor::test {
namespace {

// What OpenSSH's client printed for `command` run on the rig as `user` with the rig's client key.
std::string openssh_run(const SshRig& rig, const std::string& user, const std::string& command) {
  const std::string line =
      "ssh -q -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -i '" +
      (rig.client_home() / ".ssh" / "id_ed25519").string() + "' -p " + std::to_string(rig.port()) +
      " " + user + "@127.0.0.1 '" + command + "' 2>&1";
  std::string printed;
  if (FILE* pipe = ::popen(line.c_str(), "r")) {
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) printed.append(buffer, got);
    ::pclose(pipe);
  }
  return printed;
}

TEST(SshRig, SignsInBothAccountsWithItsStandInsFirstAndItsOwnFolders) {
  SshRig rig;
  VELMOR_NEED_SSH_RIG(rig);
  EXPECT_EQ(openssh_run(rig, "root", "id -u; command -v systemctl sudo"),
            "0\n" + (rig.client_home().parent_path() / "bin/systemctl").string() + "\n" +
                (rig.client_home().parent_path() / "bin/sudo").string() + "\n");
  EXPECT_EQ(openssh_run(rig, "velmorline", "id -un; echo $HOME; touch /opt/x && echo ok"),
            "velmorline\n/home/velmorline\nok\n");
  EXPECT_TRUE(rig.exists_inside("/opt/x"));
  EXPECT_FALSE(std::filesystem::exists("/opt/x"));

  // systemctl: cat fails without the unit, restart runs its ExecStart.
  EXPECT_EQ(openssh_run(rig, "root", "systemctl cat velmor-agent 2>&1; echo $?"),
            "No files found for velmor-agent.service.\n1\n");
  EXPECT_EQ(
      rig.run_inside("printf '[Service]\\nExecStart=/bin/sh -c \"touch /tmp/ran; sleep 60\"\\n'"
                     " > /etc/systemd/system/velmor-agent.service"),
      0);
  EXPECT_EQ(openssh_run(rig, "root", "systemctl restart velmor-agent; sleep 0.5; ls /tmp/ran"),
            "/tmp/ran\n");
  EXPECT_EQ(rig.systemctl_calls(), "cat velmor-agent\nrestart velmor-agent\n");

  // sudo: -n as told; -k -S reads and checks the line; cached skips it unless given -k.
  rig.set_sudo(SudoRule{.without_password = false});
  EXPECT_EQ(openssh_run(rig, "velmorline", "sudo -n true 2>&1; echo $?"),
            "sudo: a password is required\n1\n");
  const std::string password(SshRig::kLinePassword);
  EXPECT_EQ(
      openssh_run(rig, "velmorline", "echo \"" + password + "\" | sudo -k -S -p \"\" cat; echo $?"),
      "0\n");
  EXPECT_EQ(openssh_run(rig, "velmorline", "echo wrong | sudo -k -S -p \"\" true 2>&1; echo $?"),
            "sudo: 1 incorrect password attempt\n1\n");
  rig.set_sudo(SudoRule{.without_password = false, .cached_credentials = true});
  EXPECT_EQ(openssh_run(rig, "velmorline", "echo \"" + password + "\" | sudo -S -p \"\" cat"),
            password + "\n");
  EXPECT_NE(rig.sudo_calls().find("stdin: " + password), std::string::npos);
}

TEST(SshRig, RestartsWithANewHostKeyOnTheSamePort) {
  SshRig rig;
  VELMOR_NEED_SSH_RIG(rig);
  const std::string before = rig.host_key_fingerprint();
  ASSERT_TRUE(rig.restart_with_new_host_key());
  EXPECT_NE(rig.host_key_fingerprint(), before);
  EXPECT_EQ(openssh_run(rig, "root", "echo up"), "up\n");
}

}  // namespace
}  // namespace velmor::test
