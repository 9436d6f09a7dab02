// A legitimate request's latency, and the server's memory, while hostile strangers hold 2,000
// idle connections, 256 that trickle a head, 256 that trickle a body and 256 that announce a
// 16 MiB body they never send, against the editor server (run in a child process of its own) and
// against a real `velmor agent`. Each hostile connection is opened again as soon as the server
// closes or answers it. The goal: each legitimate request answered within 1 s, and the server's
// resident memory (`server_rss_MB`, and its peak `server_peak_MB`) under 200 MB.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "server/serve_loop.hpp"

namespace velmor::bench {
namespace {

using namespace std::chrono_literals;
using net::test::HostileFlood;

constexpr std::size_t kIdle = 2000;
constexpr std::size_t kTrickled = 256;
constexpr const char* kToken = "bench-flood-token";

// The kilobytes of `field` ("VmRSS", "VmHWM") in /proc/<pid>/status.
double status_megabytes(int pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  }
  return 0;
}

// Every byte until the server closes; empty when the connection failed.
std::string read_to_end(const std::function<Result<std::size_t>(char*, std::size_t)>& read) {
  std::string all;
  char chunk[16384];
  for (;;) {
    const Result<std::size_t> got = read(chunk, sizeof chunk);
    if (!got.ok() || *got == 0) return all;
    all.append(chunk, *got);
  }
}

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

// The editor server in a child process of its own, so that its memory is its own.
struct EditorChild {
  int pid = -1;
  std::string address;
  ~EditorChild() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      forget_child(pid);
    }
  }
};

void BM_EditorServerUnderFlood(benchmark::State& state) {
  const BenchFolder folder;
  net::Listener listener = net::listen(net::parse_socket_address("127.0.0.1:0").value()).value();
  EditorChild child;
  child.address = "127.0.0.1:" + std::to_string(listener.port());
  child.pid = ::fork();
  if (child.pid == 0) {
    const auto served = std::make_shared<const server::ServeState>(
        server::ServeState{kToken, folder.path, true, "127.0.0.1"});
    auto services = std::make_shared<server::ServeServices>();
    services->engine = "0.1.0";
    server::serve_connections(listener, served, services);
  }
  remember_child(child.pid);
  listener.close();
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
  measure(state, child.pid, [&] {
    Result<net::Socket> socket =
        net::connect(net::parse_socket_address(at).value(), net::Clock::now() + 30s);
    if (!socket.ok() || !socket->set_blocking(true).ok() || !socket->set_timeouts(30s).ok()) {
      return false;
    }
    if (!socket->write_all(legit).ok()) return false;
    return read_to_end([&](char* data, std::size_t size) { return socket->read_some(data, size); })
        .starts_with("HTTP/1.1 200");
  });
}
BENCHMARK(BM_EditorServerUnderFlood)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(50);

void BM_AgentUnderFlood(benchmark::State& state) {
  const BenchFolder folder;
  const std::filesystem::path home = folder.path / "home";
  std::filesystem::create_directories(home / "agent");
  std::ofstream(home / "agent" / "paired.toml")
      << "[desk]\npaired = 1\ntoken = \"" << sha256_digest(kToken).value() << "\"\n";
  Result<BenchAgent> agent = start_agent(home, folder.path / "line");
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
  measure(state, agent->child.pid(), [&] {
    Result<net::Socket> socket =
        net::connect(net::parse_socket_address(at).value(), net::Clock::now() + 30s);
    if (!socket.ok() || !socket->set_blocking(true).ok() || !socket->set_timeouts(30s).ok()) {
      return false;
    }
    net::AgentTlsOutcome outcome = net::agent_tls_client(std::move(*socket), at, std::nullopt);
    auto* connected = std::get_if<net::TlsConnected>(&outcome);
    if (connected == nullptr || !connected->stream.write_all(legit).ok() ||
        !connected->stream.flush().ok()) {
      return false;
    }
    return read_to_end([&](char* data, std::size_t size) {
             return connected->stream.read_some(data, size, net::Clock::now() + 30s);
           })
        .starts_with("HTTP/1.1 200");
  });
}
BENCHMARK(BM_AgentUnderFlood)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);

}  // namespace
}  // namespace velmor::bench
