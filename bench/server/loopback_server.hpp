// An editor server on a loopback port for benchmarks, its loop thread let go at the end of the
// run, and plain GETs of it with the benchmarks' token.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "net/socket.hpp"
#include "server/serve_loop.hpp"

namespace velmor::bench {

inline constexpr const char* kBenchToken = "bench-token";

// Serves `root` with `services` on a free loopback port; its address.
inline net::SocketAddress serve_on_loopback(const std::filesystem::path& root,
                                            std::shared_ptr<const server::ServeServices> services) {
  auto listener = std::make_shared<net::Listener>(
      net::listen(net::parse_socket_address("127.0.0.1:0").value()).value());
  const net::SocketAddress address =
      net::parse_socket_address("127.0.0.1:" + std::to_string(listener->port())).value();
  auto state = std::make_shared<const server::ServeState>(
      server::ServeState{kBenchToken, root, true, "127.0.0.1"});
  std::thread([listener, state, services] {
    server::serve_connections(*listener, state, services);
  }).detach();
  return address;
}

// The whole answer to a GET of `target`, read until the server closes.
inline std::string http_get(const net::SocketAddress& address, const std::string& target) {
  using namespace std::chrono_literals;
  net::Socket socket = net::connect(address, net::Clock::now() + 5s).value();
  (void)socket.set_blocking(true);
  (void)socket.write_all("GET " + target + " HTTP/1.1\r\nAuthorization: Bearer " +
                         std::string(kBenchToken) + "\r\n\r\n");
  std::string answer;
  char chunk[65536];
  ssize_t got = 0;
  while ((got = ::read(socket.fd(), chunk, sizeof chunk)) > 0) {
    answer.append(chunk, static_cast<std::size_t>(got));
  }
  return answer;
}

}  // namespace velmor::bench
