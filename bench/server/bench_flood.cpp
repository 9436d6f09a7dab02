// A legitimate request's latency, and the server's memory, while hostile strangers hold 2,000
// idle connections, 256 that trickle a head, 256 that trickle a body and 256 that announce a
// 16 MiB body they never send, against the editor server (run in a child process of its own) and
// against a real `velmor agent`. Each hostile connection is opened again as soon as the server
// closes or answers it. The goal: each legitimate request answered within 1 s, and the server's
// resident memory (`server_rss_MB`, and its peak `server_peak_MB`) under 200 MB.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/bench_agent_process.hpp"
#include "base/digest.hpp"
#include "bench_folder.hpp"
#include "net/hostile_peers.hpp"
#include "net/socket.hpp"
#include "net/tls.hpp"
#include "server/flooded_servers.hpp"

namespace velmor::bench {
namespace {

using namespace std::chrono_literals;
using net::test::HostileFlood;

constexpr std::size_t kIdle = 2000;
constexpr std::size_t kTrickled = 256;
constexpr const char* kToken = "bench-flood-token";

// The four hostile floods, against the server at `address` over `open`.
struct Floods {
  std::vector<std::unique_ptr<HostileFlood>> all;
};

Floods start_floods(const net::test::OpenPeer& idle, const net::test::OpenPeer& head,
                    const net::test::OpenPeer& body, const net::test::OpenPeer& announced) {
  Floods floods;
  floods.all.push_back(std::make_unique<HostileFlood>(kIdle, idle));
  floods.all.push_back(std::make_unique<HostileFlood>(kTrickled, head, "X-Slow: aaaaaaaa\r\n"));
  floods.all.push_back(std::make_unique<HostileFlood>(kTrickled, body, "{"));
  floods.all.push_back(std::make_unique<HostileFlood>(kTrickled, announced));
  return floods;
}

// Runs `request` once an iteration while the floods last, timing each; reports the slowest, the
// failures and the server's memory.
void measure(benchmark::State& state, int server_pid, const std::function<bool()>& request) {
  double slowest = 0;
  std::size_t failed = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!request()) ++failed;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    slowest = std::max(slowest, took.count());
    state.SetIterationTime(took.count());
  }
  state.counters["slowest_s"] = slowest;
  state.counters["failed"] = static_cast<double>(failed);
  state.counters["server_rss_MB"] = status_megabytes(server_pid, "VmRSS");
  state.counters["server_peak_MB"] = status_megabytes(server_pid, "VmHWM");
}

void BM_EditorServerUnderFlood(benchmark::State& state) {
  const BenchFolder folder;
  const EditorChild child(kToken, folder.path);
  const std::string at = child.address;
  const std::string host = "Host: " + at + "\r\n";
  const auto plain = [at](std::string opening) {
    return [at, opening] { return net::test::open_plain(at, opening); };
  };
  const Floods floods = start_floods(
      plain(""), plain("GET /api/health HTTP/1.1\r\n" + host),
      plain("POST /api/verb HTTP/1.1\r\n" + host + "Content-Length: 1000000\r\n\r\n"),
      plain("POST /api/upload HTTP/1.1\r\n" + host + "Content-Length: 16777216\r\n\r\n"));
  const std::string legit = std::string("GET /api/health HTTP/1.1\r\n") + host +
                            "Authorization: Bearer " + kToken + "\r\n\r\n";
  measure(state, child.pid, [&] { return plain_answer(at, legit).starts_with("HTTP/1.1 200"); });
}
BENCHMARK(BM_EditorServerUnderFlood)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(50);

void BM_AgentUnderFlood(benchmark::State& state) {
  const BenchFolder folder;
  Result<BenchAgent> agent = start_paired_agent(folder.path, kToken);
  if (!agent.ok()) {
    state.SkipWithError(agent.error().text().c_str());
    return;
  }
  const std::string at = agent->address;
  const auto plain = [at](std::string opening) {
    return [at, opening] { return net::test::open_plain(at, opening); };
  };
  const auto tls = [at](std::string opening) {
    return [at, opening] { return net::test::open_tls(at, opening); };
  };
  const Floods floods =
      start_floods(plain(""), tls("GET /hello HTTP/1.1\r\n"),
                   tls("POST /pair HTTP/1.1\r\nContent-Length: 60000\r\n\r\n"),
                   tls("POST /pair HTTP/1.1\r\nContent-Length: 16777216\r\n\r\n"));
  const std::string legit =
      std::string("GET /health HTTP/1.1\r\nAuthorization: Bearer ") + kToken + "\r\n\r\n";
  measure(state, agent->child.pid(),
          [&] { return agent_answer(at, legit).starts_with("HTTP/1.1 200"); });
}
BENCHMARK(BM_AgentUnderFlood)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);

}  // namespace
}  // namespace velmor::bench
