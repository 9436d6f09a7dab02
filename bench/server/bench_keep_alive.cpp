// Requests a second from one client on loopback: GET /api/health and a small asset, each on a new
// connection as a client that keeps none makes (every request pays for a connection, a thread and
// a place in the accept loop), against the same requests on one kept-alive connection.
#include <benchmark/benchmark.h>

#include <memory>
#include <span>
#include <string>

#include "loopback_server.hpp"
#include "net/socket.hpp"
#include "server/asset_table.hpp"

namespace velmor::bench {

std::span<const server::Asset> keep_alive_assets();

namespace {

using namespace std::chrono_literals;

const net::SocketAddress& served_address() {
  static const net::SocketAddress address = [] {
    auto services = std::make_shared<server::ServeServices>();
    services->assets = keep_alive_assets();
    services->engine = "0.1.0";
    services->release = "0.1.0-beta.2";
    return serve_on_loopback("/tmp", services);
  }();
  return address;
}

std::string request_of(const std::string& target, bool keep) {
  return "GET " + target + " HTTP/1.1\r\nHost: " + served_address().text() +
         "\r\nAuthorization: Bearer " + kBenchToken + "\r\n" +
         (keep ? "Connection: keep-alive\r\n" : "") + "\r\n";
}

// One answer read as far as its Content-Length; false when the connection failed or ended first.
bool read_answer(const net::Socket& socket, std::string& buffer) {
  buffer.clear();
  std::size_t wanted = std::string::npos;
  char chunk[16384];
  while (wanted == std::string::npos || buffer.size() < wanted) {
    const Result<std::size_t> got = socket.read_some(chunk, sizeof chunk);
    if (!got.ok() || *got == 0) return false;
    buffer.append(chunk, *got);
    const std::size_t end = buffer.find("\r\n\r\n");
    if (wanted == std::string::npos && end != std::string::npos) {
      const std::size_t length = buffer.find("Content-Length: ");
      if (length == std::string::npos) return false;
      wanted = end + 4 + std::stoul(buffer.substr(length + 16));
    }
  }
  return buffer.compare(9, 3, "200") == 0;
}

net::Socket connected() {
  net::Socket socket = net::connect(served_address(), net::Clock::now() + 5s).value();
  (void)socket.set_blocking(true);
  return socket;
}

void new_connection_each(benchmark::State& state, const std::string& target) {
  const std::string request = request_of(target, false);
  std::string answer;
  for (auto _ : state) {
    const net::Socket socket = connected();
    if (!socket.write_all(request).ok() || !read_answer(socket, answer)) {
      state.SkipWithError("a request was not answered");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void kept_alive(benchmark::State& state, const std::string& target) {
  const std::string request = request_of(target, true);
  std::string answer;
  const net::Socket socket = connected();
  for (auto _ : state) {
    if (!socket.write_all(request).ok() || !read_answer(socket, answer)) {
      state.SkipWithError("a request on the kept connection was not answered");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_HealthNewConnectionEach(benchmark::State& state) {
  new_connection_each(state, "/api/health");
}
void BM_HealthKeptAlive(benchmark::State& state) {
  kept_alive(state, "/api/health");
}
void BM_AssetNewConnectionEach(benchmark::State& state) {
  new_connection_each(state, "/assets/app-3f2a91.js");
}
void BM_AssetKeptAlive(benchmark::State& state) {
  kept_alive(state, "/assets/app-3f2a91.js");
}

BENCHMARK(BM_HealthNewConnectionEach)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_HealthKeptAlive)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_AssetNewConnectionEach)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_AssetKeptAlive)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace velmor::bench
