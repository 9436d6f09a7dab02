// What the TLS sources share about OpenSSL: owners of its objects, its error queue as one of our
// failures, and the connection state a stream keeps (the library's connection over a socket that
// is read and written through a transport of our own).
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "net/socket.hpp"
#include "net/tls.hpp"

namespace velmor::net {

struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;
using SslPtr = std::unique_ptr<SSL, SslFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Everything the library's error queue holds, emptying it: the latest entry's reason as the root
// (kind Io), the earlier ones as causes. `fallback` is the root when the queue is empty.
Error tls_library_error(std::string_view fallback);

// A configuration restricted to TLS 1.3 alone and to key exchanges with fast implementations
// (X25519 first), for the client or the server method.
Result<SslCtxPtr> tls13_context(const SSL_METHOD* method);

// The library's certificate and private key parsed from DER (the key as PKCS#8).
Result<X509Ptr> parse_certificate_der(std::string_view der);
Result<PkeyPtr> parse_pkcs8_key_der(std::string_view der);

// Whether `text` is an IPv4 or IPv6 address.
bool is_ip_address(std::string_view text);

class TlsServerContext {
 public:
  explicit TlsServerContext(SslCtxPtr ctx) : ctx_(std::move(ctx)) {}
  SSL_CTX* get() const { return ctx_.get(); }

 private:
  SslCtxPtr ctx_;
};

// How the transport below a connection ended its last call: what a failed library call is
// reported as depends on it.
struct TlsTransport {
  int fd = -1;
  // The caller's deadline for the call under way (none: the socket's own time-outs alone), and
  // the ends of its waits to read and to write: the deadline, or the socket's time-out when that
  // comes first.
  Clock::time_point until = Clock::time_point::max();
  Clock::time_point read_until = Clock::time_point::max();
  Clock::time_point write_until = Clock::time_point::max();
  bool wait_ends_known = true;   // read_until and write_until are set for the call under way
  bool deadline_passed = false;  // a wait ran out at the caller's deadline
  bool ended = false;            // the peer ended the stream
  int last_errno = 0;            // the system's error of the last failed transfer
  // While `gathering`, the records the library writes are kept in `gathered` and sent many at
  // once, when enough are kept and when send_gathered() is called.
  bool gathering = false;
  std::string gathered;
};

struct TlsStream::State {
  // Whatever the connection's configuration refers to that must outlive it.
  std::shared_ptr<const void> keep_alive;
  Socket socket;
  TlsTransport transport;
  SslPtr ssl;
  bool broken = false;  // a fatal failure happened: no closing notice may be sent
};

// A connection of `ctx` over `socket`, read and written through the transport of `state`, which
// must not move while the connection lives (it is held by pointer).
Result<std::unique_ptr<TlsStream::State>> tls_connection(SSL_CTX* ctx, Socket socket);

// Readies `state` for one library call that ends by `until` (none: under the socket's own
// time-outs alone), forgetting what ended the previous one.
void tls_begin_call(TlsStream::State& state, Clock::time_point until);

// The failure of a library call on `state` that returned `result`: the passing of the deadline,
// the stream's end, a time-out or system error of the socket, or the library's own reason. Any
// failure but a time-out marks the connection broken.
Error tls_call_error(TlsStream::State& state, int result);

// Sends what the transport gathered and stops gathering; nothing, or the failure of the send.
Status send_gathered(TlsTransport& transport);

// Drives the handshake of `state` (client or server) to its end by `until`.
Status tls_handshake(TlsStream::State& state, Clock::time_point until);

}  // namespace velmor::net
