// The transport below every TLS connection: the library reads and writes the socket through
// these calls rather than its own, so that no write raises SIGPIPE (a peer that went away is a
// failure like any other), a call can be bounded by a deadline, and what ended a call (the
// deadline, the peer's end of the stream, the system's error) is known when the library fails.
#include <openssl/bio.h>
#include <openssl/err.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

#include "net/socket_system.hpp"
#include "net/tls_library.hpp"

namespace velmor::net {

namespace {

// How many bytes the library reads from the socket at most at once.
constexpr std::size_t kReadAhead = std::size_t{256} * 1024;

TlsTransport* transport_of(BIO* bio) {
  return static_cast<TlsTransport*>(BIO_get_data(bio));
}

// When a wait that began now ends: at `until`, or earlier at the socket's time-out `option`
// (SO_RCVTIMEO or SO_SNDTIMEO) when one is set.
Clock::time_point wait_end(int fd, int option, Clock::time_point until) {
  const std::chrono::microseconds limit = timeout_option(fd, option);
  if (limit == std::chrono::microseconds::zero()) return until;
  const auto now = Clock::now();
  return until - now > limit ? now + std::chrono::duration_cast<Clock::duration>(limit) : until;
}

// Waits until the socket can be read or written, no longer than the transport allows; notes
// whether the caller's deadline or the socket's own time-out ended the wait.
bool transport_wait(TlsTransport& t, bool for_reading) {
  if (!t.wait_ends_known) {
    t.read_until = wait_end(t.fd, SO_RCVTIMEO, t.until);
    t.write_until = wait_end(t.fd, SO_SNDTIMEO, t.until);
    t.wait_ends_known = true;
  }
  const bool ready =
      for_reading ? wait_readable(t.fd, t.read_until) : wait_writable(t.fd, t.write_until);
  if (ready) return true;
  if (Clock::now() >= t.until) {
    t.deadline_passed = true;
  } else {
    t.last_errno = EAGAIN;
  }
  return false;
}

// How many bytes of records a gathering transport keeps before it sends them.
constexpr std::size_t kGatherBytes = std::size_t{256} * 1024;

// One send of `size` bytes at most, as the library asks of a transport: the count sent, or -1
// with the retry flag set where the call may be tried again.
int send_some(BIO* bio, TlsTransport& t, const char* data, int size) {
  const bool bounded = t.until != Clock::time_point::max();
  for (;;) {
#ifdef _WIN32
    // A bounded call waits before it writes, as Winsock cannot make one write non-blocking.
    if (bounded && !transport_wait(t, false)) {
      if (bio != nullptr) BIO_set_retry_write(bio);
      return -1;
    }
#endif
    const ssize_t sent =
        transfer_result(::send(native_socket(t.fd), data, static_cast<TransferSize>(size),
                               kNoSignal | (bounded ? kDontWait : 0)));
    if (sent >= 0) return static_cast<int>(sent);
    if (errno == EINTR) continue;
    t.last_errno = errno;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (bounded && transport_wait(t, false)) continue;
      if (bio != nullptr) BIO_set_retry_write(bio);
    }
    return -1;
  }
}

// Sends all of the gathered records; false, with the system's error noted, when a send fails.
bool send_all_gathered(TlsTransport& t) {
  std::size_t done = 0;
  while (done < t.gathered.size()) {
    const int sent = send_some(
        nullptr, t, t.gathered.data() + done,
        static_cast<int>(std::min<std::size_t>(t.gathered.size() - done, std::size_t{INT_MAX})));
    if (sent <= 0) return false;
    done += static_cast<std::size_t>(sent);
  }
  t.gathered.clear();
  return true;
}

int transport_write(BIO* bio, const char* data, int size) {
  TlsTransport& t = *transport_of(bio);
  BIO_clear_retry_flags(bio);
  if (!t.gathering) return send_some(bio, t, data, size);
  t.gathered.append(data, static_cast<std::size_t>(size));
  if (t.gathered.size() >= kGatherBytes && !send_all_gathered(t)) return -1;
  return size;
}

int transport_read(BIO* bio, char* data, int size) {
  TlsTransport& t = *transport_of(bio);
  BIO_clear_retry_flags(bio);
  const bool bounded = t.until != Clock::time_point::max();
  for (;;) {
#ifdef _WIN32
    // A bounded call waits before it reads, as Winsock cannot make one read non-blocking.
    if (bounded && !transport_wait(t, true)) {
      BIO_set_retry_read(bio);
      return -1;
    }
#endif
    const ssize_t got = transfer_result(::recv(
        native_socket(t.fd), data, static_cast<TransferSize>(size), bounded ? kDontWait : 0));
    if (got > 0) return static_cast<int>(got);
    if (got == 0) {
      t.ended = true;
      return 0;
    }
    if (errno == EINTR) continue;
    t.last_errno = errno;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (bounded && transport_wait(t, true)) continue;
      BIO_set_retry_read(bio);
    }
    return -1;
  }
}

long transport_ctrl(BIO* bio, int command, long /*number*/, void* /*pointer*/) {
  switch (command) {
    case BIO_CTRL_FLUSH:
      return 1;  // every write goes to the socket at once
    case BIO_CTRL_EOF:
      return transport_of(bio)->ended ? 1 : 0;
    default:
      return 0;
  }
}

int transport_create(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

// The one method every connection's transport uses, made at the first use.
const BIO_METHOD* transport_method() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "velmor socket");
    if (m != nullptr) {
      BIO_meth_set_write(m, transport_write);
      BIO_meth_set_read(m, transport_read);
      BIO_meth_set_ctrl(m, transport_ctrl);
      BIO_meth_set_create(m, transport_create);
    }
    return m;
  }();
  return method;
}

}  // namespace

Result<std::unique_ptr<TlsStream::State>> tls_connection(SSL_CTX* ctx, Socket socket) {
  VELMOR_CHECK(socket.set_blocking(true));
  auto state = std::make_unique<TlsStream::State>();
  state->socket = std::move(socket);
  state->transport.fd = state->socket.fd();
  ERR_clear_error();
  state->ssl.reset(SSL_new(ctx));
  const BIO_METHOD* method = transport_method();
  BIO* bio = method != nullptr ? BIO_new(method) : nullptr;
  if (!state->ssl || bio == nullptr) {
    BIO_free(bio);
    return tls_library_error("the TLS library could not make a connection");
  }
  BIO_set_data(bio, &state->transport);
  SSL_set_bio(state->ssl.get(), bio, bio);
  // The library takes in as much as the socket holds, up to many records, with one read, rather
  // than each record's head and body with one read apiece.
  SSL_set_default_read_buffer_len(state->ssl.get(), kReadAhead);
  SSL_set_read_ahead(state->ssl.get(), 1);
  return state;
}

void tls_begin_call(TlsStream::State& state, Clock::time_point until) {
  ERR_clear_error();
  TlsTransport& t = state.transport;
  t.until = until;
  // The ends of the call's waits are looked up at its first wait: most calls never wait.
  t.read_until = until;
  t.write_until = until;
  t.wait_ends_known = until == Clock::time_point::max();
  t.deadline_passed = false;
  t.last_errno = 0;
}

Error tls_call_error(TlsStream::State& state, int result) {
  const int code = SSL_get_error(state.ssl.get(), result);
  const TlsTransport& t = state.transport;
  if (t.deadline_passed) {
    ERR_clear_error();
    return deadline_error();
  }
  if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) {
    // A blocking socket wants more only when its own time-out passed.
    ERR_clear_error();
    return socket_error(t.last_errno != 0 ? t.last_errno : EAGAIN);
  }
  if (code == SSL_ERROR_ZERO_RETURN) return ended_error();
  state.broken = true;
  const bool cut = t.ended && (code == SSL_ERROR_SYSCALL || ERR_GET_REASON(ERR_peek_last_error()) ==
                                                                SSL_R_UNEXPECTED_EOF_WHILE_READING);
  if (cut) {
    ERR_clear_error();
    return ended_error();
  }
  if (code == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
    return socket_error(t.last_errno != 0 ? t.last_errno : EIO);
  }
  return tls_library_error("the TLS connection failed");
}

Status send_gathered(TlsTransport& transport) {
  transport.gathering = false;
  const bool sent = send_all_gathered(transport);
  // A connection that stays open between writes keeps no large buffer.
  if (transport.gathered.capacity() > kGatherBytes / 4) std::string().swap(transport.gathered);
  transport.gathered.clear();
  if (sent) return ok();
  if (transport.deadline_passed) return deadline_error();
  return socket_error(transport.last_errno != 0 ? transport.last_errno : EIO);
}

Status tls_handshake(TlsStream::State& state, Clock::time_point until) {
  tls_begin_call(state, until);
  // Every later call on the connection begins with a deadline of its own.
  const int result = SSL_do_handshake(state.ssl.get());
  if (result == 1) return ok();
  Error error = tls_call_error(state, result);
  state.broken = true;
  return error;
}

}  // namespace velmor::net
