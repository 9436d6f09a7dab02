// The clients of the agent's tests: raw request bytes over plain TCP or over TLS (any
// certificate accepted), and the answer read until the agent closes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "net/address.hpp"
#include "net/http_peers.hpp"
#include "net/socket.hpp"
#include "net/tls.hpp"

namespace velmor::test {

using namespace std::chrono_literals;

inline net::Socket connect_to(const std::string& address) {
  Result<net::Socket> socket =
      net::connect(net::parse_socket_address(address).value(), net::Clock::now() + 5s);
  EXPECT_TRUE(socket.ok()) << address;
  if (!socket.ok()) return {};
  EXPECT_TRUE(socket->set_blocking(true).ok());
  EXPECT_TRUE(socket->set_timeouts(20s).ok());
  return std::move(*socket);
}

// Writes `bytes` as plain TCP (on a thread, as a large body does not fit the socket's buffers)
// and gives everything the agent sent until it closed.
inline std::string plain_exchange(const std::string& address, std::string bytes) {
  net::Socket socket = connect_to(address);
  std::thread writer = net::test::send_then_end(socket, std::move(bytes));
  std::string answer = net::test::read_until_closed(socket);
  writer.join();
  return answer;
}

// What came back over TLS: every byte until the agent's closing notice, and whether it sent
// that notice (false when the stream ended without it or a read failed).
struct TlsAnswer {
  std::string bytes;
  bool closed_cleanly = false;
};

// The handshake (the agent's certificate accepted as it is), `bytes` written (`pause` after the
// handshake, as a client over a slow link sends them), the answer read.
inline TlsAnswer tls_exchange(const std::string& address, std::string_view bytes,
                              std::chrono::milliseconds pause = 0ms) {
  TlsAnswer answer;
  net::AgentTlsOutcome outcome = net::agent_tls_client(connect_to(address), address, std::nullopt);
  auto* connected = std::get_if<net::TlsConnected>(&outcome);
  EXPECT_NE(connected, nullptr) << "no TLS connection to " << address;
  if (connected == nullptr) return answer;
  if (pause > 0ms) std::this_thread::sleep_for(pause);
  net::TlsStream& stream = connected->stream;
  EXPECT_TRUE(stream.write_all(bytes).ok());
  EXPECT_TRUE(stream.flush().ok());
  std::string chunk(64 * 1024, '\0');
  for (;;) {
    const Result<std::size_t> got =
        stream.read_some(chunk.data(), chunk.size(), net::Clock::now() + 20s);
    if (!got.ok()) return answer;
    if (*got == 0) break;
    answer.bytes.append(chunk, 0, *got);
  }
  answer.closed_cleanly = true;
  return answer;
}

// A GET of `path` with an optional authorization header value.
inline std::string get_request(std::string_view path,
                               std::optional<std::string_view> authorization) {
  std::string request = "GET " + std::string(path) + " HTTP/1.1\r\nHost: agent\r\n";
  if (authorization) request += "Authorization: " + std::string(*authorization) + "\r\n";
  return request + "Connection: close\r\n\r\n";
}

// The answer the agent writes: the fixed head and the body.
inline std::string agent_answer(int status, std::string_view reason, std::string_view body,
                                std::string_view type = "application/json") {
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
         "\r\nContent-Type: " + std::string(type) +
         "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nX-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\nConnection: "
         "close\r\n\r\n" +
         std::string(body);
}

// The body of an answer, after its blank line.
inline std::string body_of(const std::string& answer) {
  const std::size_t blank = answer.find("\r\n\r\n");
  return blank == std::string::npos ? std::string() : answer.substr(blank + 4);
}

}  // namespace velmor::test
