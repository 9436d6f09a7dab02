// TLS 1.3 over TCP: the server context the agent accepts with, the stream both sides read and
// write through, and the desk's client that pins the agent's certificate instead of trusting a
// chain. There is no certificate authority anywhere: a certificate is known by its fingerprint,
// "sha256:" and the 64 lower-case hex digits of the SHA-256 digest of its DER bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.hpp"
#include "net/http_stream.hpp"
#include "net/socket.hpp"

namespace velmor::net {

// A self-signed certificate with its key, both as DER bytes.
struct SelfSigned {
  std::string certificate;  // the certificate, DER
  std::string key;          // the private key, unencrypted PKCS#8 DER
};

// A new ECDSA P-256 key and a certificate for it, signed with ECDSA-SHA-256 by itself, whose one
// subject alternative name is `name` (an IP-address entry when it reads as one, else a DNS name),
// valid from 1975-01-01 to 4096-01-01. The failure is the library's.
Result<SelfSigned> make_self_signed(std::string_view name);

// The fingerprint of a certificate's DER bytes.
std::string certificate_fingerprint(std::string_view certificate_der);

// The configuration every accepted connection shares: TLS 1.3 only, one certificate, no client
// certificates asked for. Read-only once made.
class TlsServerContext;
// The configuration of `certificate` (DER) and `key` (PKCS#8 DER); a failure with the library's
// error when the library refuses them (they do not belong together, or do not parse).
Result<std::shared_ptr<const TlsServerContext>> tls_server_context(std::string_view certificate,
                                                                   std::string_view key);

// One TLS connection over a socket it owns. Reads and writes block under the socket's own
// time-outs (set on the socket before the stream is made) and, for reads, until `until`.
// A read gives 0 at the peer's closing notice; a stream that ends without one fails as
// IoFailure::Ended ("the other end closed the connection"), so a caller can tell a complete
// answer from a cut one; a time-out fails as IoFailure::TimedOut.
class TlsStream final : public HttpStream {
 public:
  TlsStream();
  TlsStream(TlsStream&&) noexcept;
  TlsStream& operator=(TlsStream&&) noexcept;
  ~TlsStream() override;  // closes as close() does

  Status write_all(std::string_view bytes) override;
  Status flush() override;
  Result<std::size_t> read_some(char* data, std::size_t size, Clock::time_point until) override;

  // Sends the closing notice (once, its failure ignored) and closes the socket.
  void close();
  // The same, but reads and drops what the peer still sends before the socket closes, as
  // drain_before_close does, for a peer whose request was answered before all of it was read.
  void close_draining();
  bool is_open() const;
  // Whether the handshake resumed a session from a ticket instead of making a new one.
  bool resumed() const;
  const Socket& socket() const;

  struct State;  // the library's connection and the socket
  explicit TlsStream(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

// The server's side of the handshake on an accepted, blocking socket, finished by `until`
// (then a TimedOut failure). The failure carries the library's reason; the socket is closed.
Result<TlsStream> tls_accept(const std::shared_ptr<const TlsServerContext>& context, Socket socket,
                             Clock::time_point until);

// The server name a client announces for `address` ("host:port"): the host before the last ":",
// with "[" and "]" taken from both ends, when it is a DNS name or an IP address; else
// "velmor-agent". An IP address is announced by sending no server name at all.
std::string tls_server_name(std::string_view address);

// What the pinned client ends with.
struct TlsConnected {
  TlsStream stream;
  std::string shown;     // the fingerprint the server presented
  bool resumed = false;  // a session kept from an earlier connection under the same pin went on
};
struct TlsMismatch {
  std::string shown;  // the fingerprint presented, which is not the pin
};
struct TlsFailed {
  Error error;  // the connection or handshake failure, readable
};
using AgentTlsOutcome = std::variant<TlsConnected, TlsMismatch, TlsFailed>;

// The client's side of the handshake with an agent over a connected, blocking socket whose
// time-outs the caller has set: TLS 1.3 only, the server's end-entity certificate checked against
// `pin` alone (any certificate without a pin), handshake signatures checked as usual, no client
// certificate. The socket lives on in the stream of TlsConnected and is closed otherwise. A
// pinned connection keeps the tickets the server sends and offers one to the same address under
// the same pin the next time; a server that takes it skips its certificate, and shown is then the
// certificate of the session's first handshake.
AgentTlsOutcome agent_tls_client(Socket socket, std::string_view address,
                                 const std::optional<std::string>& pin);

}  // namespace velmor::net
