// Legitimate requests while a cheap handshake flood goes on: four threads each open about 300
// connections a second to the server, send the first 11 bytes of a TLS ClientHello and stop,
// keeping their last 512 open. Against a real `velmor agent`: 64 desk requests (GET /health with
// a paired token) and 64 of the route open to strangers (GET /hello), each on a new TLS
// connection; against the editor server, in a child process: 128 GET /api/health with the token.
// The goal: every request answered, the 99th percentile of their times within 1 s, and the
// server's resident memory (`server_rss_MB`, its peak `server_peak_MB`) under 200 MB.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "agent/bench_agent_process.hpp"
#include "base/digest.hpp"
#include "bench_folder.hpp"
#include "net/socket.hpp"
#include "net/tls.hpp"
#include "server/flooded_servers.hpp"

namespace velmor::bench {
namespace {

using namespace std::chrono_literals;

constexpr const char* kToken = "bench-handshake-flood-token";
constexpr int kFloodThreads = 4;
constexpr int kOpensPerSecond = 300;  // by each thread
constexpr std::size_t kKeptOpen = 512;
constexpr int kRequests = 64;
const std::string kFragment("\x16\x03\x01\x02\x00\x01\x00\x01\xFC\x03\x03", 11);

// The flood, on threads of its own until it is dropped.
class HandshakeFlood {
 public:
  explicit HandshakeFlood(const std::string& address) {
    const net::SocketAddress at = net::parse_socket_address(address).value();
    for (int i = 0; i < kFloodThreads; ++i) threads_.emplace_back([this, at] { run(at); });
  }
  ~HandshakeFlood() {
    stop_.store(true);
    for (std::thread& thread : threads_) thread.join();
  }
  HandshakeFlood(const HandshakeFlood&) = delete;
  HandshakeFlood& operator=(const HandshakeFlood&) = delete;
  long opened() const { return opened_.load(); }

 private:
  void run(const net::SocketAddress& at) {
    std::deque<net::Socket> open;
    const auto every = std::chrono::microseconds(1'000'000 / kOpensPerSecond);
    auto next = net::Clock::now();
    while (!stop_.load()) {
      Result<net::Socket> socket = net::connect(at, net::Clock::now() + 1s);
      if (socket.ok() && socket->set_blocking(true).ok() && socket->write_all(kFragment).ok()) {
        open.push_back(std::move(*socket));
        opened_.fetch_add(1);
        if (open.size() > kKeptOpen) open.pop_front();
      }
      next += every;
      std::this_thread::sleep_until(next);
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<long> opened_{0};
  std::vector<std::thread> threads_;
};

// Runs each of `requests` once, timed, while the flood goes on, and reports how many were
// answered, their 99th percentile and slowest times, and the server's memory.
void measure(benchmark::State& state, int server_pid, const HandshakeFlood& flood,
             const std::vector<std::function<bool()>>& requests) {
  for (auto _ : state) {
    std::vector<double> times;
    std::size_t answered = 0;
    const auto began = std::chrono::steady_clock::now();
    for (const auto& request : requests) {
      const auto start = std::chrono::steady_clock::now();
      if (request()) ++answered;
      times.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    state.SetIterationTime(seconds);
    std::sort(times.begin(), times.end());
    const double p99 = times[std::min(times.size() - 1, (times.size() * 99 + 99) / 100 - 1)];
    const double rss = status_megabytes(server_pid, "VmRSS");
    const double peak = status_megabytes(server_pid, "VmHWM");
    state.counters["answered_pct"] =
        100.0 * static_cast<double>(answered) / static_cast<double>(requests.size());
    state.counters["p99_s"] = p99;
    state.counters["slowest_s"] = times.back();
    state.counters["flood_per_s"] = static_cast<double>(flood.opened()) / seconds;
    state.counters["server_rss_MB"] = rss;
    state.counters["server_peak_MB"] = peak;
    const bool met = answered == requests.size() && p99 <= 1.0 && peak < 200;
    std::printf("%zu of %zu answered, p99 %.3f s, flood %.0f/s, peak %.0f MB: goal %s\n", answered,
                requests.size(), p99, static_cast<double>(flood.opened()) / seconds, peak,
                met ? "met" : "NOT met");
  }
}

void BM_AgentUnderHandshakeFlood(benchmark::State& state) {
  const BenchFolder folder;
  Result<BenchAgent> agent = start_paired_agent(folder.path, kToken);
  if (!agent.ok()) return state.SkipWithError(agent.error().text().c_str());
  const std::string at = agent->address;
  const HandshakeFlood flood(at);
  std::this_thread::sleep_for(1s);  // the flood fills the places first
  const std::string desk =
      std::string("GET /health HTTP/1.1\r\nAuthorization: Bearer ") + kToken + "\r\n\r\n";
  const std::string hello = "GET /hello HTTP/1.1\r\n\r\n";
  std::vector<std::function<bool()>> requests;
  for (int i = 0; i < kRequests; ++i) {
    requests.emplace_back([&] { return agent_answer(at, desk).starts_with("HTTP/1.1 200"); });
    requests.emplace_back([&] { return agent_answer(at, hello).starts_with("HTTP/1.1 200"); });
  }
  measure(state, agent->child.pid(), flood, requests);
}
BENCHMARK(BM_AgentUnderHandshakeFlood)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

void BM_EditorServerUnderHandshakeFlood(benchmark::State& state) {
  const BenchFolder folder;
  const EditorChild child(kToken, folder.path);
  const std::string at = child.address;
  const HandshakeFlood flood(at);
  std::this_thread::sleep_for(1s);
  const std::string health = "GET /api/health HTTP/1.1\r\nHost: " + at +
                             "\r\nAuthorization: Bearer " + kToken + "\r\n\r\n";
  const std::function<bool()> request = [&] {
    return plain_answer(at, health).starts_with("HTTP/1.1 200");
  };
  measure(state, child.pid, flood, std::vector<std::function<bool()>>(2 * kRequests, request));
}
BENCHMARK(BM_EditorServerUnderHandshakeFlood)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace
}  // namespace velmor::bench
