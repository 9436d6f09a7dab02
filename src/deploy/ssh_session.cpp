#include "deploy/ssh_session.hpp"

#include <algorithm>
#include <mutex>
#include <span>
#include <thread>

#include "base/base64.hpp"
#include "net/address.hpp"
#include "net/socket.hpp"

namespace velmor {
namespace {

using Clock = std::chrono::steady_clock;

// How long one wait for the socket lasts at most while connecting: a connect in progress is seen
// only by libssh's own poll, so the loop comes back to it this often.
constexpr std::chrono::milliseconds kHandshakeStep{10};

void init_libssh_once() {
  static std::once_flag done;
  std::call_once(done, [] { ssh_init(); });
}

}  // namespace

Result<SshSessionHandle> new_ssh_session(std::string_view host, std::uint16_t port) {
  init_libssh_once();
  SshSessionHandle session(ssh_new());
  if (!session) return Error("could not start an SSH session (out of memory)");
  const std::string host_text(host);
  const unsigned int port_number = port;
  const bool read_config = false;
  if (ssh_options_set(session.get(), SSH_OPTIONS_HOST, host_text.c_str()) != SSH_OK ||
      ssh_options_set(session.get(), SSH_OPTIONS_PORT, &port_number) != SSH_OK ||
      ssh_options_set(session.get(), SSH_OPTIONS_PROCESS_CONFIG, &read_config) != SSH_OK ||
      ssh_options_set(session.get(), SSH_OPTIONS_KNOWNHOSTS, "/dev/null") != SSH_OK ||
      ssh_options_set(session.get(), SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") != SSH_OK) {
    return ssh_client_error(session.get());
  }
  return session;
}

HandshakeEnd handshake_by(ssh_session session, Clock::time_point deadline) {
  ssh_set_blocking(session, 0);
  int code = ssh_connect(session);
  while (code == SSH_AGAIN) {
    const auto now = Clock::now();
    if (now >= deadline) break;
    const auto wait = std::min<Clock::duration>(kHandshakeStep, deadline - now);
    const socket_t fd = ssh_get_fd(session);
    if (fd == SSH_INVALID_SOCKET) {
      std::this_thread::sleep_for(wait);
    } else {
      net::wait_readable_once(static_cast<int>(fd),
                              std::chrono::duration_cast<std::chrono::milliseconds>(wait) +
                                  std::chrono::milliseconds(1));
    }
    code = ssh_connect(session);
  }
  ssh_set_blocking(session, 1);
  if (code == SSH_OK) return HandshakeEnd::Done;
  return code == SSH_AGAIN ? HandshakeEnd::TimedOut : HandshakeEnd::Failed;
}

std::string server_key_fingerprint(ssh_session session) {
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(session, &key) != SSH_OK) return {};
  unsigned char* digest = nullptr;
  std::size_t length = 0;
  const int hashed = ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &digest, &length);
  ssh_key_free(key);
  if (hashed != SSH_OK) return {};
  std::string text = base64_encode(std::span<const std::uint8_t>(digest, length));
  ssh_clean_pubkey_hash(&digest);
  while (!text.empty() && text.back() == '=') text.pop_back();
  return "SHA256:" + text;
}

Error ssh_client_error(ssh_session session) {
  const char* said = ssh_get_error(session);
  if (said == nullptr || *said == '\0') return Error("the SSH connection failed");
  return Error(said);
}

std::optional<Error> unreached_reason(ssh_session session, std::string_view host,
                                      std::uint16_t port, Clock::time_point until) {
  if (ssh_get_serverbanner(session) != nullptr) return std::nullopt;
  std::optional<Result<std::vector<net::SocketAddress>>> addresses =
      net::resolve_until(std::string(host), std::to_string(port), until);
  if (!addresses || !addresses->ok()) return std::nullopt;
  Result<net::Socket> reached = net::connect_any(**addresses, until);
  if (reached.ok() || net::deadline_passed(reached.error())) return std::nullopt;
  return std::move(reached).error();
}

}  // namespace velmor
