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

// Connects and runs the key exchange, giving up at `deadline`; nothing is sent past the key
// exchange. The session is left blocking.
HandshakeEnd handshake_by(ssh_session session, std::chrono::steady_clock::time_point deadline);

// "SHA256:" and the unpadded Base64 SHA-256 digest of the host key the server presented; empty
// when it presented none.
std::string server_key_fingerprint(ssh_session session);

// The session's last error, as libssh words it.
Error ssh_client_error(ssh_session session);

// The system's reason the server at `host`:`port` could not be reached (refused, unreachable),
// when the handshake ended before the server said a word: libssh words a failed connect with
// the C library's text for the system's code, on some systems "Unknown error", and on some
// waits for a refused one until its time is up; the network layer's own attempt by `until` says
// it in the system's words. None when the server spoke, or was reached, or that attempt too
// found no answer in time.
std::optional<Error> unreached_reason(ssh_session session, std::string_view host,
                                      std::uint16_t port,
                                      std::chrono::steady_clock::time_point until);

}  // namespace velmor
