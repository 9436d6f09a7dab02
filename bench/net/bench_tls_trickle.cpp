// A paired desk's requests to a real `velmor agent` while hostile TLS peers trickle: 256 that
// finish their handshake and then send a request head a byte every 5 s, 256 that send a /pair
// head and then its body a byte every 5 s, and 256 that announce a 16 MiB body (refused from the
// head), each opened again as soon as the agent closes or answers it. Played twice: the slow heads
// alone, then all three floods; with the desk on loopback, then as a desk over a link of 50 ms
// (its request sent 50 ms after its handshake). Each run sends 80 desk requests (GET /health with
// the paired token), one every 250 ms, each on a new TLS connection. The goal: every one answered
// (`unanswered` 0), whatever the floods; `slowest_s` is the slowest answer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/bench_agent_process.hpp"
#include "bench_folder.hpp"
#include "net/hostile_peers.hpp"
#include "server/flooded_servers.hpp"

namespace velmor::bench {
namespace {

using namespace std::chrono_literals;

constexpr const char* kToken = "bench-tls-trickle-token";
constexpr std::size_t kEachFlood = 256;
constexpr auto kTrickleEvery = 5s;
// Each flood's connections are kept by this many threads, so that each one put out or answered is
// opened again at once, however many are.
constexpr std::size_t kThreadsPerFlood = 8;
constexpr int kDeskRequests = 80;
// The desk's requests are spread over four rounds of the trickle, as a desk that polls does.
constexpr auto kDeskEvery = 250ms;

// `count` hostile connections made by `open`, each sent the next byte of `trickle` every
// kTrickleEvery, and each opened again as soon as the agent closes or answers it.
class EagerFlood {
 public:
  EagerFlood(std::size_t count, net::test::OpenPeer open, std::string trickle = "")
      : open_(std::move(open)), trickle_(std::move(trickle)) {
    for (std::size_t t = 0; t < kThreadsPerFlood; ++t) {
      threads_.emplace_back([this, share = count / kThreadsPerFlood] { run(share); });
    }
  }
  ~EagerFlood() {
    stop_.store(true);
    for (std::thread& thread : threads_) thread.join();
  }
  EagerFlood(const EagerFlood&) = delete;
  EagerFlood& operator=(const EagerFlood&) = delete;
  std::size_t reopened() const { return reopened_.load(); }

 private:
  struct Peer {
    std::unique_ptr<net::test::HostilePeer> peer;
    std::chrono::steady_clock::time_point next_byte;
    std::size_t at = 0;
  };

  void run(std::size_t share) {
    std::vector<Peer> peers(share);
    while (!stop_.load()) {
      const auto now = std::chrono::steady_clock::now();
      for (Peer& p : peers) {
        if (stop_.load()) return;
        bool keep = p.peer && !p.peer->readable();
        if (keep && !trickle_.empty() && now >= p.next_byte) {
          keep = p.peer->write(trickle_.substr(p.at++ % trickle_.size(), 1));
          p.next_byte = now + kTrickleEvery;
        }
        if (keep) continue;
        if (p.peer) reopened_.fetch_add(1);
        p.peer = open_();
        p.next_byte = std::chrono::steady_clock::now() + kTrickleEvery;
      }
      std::this_thread::sleep_for(5ms);
    }
  }

  net::test::OpenPeer open_;
  std::string trickle_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> reopened_{0};
  std::vector<std::thread> threads_;
};

void BM_PairedDeskUnderTlsTrickle(benchmark::State& state) {
  const bool heads_alone = state.range(0) == 0;
  const auto pause = std::chrono::milliseconds(state.range(1));
  const BenchFolder folder;
  Result<BenchAgent> agent = start_paired_agent(folder.path, kToken);
  if (!agent.ok()) return state.SkipWithError(agent.error().text().c_str());
  const std::string at = agent->address;
  const auto tls = [at](std::string opening) {
    return [at, opening] { return net::test::open_tls(at, opening); };
  };
  std::vector<std::unique_ptr<EagerFlood>> floods;
  floods.push_back(std::make_unique<EagerFlood>(kEachFlood, tls("GET /health HTTP/1.1\r\n"),
                                                "X-Slow: aaaaaaaa\r\n"));
  if (!heads_alone) {
    floods.push_back(std::make_unique<EagerFlood>(
        kEachFlood, tls("POST /pair HTTP/1.1\r\nContent-Length: 60000\r\n\r\n"), "{"));
    floods.push_back(std::make_unique<EagerFlood>(
        kEachFlood, tls("POST /pair HTTP/1.1\r\nContent-Length: 16777216\r\n\r\n")));
  }
  const std::string desk =
      std::string("GET /health HTTP/1.1\r\nAuthorization: Bearer ") + kToken + "\r\n\r\n";
  // The floods' first connections are open before the desk asks.
  std::this_thread::sleep_for(2s);
  std::size_t answered = 0;
  std::size_t unanswered = 0;
  double slowest = 0;
  for (auto _ : state) {
    const auto began = std::chrono::steady_clock::now();
    auto next = began;
    for (int i = 0; i < kDeskRequests; ++i) {
      std::this_thread::sleep_until(next);
      next += kDeskEvery;
      const auto start = std::chrono::steady_clock::now();
      if (agent_answer(at, desk, pause).starts_with("HTTP/1.1 200")) {
        ++answered;
      } else {
        ++unanswered;
      }
      slowest = std::max(
          slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  }
  std::size_t reopened = 0;
  for (const auto& flood : floods) reopened += flood->reopened();
  state.counters["answered"] = static_cast<double>(answered);
  state.counters["unanswered"] = static_cast<double>(unanswered);
  state.counters["slowest_s"] = slowest;
  state.counters["hostile_reopened"] = static_cast<double>(reopened);
  std::printf(
      "%s, the desk's request %d ms after its handshake: %zu of %zu desk requests "
      "answered, slowest %.3f s: goal %s\n",
      heads_alone ? "slow heads alone" : "all three floods", static_cast<int>(pause.count()),
      answered, answered + unanswered, slowest, unanswered == 0 ? "met" : "NOT met");
}
BENCHMARK(BM_PairedDeskUnderTlsTrickle)
    ->ArgNames({"all_floods", "pause_ms"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 50})
    ->Args({1, 50})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace
}  // namespace velmor::bench
