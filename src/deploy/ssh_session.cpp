#include "deploy/ssh_session.hpp"

#include <mutex>
#include <span>
#include <vector>

#include "base/base64.hpp"
#include "net/address.hpp"
#include "net/socket.hpp"

namespace velmor {
namespace {

using Clock = std::chrono::steady_clock;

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

namespace {

// The TCP connection to `host`:`port` by `deadline`: the socket, none when the time ran out, or
// the system's reason it could not be made.
Result<std::optional<net::Socket>> connect_by(std::string_view host, std::uint16_t port,
                                              Clock::time_point deadline) {
  std::optional<Result<std::vector<net::SocketAddress>>> addresses =
      net::resolve_until(std::string(host), std::to_string(port), deadline);
  if (!addresses) return std::optional<net::Socket>();
  VELMOR_TRY_ASSIGN(const std::vector<net::SocketAddress> found, std::move(*addresses));
  Result<net::Socket> reached = net::connect_any(found, deadline);
  if (!reached.ok()) {
    if (net::deadline_passed(reached.error())) return std::optional<net::Socket>();
    return std::move(reached).error();
  }
  return std::optional<net::Socket>(std::move(reached).value());
}

}  // namespace

Handshake handshake_by(ssh_session session, std::string_view host, std::uint16_t port,
                       Clock::time_point deadline) {
  Result<std::optional<net::Socket>> connected = connect_by(host, port, deadline);
  if (!connected.ok()) return {HandshakeEnd::Failed, std::move(connected).error()};
  if (!*connected) return {HandshakeEnd::TimedOut, std::nullopt};
  // Blocking, as libssh leaves a socket it connected itself; the session owns the socket from
  // here on and closes it when it is freed.
  if (Status blocking = (*connected)->set_blocking(true); !blocking.ok()) {
    return {HandshakeEnd::Failed, std::move(blocking).error()};
  }
  socket_t fd = static_cast<socket_t>((*connected)->fd());
  if (ssh_options_set(session, SSH_OPTIONS_FD, &fd) != SSH_OK) {
    return {HandshakeEnd::Failed, std::nullopt};
  }
  (void)(*connected)->release();

  ssh_set_blocking(session, 0);
  int code = ssh_connect(session);
  while (code == SSH_AGAIN && Clock::now() < deadline) {
    // The key exchange goes on as the server answers: each try waits for the socket to have
    // something to read (or room to write, when libssh holds bytes back), so the loop never
    // turns without the server having said something.
    const int descriptor = static_cast<int>(fd);
    if ((ssh_get_poll_flags(session) & SSH_WRITE_PENDING) != 0) {
      (void)net::wait_writable(descriptor, deadline);
    } else {
      (void)net::wait_readable(descriptor, deadline);
    }
    code = ssh_connect(session);
  }
  ssh_set_blocking(session, 1);
  if (code == SSH_OK) return {HandshakeEnd::Done, std::nullopt};
  return {code == SSH_AGAIN ? HandshakeEnd::TimedOut : HandshakeEnd::Failed, std::nullopt};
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

}  // namespace velmor
