// Signing in to the rig's sshd: pinned host keys, key files, passwords, the connect limit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "deploy/ssh_connection.hpp"
#include "deploy/ssh_rig.hpp"

namespace velmor::test {
namespace {

ino_t inode_of(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

std::string key_command(const std::filesystem::path& key, const char* type, const char* phrase) {
  return "ssh-keygen -q -t " + std::string(type) + " -N '" + phrase + "' -f '" + key.string() + "'";
}

TEST(SshSignIn, PinsTheHostKeyOnceAndRefusesAChangedOne) {
  SshRig rig;
  VELMOR_NEED_SSH_RIG(rig);
  SshDesk desk(rig);
  // Another host's pin is written back as it was; this entry's non-text value counts as none.
  desk.home().write("ssh_hosts.toml",
                    "\"line7:22\" = \"SHA256:kept\"\n\"" + rig.entry() + "\" = 5\n");
  {
    Result<SshConnection> signed_in = ssh_connect("127.0.0.1", rig.port(), "root", std::nullopt);
    ASSERT_TRUE(signed_in.ok()) << signed_in.error().text();
    EXPECT_EQ(signed_in->host_key_fingerprint(), rig.host_key_fingerprint());
    EXPECT_FALSE(signed_in->password().has_value());
  }
  const std::string pinned = "\"" + rig.entry() + "\" = \"" + rig.host_key_fingerprint() +
                             "\"\n\"line7:22\" = \"SHA256:kept\"\n";
  EXPECT_EQ(desk.home().read("ssh_hosts.toml"), pinned);
  EXPECT_EQ(mode_of(desk.pins()), 0600U);

  // The same key again: nothing is written.
  const ino_t before = inode_of(desk.pins());
  ASSERT_TRUE(ssh_connect("127.0.0.1", rig.port(), "root", std::nullopt).ok());
  EXPECT_EQ(inode_of(desk.pins()), before);

  // A new host key: refused before any sign-in, the file unchanged.
  const std::string old_key = rig.host_key_fingerprint();
  ASSERT_TRUE(rig.restart_with_new_host_key());
  const std::size_t log_before = rig.sshd_log().size();
  Result<SshConnection> changed = ssh_connect("127.0.0.1", rig.port(), "root", std::nullopt);
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error().text(),
            rig.entry() + " answered with a different host key than the last time.\n  pinned: " +
                old_key + "\n  now: " + rig.host_key_fingerprint() +
                "\nIf the machine was reinstalled, remove its line from ~/.velmor/ssh_hosts.toml "
                "and install again; otherwise something between here and there is answering in "
                "its place, and nothing was sent.");
  EXPECT_EQ(desk.home().read("ssh_hosts.toml"), pinned);
  const std::string log = rig.sshd_log().substr(log_before);
  EXPECT_NE(log.find("Connection from 127.0.0.1"), std::string::npos) << log;
  EXPECT_EQ(log.find("userauth"), std::string::npos) << log;
}

TEST(SshSignIn, PasswordsSignInAndAWrongOnePinsNothing) {
  SshRig rig;
  VELMOR_NEED_SSH_RIG(rig);
  SshDesk desk(rig);
  desk.keys_in(desk.home() / "no-keys");
  const std::string user(SshRig::kLineUser);

  Result<SshConnection> refused =
      ssh_connect("127.0.0.1", rig.port(), user, SecretText("not the password"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            rig.entry() +
                " refused velmorline's sign-in: the password is wrong, or the account "
                "may not sign in over SSH");
  EXPECT_FALSE(std::filesystem::exists(desk.pins()));

  Result<SshConnection> signed_in =
      ssh_connect("127.0.0.1", rig.port(), user, SecretText(std::string(SshRig::kLinePassword)));
  ASSERT_TRUE(signed_in.ok()) << signed_in.error().text();
  ASSERT_TRUE(signed_in->password().has_value());
  EXPECT_EQ(signed_in->password()->view(), SshRig::kLinePassword);
  EXPECT_EQ(desk.home().read("ssh_hosts.toml"),
            "\"" + rig.entry() + "\" = \"" + rig.host_key_fingerprint() + "\"\n");
}

// What ssh_connect says when no key signs in and no password was given, in a child process
// without a controlling terminal (setsid), so that the prompt can never reach a real one.
std::string sign_in_without_a_terminal(const SshRig& rig) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    ::setsid();
    Result<SshConnection> signed_in =
        ssh_connect("127.0.0.1", rig.port(), std::string(SshRig::kLineUser), std::nullopt);
    const std::string said = signed_in.ok() ? "signed in" : signed_in.error().text();
    const ssize_t wrote = ::write(pipe_ends[1], said.data(), said.size());
    ::_exit(wrote == static_cast<ssize_t>(said.size()) ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  std::string said;
  char buffer[512];
  ssize_t got = 0;
  while ((got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0) {
    said.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_ends[0]);
  ::waitpid(child, nullptr, 0);
  return said;
}

TEST(SshSignIn, WithoutKeyOrPasswordItAsksTheTerminalAndSaysWhenThereIsNone) {
  SshRig rig;
  VELMOR_NEED_SSH_RIG(rig);
  SshDesk desk(rig);
  desk.keys_in(desk.home() / "no-keys");
  EXPECT_EQ(sign_in_without_a_terminal(rig).rfind("reading the password: ", 0), 0U);
  EXPECT_FALSE(std::filesystem::exists(desk.pins()));
}

TEST(SshSignIn, ADamagedPinFileIsRefusedAndKept) {
  SshRig rig;
  VELMOR_NEED_SSH_RIG(rig);
  SshDesk desk(rig);
  const std::string damaged = "\"127.0.0.1:22\" = \"SHA256:x\"\nnot toml [\n";
  desk.home().write("ssh_hosts.toml", damaged);
  Result<SshConnection> refused = ssh_connect("127.0.0.1", rig.port(), "root", std::nullopt);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            desk.pins().string() +
                " is damaged, so the host keys pinned in it cannot be checked. Repair or remove "
                "it.");
  EXPECT_EQ(desk.home().read("ssh_hosts.toml"), damaged);
}

TEST(SshSignIn, AKeyWithAPassPhraseIsPassedOverWithoutAsking) {
  SshRig rig;
  VELMOR_NEED_SSH_RIG(rig);
  SshDesk desk(rig);
  const std::filesystem::path ssh = desk.home() / "keys" / ".ssh";
  std::filesystem::create_directories(ssh);
  ASSERT_EQ(std::system(key_command(ssh / "id_ed25519", "ed25519", "a pass phrase").c_str()), 0);
  ASSERT_EQ(std::system(key_command(ssh / "id_rsa", "rsa", "").c_str()), 0);
  rig.authorize(desk.home().read(ssh / "id_rsa.pub"));
  // The encrypted key is authorised too, so only skipping it lets the RSA key be the one used.
  rig.authorize(desk.home().read(ssh / "id_ed25519.pub"));
  desk.keys_in(ssh.parent_path());
  // No password is given and no terminal exists here: a prompt would fail the sign-in.
  Result<SshConnection> signed_in = ssh_connect("127.0.0.1", rig.port(), "root", std::nullopt);
  ASSERT_TRUE(signed_in.ok()) << signed_in.error().text();
  EXPECT_FALSE(signed_in->password().has_value());
  EXPECT_NE(rig.sshd_log().find("Accepted publickey for root from 127.0.0.1"), std::string::npos);
  EXPECT_NE(rig.sshd_log().find("RSA SHA256:"), std::string::npos);
}

TEST(SshSignIn, AListenerThatNeverSpeaksSshGivesUpAfter15Seconds) {
  const LoopbackListener listener;
  const std::uint16_t port = listener.port();
  ASSERT_NE(port, 0);
  TempFolder home("ssh-silent");
  ScopedEnv env;
  env.set("VELMOR_HOME", home.path().string());

  const auto start = std::chrono::steady_clock::now();
  Result<SshConnection> silent = ssh_connect("127.0.0.1", port, "root", SecretText("x"));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(silent.ok());
  EXPECT_EQ(silent.error().text(), "127.0.0.1:" + std::to_string(port) +
                                       " did not answer SSH within 15 s. Is OpenSSH Server "
                                       "running there, and port " +
                                       std::to_string(port) + " open?");
  EXPECT_GE(took, std::chrono::milliseconds(14900));
  EXPECT_LT(took, std::chrono::seconds(17));
}

}  // namespace
}  // namespace velmor::test
