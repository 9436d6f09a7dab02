// A real OpenSSH server on 127.0.0.1 for the tests that sign in to a "line PC": sshd runs inside
// a mount and process namespace of its own (so everything it starts dies with it), with a fresh
// host key, tmpfs over the folders an agent installs into, the account `velmorline` added to
// copies of the account files, and stand-ins for `systemctl` and `sudo` first on its PATH.
// Only root can build it; the tests skip without it (see VELMOR_NEED_SSH_RIG).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "support/peer_process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {

// How the rig's `sudo` stand-in behaves. It never changes the account: the tmpfs folders are
// writable by everyone, so what it runs works for `velmorline` too.
struct SudoRule {
  bool without_password = true;  // `sudo -n` passes
  // Like a sudo that still holds the account's credentials: the password line is read and
  // checked only when -k is given; without it the command runs at once and reads the line.
  bool cached_credentials = false;
};

class SshRig {
 public:
  static constexpr std::string_view kLineUser = "velmorline";
  static constexpr std::string_view kLinePassword = "Line-PC pass 7";

  // Starts sshd; when that cannot be done (not root, no sshd), `skip_reason` says why.
  SshRig();
  ~SshRig();
  SshRig(const SshRig&) = delete;
  SshRig& operator=(const SshRig&) = delete;

  bool ready() const { return skip_reason_.empty(); }
  const std::string& skip_reason() const { return skip_reason_; }

  std::uint16_t port() const { return port_; }
  // "127.0.0.1:<port>", the entry name a sign-in to the rig pins.
  std::string entry() const;
  // The SHA256 field of `ssh-keygen -lf` over the current host key.
  const std::string& host_key_fingerprint() const { return fingerprint_; }
  // A HOME whose .ssh/id_ed25519 is authorised for root and for velmorline.
  std::filesystem::path client_home() const { return folder_ / "client"; }
  // Lets one more public key line sign in (as either account).
  void authorize(std::string_view public_key_line) const;

  // Stops sshd and starts it again on the same port with a newly made host key; the tmpfs
  // folders start empty again. False when it did not come back.
  bool restart_with_new_host_key();

  // What sshd wrote on standard error (LogLevel DEBUG1).
  std::string sshd_log() const;
  // Every call of the `systemctl` stand-in, its arguments on one line each.
  std::string systemctl_calls() const;
  // Every call of the `sudo` stand-in: a line with its arguments, then a line "stdin: " and what
  // the command it ran was given on standard input, escaped as C text.
  std::string sudo_calls() const;
  void set_sudo(SudoRule rule) const;

  // A path inside the namespace as this process can reach it (/proc/<sshd>/root/...).
  std::filesystem::path inside(std::string_view path) const;
  // The bytes of a file inside the namespace; none when it cannot be read.
  std::string read_inside(std::string_view path) const;
  bool exists_inside(std::string_view path) const;
  // Runs a shell command inside the namespace as root (through nsenter); its exit code.
  int run_inside(const std::string& command) const;

 private:
  bool start();
  bool make_host_key();
  void stop();

  std::string skip_reason_;
  std::filesystem::path folder_;  // outside /tmp, which the namespace covers with its own tmpfs
  std::uint16_t port_ = 0;
  std::string fingerprint_;
  std::unique_ptr<PeerProcess> namespace_;
  pid_t sshd_pid_ = -1;  // sshd, pid 1 of the namespace, as this process sees it
};

// A TCP socket listening on 127.0.0.1 at a free port, closed when dropped. Nothing answers on it
// unless the test accepts: alone it is a listener that never speaks SSH.
class LoopbackListener {
 public:
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  int fd() const { return fd_; }
  std::uint16_t port() const { return port_; }
  // Stops accepting: a thread blocked in accept() returns.
  void shut() const;

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// The desk's side of a sign-in to the rig for one test: a per-user folder of its own
// (VELMOR_HOME, where ssh_hosts.toml goes) and HOME at the rig's client keys, USERPROFILE unset.
class SshDesk {
 public:
  explicit SshDesk(const SshRig& rig) : home_("ssh-desk") {
    env_.set("VELMOR_HOME", home_.path().string());
    env_.set("HOME", rig.client_home().string());
    env_.unset("USERPROFILE");
  }
  const TempFolder& home() const { return home_; }
  std::filesystem::path pins() const { return home_ / "ssh_hosts.toml"; }
  // Points HOME at another folder (one with other keys, or none).
  void keys_in(const std::filesystem::path& home) { env_.set("HOME", home.string()); }

 private:
  TempFolder home_;
  ScopedEnv env_;
};

}  // namespace velmor::test

// Skips the test when the rig could not start (not root, no OpenSSH server).
#define VELMOR_NEED_SSH_RIG(rig) \
  if (!(rig).ready()) GTEST_SKIP() << (rig).skip_reason()
