// A connected pair of TCP sockets on 127.0.0.1 for the HTTP tests (of net, server and cli): the
// client's end, which writes raw request bytes, and the server's end, which the reader reads from.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "net/socket.hpp"

namespace velmor::net::test {

struct HttpPeers {
  Listener listener;
  Socket client;
  Socket server;
};

inline HttpPeers http_peers() {
  using namespace std::chrono_literals;
  HttpPeers peers;
  peers.listener = listen(parse_socket_address("127.0.0.1:0").value()).value();
  const SocketAddress at =
      parse_socket_address("127.0.0.1:" + std::to_string(peers.listener.port())).value();
  peers.client = connect(at, Clock::now() + 2s).value();
  EXPECT_TRUE(peers.client.set_blocking(true).ok());
  std::optional<Listener::Accepted> accepted = peers.listener.accept_within(2s).value();
  EXPECT_TRUE(accepted.has_value());
  if (accepted) peers.server = std::move(accepted->socket);
  return peers;
}

// Everything `socket` receives until the other end closes (or the read fails).
inline std::string read_until_closed(const Socket& socket) {
  std::string all;
  std::string chunk(64 * 1024, '\0');
  for (;;) {
    const Result<std::size_t> got = socket.read_some(chunk.data(), chunk.size());
    if (!got.ok() || *got == 0) return all;
    all.append(chunk, 0, *got);
  }
}

// Writes `bytes` from the client on a thread of its own (a large body does not fit the
// socket's buffers) and then ends the client's side of the stream; join it after reading.
inline std::thread send_then_end(const Socket& client, std::string bytes) {
  return std::thread([&client, bytes = std::move(bytes)] {
    (void)client.write_all(bytes);
    client.shutdown(ShutdownSide::sending);
  });
}

}  // namespace velmor::net::test
