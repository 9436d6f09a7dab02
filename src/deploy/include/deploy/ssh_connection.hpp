// A signed-in SSH connection to a line PC (libssh underneath, every call blocking on the
// connection): host keys pinned in ssh_hosts.toml on first use and refused when they change,
// sign-in with the user's keys and then a password, commands run and files written over it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/secret_text.hpp"
#include "deploy/remote_machine.hpp"

namespace velmor {

class SshConnection final : public RemoteMachine {
 public:
  struct Session;  // the libssh session and what it needs, private to the implementation

  explicit SshConnection(std::unique_ptr<Session> session);
  SshConnection(SshConnection&&) noexcept;
  SshConnection& operator=(SshConnection&&) noexcept;
  // Disconnects (reason 11, by application) and wipes the password.
  ~SshConnection() override;

  // Runs the command for the signed-in account; a non-zero exit is no failure here.
  Result<CommandOutput> run(std::string_view command,
                            const std::optional<std::string_view>& input) override;
  // Writes the file over SFTP, created or truncated, with the server's default permissions.
  Status upload(std::string_view contents, std::string_view path) override;

  // "SHA256:" and the unpadded Base64 digest of the host key the server presented.
  const std::string& host_key_fingerprint() const;
  // The password that signed in; none when a key did.
  const std::optional<SecretText>& password() const;

 private:
  void end() noexcept;

  std::unique_ptr<Session> session_;
};

// Connects to `host`:`port` within 15 s, checks the host key against ssh_hosts.toml, signs in as
// `user` with ~/.ssh/id_ed25519, id_ecdsa or id_rsa (keys with a pass phrase are skipped), then
// with `password`, else one asked on the terminal; pins the key after a successful sign-in.
Result<SshConnection> ssh_connect(std::string_view host, std::uint16_t port, std::string_view user,
                                  std::optional<SecretText> password);

// The host key fingerprint of the SSH server at `address` (an IP address and port), without
// signing in, within 5 s; none when nothing there presents one.
std::optional<std::string> probe_ssh(std::string_view address);

}  // namespace velmor
