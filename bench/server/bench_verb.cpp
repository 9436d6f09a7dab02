// `velmor --version` answered through POST /api/verb on a new loopback connection, beside the
// same child spawned directly and read to its end: the route's own cost is the difference. The
// two are timed in turns, so that the machine's load falls on both alike, and their medians
// compared. The goal is at most 1.2 times the direct run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/socket.hpp"
#include "platform/child_process.hpp"
#include "server/serve_loop.hpp"
#include "server/verb_children.hpp"
#include "timed_turns.hpp"

namespace velmor::bench {
namespace {

using namespace std::chrono_literals;

constexpr const char* kProgram = VELMOR_BIN_DIR "/velmor";
constexpr int kRounds = 60;

std::string read_all(int fd) {
  std::string bytes;
  char chunk[4096];
  ssize_t got = 0;
  while ((got = ::read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(got));
  return bytes;
}

bool spawned_directly() {
  platform::ChildSpec spec;
  spec.argv = {kProgram, "--version"};
  spec.output = platform::ChildStream::pipe;
  spec.errors = platform::ChildStream::pipe;
  Result<platform::ContainedChild> child = platform::ContainedChild::start(spec);
  if (!child.ok()) return false;
  const std::string out = read_all(child->output_fd());
  benchmark::DoNotOptimize(read_all(child->errors_fd()));
  return child->wait().succeeded() && out.starts_with("velmor ");
}

// One server for the whole run; its loop thread is let go at the end.
const net::SocketAddress& served_address() {
  static const net::SocketAddress address = [] {
    auto listener = std::make_shared<net::Listener>(
        net::listen(net::parse_socket_address("127.0.0.1:0").value()).value());
    const net::SocketAddress at =
        net::parse_socket_address("127.0.0.1:" + std::to_string(listener->port())).value();
    auto state = std::make_shared<const server::ServeState>(
        server::ServeState{"bench-token", "/tmp", true, "127.0.0.1"});
    auto services = std::make_shared<server::ServeServices>();
    services->verbs.run_child =
        [](const std::filesystem::path& folder, const std::vector<std::string>& argv,
           const std::optional<std::string>& stdin, server::ChildBudget budget) {
          return server::run_verb_child(kProgram, folder, argv, stdin, budget);
        };
    std::shared_ptr<const server::ServeServices> shared = services;
    std::thread([listener, state, shared] {
      server::serve_connections(*listener, state, shared);
    }).detach();
    return at;
  }();
  return address;
}

bool through_api_verb(const std::string& request) {
  Result<net::Socket> socket = net::connect(served_address(), net::Clock::now() + 5s);
  if (!socket.ok()) return false;
  (void)socket->set_blocking(true);
  (void)socket->write_all(request);
  const std::string answer = read_all(socket->fd());
  return answer.starts_with("HTTP/1.1 200 OK") && answer.find("velmor ") != std::string::npos;
}

void VersionThroughApiVerbBesideDirectRun(benchmark::State& state) {
  const std::string body = R"({"argv": ["--version"], "budget_ms": 10000})";
  const std::string request =
      "POST /api/verb HTTP/1.1\r\nAuthorization: Bearer bench-token\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  bool failed = false;
  for (auto _ : state) {
    // The first of each warms the caches.
    failed = !through_api_verb(request) || !spawned_directly();
    std::vector<double> route_ms;
    std::vector<double> direct_ms;
    for (int round = 0; round < kRounds && !failed; ++round) {
      route_ms.push_back(timed_ms([&] { failed = failed || !through_api_verb(request); }));
      direct_ms.push_back(timed_ms([&] { failed = failed || !spawned_directly(); }));
    }
    if (failed) return state.SkipWithError("a run of the verb failed");
    const double ours = median_ms(route_ms);
    const double theirs = median_ms(direct_ms);
    state.SetIterationTime((ours + theirs) * kRounds / 1000.0);
    state.counters["route_ms"] = ours;
    state.counters["direct_ms"] = theirs;
    state.counters["ratio"] = ours / theirs;
    std::printf(
        "POST /api/verb %.2f ms, direct run %.2f ms (medians of %d): %.2fx, goal 1.20x: %s\n", ours,
        theirs, kRounds, ours / theirs, ours <= 1.2 * theirs ? "met" : "NOT met");
  }
}
BENCHMARK(VersionThroughApiVerbBesideDirectRun)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmor::bench
