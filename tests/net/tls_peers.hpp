// TLS peers on 127.0.0.1 for the tests of the streams and the pinned client: our own server,
// which takes one connection on a thread and hands its stream to the test, and the client's
// side of a connection to a port.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "net/tls.hpp"

namespace velmor::net::test {

inline SocketAddress loopback_at(std::uint16_t port) {
  return parse_socket_address("127.0.0.1:" + std::to_string(port)).value();
}

// One TLS connection accepted on a port of its own and served by `serve` on a thread; a failed
// handshake is kept in `refused`. Dropping it waits for the thread.
class TlsPeer {
 public:
  using Serve = std::function<void(TlsStream&)>;
  TlsPeer(std::shared_ptr<const TlsServerContext> context, Serve serve)
      : listener_(listen(loopback_at(0)).value()), port_(listener_.port()) {
    thread_ = std::thread([this, context = std::move(context), serve = std::move(serve)] {
      using namespace std::chrono_literals;
      std::optional<Listener::Accepted> accepted = listener_.accept_within(5s).value();
      if (!accepted) return;
      Result<TlsStream> stream =
          tls_accept(context, std::move(accepted->socket), Clock::now() + 5s);
      if (!stream.ok()) {
        refused_ = stream.error();
        return;
      }
      serve(*stream);
    });
  }
  ~TlsPeer() { thread_.join(); }
  TlsPeer(const TlsPeer&) = delete;
  TlsPeer& operator=(const TlsPeer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // The handshake's failure on the server's side; read only after the client is done.
  const std::optional<Error>& refused() const { return refused_; }

 private:
  Listener listener_;
  std::uint16_t port_;
  std::optional<Error> refused_;
  std::thread thread_;
};

// A blocking connection to 127.0.0.1:`port` with read and write time-outs of `limit`.
inline Socket dial_tcp(std::uint16_t port,
                       std::chrono::nanoseconds limit = std::chrono::seconds(5)) {
  Socket socket = connect(loopback_at(port), Clock::now() + std::chrono::seconds(5)).value();
  EXPECT_TRUE(socket.set_blocking(true).ok());
  EXPECT_TRUE(socket.set_timeouts(limit).ok());
  return socket;
}

// The pinned client's handshake with 127.0.0.1:`port`.
inline AgentTlsOutcome dial_agent(std::uint16_t port, const std::optional<std::string>& pin) {
  return agent_tls_client(dial_tcp(port), "127.0.0.1:" + std::to_string(port), pin);
}

// Everything a stream gives until it ends: the bytes, and the failure that ended it (none at a
// closing notice).
struct ReadToEnd {
  std::string bytes;
  std::optional<Error> failure;
};
inline ReadToEnd read_to_end(TlsStream& stream,
                             Clock::time_point until = Clock::time_point::max()) {
  ReadToEnd read;
  char chunk[16 * 1024];
  for (;;) {
    Result<std::size_t> got = stream.read_some(chunk, sizeof chunk, until);
    if (!got.ok()) {
      read.failure = got.error();
      return read;
    }
    if (*got == 0) return read;
    read.bytes.append(chunk, *got);
  }
}

}  // namespace velmor::net::test
