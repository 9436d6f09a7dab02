#include <openssl/ssl.h>

#include "net/drain_before_close.hpp"
#include "net/tls.hpp"
#include "net/tls_library.hpp"

namespace velmor::net {

namespace {

Error closed_stream_error() {
  return Error("the TLS connection is closed", ErrorKind::Io);
}

}  // namespace

TlsStream::TlsStream() = default;
TlsStream::TlsStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The writer bases hold nothing, so only the connection moves.
TlsStream::TlsStream(TlsStream&& other) noexcept : state_(std::move(other.state_)) {}
TlsStream& TlsStream::operator=(TlsStream&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}
TlsStream::~TlsStream() {
  close();
}

Status TlsStream::write_all(std::string_view bytes) {
  if (!is_open()) return closed_stream_error();
  State& state = *state_;
  // The records of one write go out many at a time, and all of them before it returns.
  state.transport.gathering = true;
  while (!bytes.empty()) {
    tls_begin_call(state, Clock::time_point::max());
    std::size_t written = 0;
    const int result = SSL_write_ex(state.ssl.get(), bytes.data(), bytes.size(), &written);
    if (result != 1) {
      // A write cut short cannot be taken up again with other bytes: the stream is done.
      Error error = tls_call_error(state, result);
      state.transport.gathering = false;
      state.transport.gathered.clear();
      state.broken = true;
      return error;
    }
    bytes.remove_prefix(written);
  }
  if (Status sent = send_gathered(state.transport); !sent.ok()) {
    state.broken = true;
    return sent;
  }
  return ok();
}

Status TlsStream::flush() {
  // The transport sends every record the library hands it at once.
  return ok();
}

Result<std::size_t> TlsStream::read_some(char* data, std::size_t size, Clock::time_point until) {
  if (!is_open()) return closed_stream_error();
  State& state = *state_;
  tls_begin_call(state, until);
  std::size_t got = 0;
  const int result = SSL_read_ex(state.ssl.get(), data, size, &got);
  if (result == 1) return got;
  if (SSL_get_error(state.ssl.get(), result) == SSL_ERROR_ZERO_RETURN) return std::size_t{0};
  return tls_call_error(state, result);
}

void TlsStream::close() {
  if (!state_) return;
  if (state_->ssl && !state_->broken) {
    tls_begin_call(*state_, Clock::time_point::max());
    (void)SSL_shutdown(state_->ssl.get());
  }
  state_.reset();
}

void TlsStream::close_draining() {
  if (!state_) return;
  if (state_->ssl && !state_->broken) {
    tls_begin_call(*state_, Clock::time_point::max());
    (void)SSL_shutdown(state_->ssl.get());
  }
  drain_before_close(state_->socket);
  state_.reset();
}

bool TlsStream::is_open() const {
  return state_ != nullptr && state_->socket.is_open();
}

bool TlsStream::resumed() const {
  return state_ != nullptr && state_->ssl != nullptr && SSL_session_reused(state_->ssl.get()) == 1;
}

const Socket& TlsStream::socket() const {
  static const Socket none;
  return state_ != nullptr ? state_->socket : none;
}

}  // namespace velmor::net
