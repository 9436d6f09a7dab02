// The host functions a node calls most: io_error and random_bytes(16) on a host state, and a
// 64-byte round trip over a loopback TCP connection (tcp_send, the peer echoes, tcp_recv).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "node_host/host_imports.hpp"

namespace velmor::node_host {
namespace {

struct Memory {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(4096, 0);
  GuestMemory view() { return GuestMemory{bytes.data(), bytes.size(), true}; }
};

NodeHostState live_state() {
  NodeHostState state;
  state.in_run = true;
  state.dry = false;
  state.io_deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
  return state;
}

void BM_IoError(benchmark::State& bench) {
  NodeHostState state = live_state();
  state.last_io_error = "there is no logs/2026-12-27.csv";
  Memory memory;
  const GuestMemory view = memory.view();
  for (auto _ : bench) benchmark::DoNotOptimize(host_io_error(state, view, 1024, 1024));
}
BENCHMARK(BM_IoError);

void BM_RandomBytes16(benchmark::State& bench) {
  NodeHostState state = live_state();
  Memory memory;
  const GuestMemory view = memory.view();
  for (auto _ : bench) benchmark::DoNotOptimize(host_random_bytes(state, view, 1024, 16));
}
BENCHMARK(BM_RandomBytes16);

void BM_TcpRoundTrip64(benchmark::State& bench) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener, 1);
  socklen_t size = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);

  NodeHostState state = live_state();
  Memory memory;
  const GuestMemory view = memory.view();
  std::memcpy(memory.bytes.data(), "127.0.0.1", 9);
  const std::int32_t handle =
      host_tcp_open(state, view, 0, 9, ntohs(address.sin_port), 1000).value_or(-1);
  if (handle < 0) {
    bench.SkipWithError("open");
    ::close(listener);
    return;
  }
  const int peer = ::accept(listener, nullptr, nullptr);
  std::thread echo([peer] {
    char buffer[256];
    while (true) {
      const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
      if (got <= 0 || ::send(peer, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) {
        break;
      }
    }
  });
  for (auto _ : bench) {
    if (host_tcp_send(state, view, handle, 100, 64, 1000).value_or(-1) != 64) {
      bench.SkipWithError("send");
      break;
    }
    std::int32_t received = 0;
    while (received < 64) {
      const std::int32_t got =
          host_tcp_recv(state, view, handle, 2048 + received, 64, 1000).value_or(-1);
      if (got <= 0) {
        bench.SkipWithError("receive");
        break;
      }
      received += got;
    }
  }
  host_tcp_close(state, handle);
  echo.join();
  ::close(peer);
  ::close(listener);
}
BENCHMARK(BM_TcpRoundTrip64)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmor::node_host
