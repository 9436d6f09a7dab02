// What the SSH connection, its commands, its uploads and the probe share: one libssh session with
// the client's defaults, connected and through the key exchange by a deadline of our own, and the
// OpenSSH fingerprint text of the host key it was shown.
#pragma once

#include <libssh/libssh.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/secret_text.hpp"
#include "deploy/ssh_connection.hpp"

namespace velmor {

struct SshSessionFree {
  void operator()(ssh_session session) const { ssh_free(session); }
};
using SshSessionHandle = std::unique_ptr<ssh_session_struct, SshSessionFree>;

struct SshConnection::Session {
  SshSessionHandle handle;
  std::string fingerprint;
  std::optional<SecretText> password;
};

// A session for `host`:`port`, not yet connected: libssh's own algorithms and limits, and none of
// the user's OpenSSH configuration or known_hosts files read.
Result<SshSessionHandle> new_ssh_session(std::string_view host, std::uint16_t port);

enum class HandshakeEnd { Done, TimedOut, Failed };

// How a connection attempt ended; `unreached` holds the system's reason when the TCP connection
// itself failed (refused, reset, unreachable, a name that does not resolve), in its own words.
struct Handshake {
  HandshakeEnd end = HandshakeEnd::Failed;
  std::optional<Error> unreached;
};

// Makes the TCP connection to `host`:`port` itself, waiting for it as the system reports a
// connect's end, hands the connected socket to the session and runs the key exchange, giving up
// at `deadline`; nothing is sent past the key exchange. The session is left blocking.
Handshake handshake_by(ssh_session session, std::string_view host, std::uint16_t port,
                       std::chrono::steady_clock::time_point deadline);

// "SHA256:" and the unpadded Base64 SHA-256 digest of the host key the server presented; empty
// when it presented none.
std::string server_key_fingerprint(ssh_session session);

// The session's last error, as libssh words it.
Error ssh_client_error(ssh_session session);

}  // namespace velmor
