// The agent's handshakes per second: 16 client threads on loopback, each opening a new TLS 1.3
// connection for every GET /hello, against a real `velmor agent` and against
// `openssl s_server -tls1_3 -www` serving with the same certificate and key, for the same time
// each, one after the other. The goal is at least 0.7 times openssl's rate.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "bench_agent_process.hpp"
#include "bench_folder.hpp"
#include "net/address.hpp"
#include "net/socket.hpp"
#include "net/tls.hpp"
#include "platform/child_process.hpp"

namespace {

using namespace std::chrono_literals;
using namespace velmor;

constexpr int kClients = 16;
constexpr std::chrono::seconds kRunTime{3};
constexpr std::string_view kRequest =
    "GET /hello HTTP/1.1\r\nHost: agent\r\nConnection: close\r\n\r\n";

// One whole exchange on a new connection: the handshake, the request and the answer up to the
// server's close; whether the answer began as a success.
bool one_hello(const net::SocketAddress& at, const std::string& address) {
  Result<net::Socket> socket = net::connect(at, net::Clock::now() + 5s);
  if (!socket.ok() || !socket->set_blocking(true).ok() || !socket->set_timeouts(10s).ok()) {
    return false;
  }
  socket->set_no_delay();
  net::AgentTlsOutcome outcome = net::agent_tls_client(std::move(*socket), address, std::nullopt);
  auto* connected = std::get_if<net::TlsConnected>(&outcome);
  if (connected == nullptr) return false;
  if (!connected->stream.write_all(kRequest).ok() || !connected->stream.flush().ok()) return false;
  std::string answer;
  char chunk[16384];
  for (;;) {
    const Result<std::size_t> got =
        connected->stream.read_some(chunk, sizeof chunk, net::Clock::now() + 10s);
    // openssl's server may close without its notice; what it sent still counts.
    if (!got.ok() || *got == 0) break;
    answer.append(chunk, *got);
  }
  return answer.starts_with("HTTP/1.1 200") || answer.starts_with("HTTP/1.0 200");
}

struct Rate {
  double per_second = 0;
  long failures = 0;
};

Rate run_clients(const std::string& address) {
  const net::SocketAddress at = *net::parse_socket_address(address);
  std::atomic<long> done{0};
  std::atomic<long> failed{0};
  const auto start = net::Clock::now();
  const auto until = start + kRunTime;
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      while (net::Clock::now() < until) (one_hello(at, address) ? done : failed)++;
    });
  }
  for (std::thread& client : clients) client.join();
  const double seconds = std::chrono::duration<double>(net::Clock::now() - start).count();
  return {static_cast<double>(done.load()) / seconds, failed.load()};
}

bool wait_for_listener(const std::string& address) {
  const net::SocketAddress at = *net::parse_socket_address(address);
  const auto until = net::Clock::now() + 10s;
  while (net::Clock::now() < until) {
    if (net::connect(at, net::Clock::now() + 1s).ok()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

void AgentBesideOpensslServer(benchmark::State& state) {
  const bench::BenchFolder folder;
  const std::filesystem::path home = folder.path / "home";
  for (auto _ : state) {
    // The agent, on a port it chose.
    Result<bench::BenchAgent> agent = bench::start_agent(home, folder.path / "line");
    if (!agent.ok()) return state.SkipWithError(agent.error().text().c_str());
    const std::string agent_address = agent->address;
    const Rate ours = run_clients(agent_address);
    agent->child.kill_group();

    // openssl's server with the certificate and key the agent made.
    const std::string port =
        std::to_string(net::SocketAddress(*net::parse_socket_address(agent_address)).port());
    const std::filesystem::path state_folder = home / "agent";
    Result<platform::ContainedChild> openssl = bench::start_child(
        {"openssl", "s_server", "-tls1_3", "-www", "-quiet", "-no_ticket", "-accept",
         "127.0.0.1:" + port, "-cert", (state_folder / "certificate.der").string(), "-certform",
         "DER", "-key", (state_folder / "key.der").string(), "-keyform", "DER"},
        true);
    if (!openssl.ok()) return state.SkipWithError(openssl.error().text().c_str());
    const std::string openssl_address = "127.0.0.1:" + port;
    if (!wait_for_listener(openssl_address)) {
      return state.SkipWithError("openssl s_server did not listen");
    }
    const Rate theirs = run_clients(openssl_address);
    openssl->kill_group();

    state.SetIterationTime(2.0 * static_cast<double>(kRunTime.count()));
    state.counters["agent_per_second"] = ours.per_second;
    state.counters["agent_failures"] = static_cast<double>(ours.failures);
    state.counters["openssl_per_second"] = theirs.per_second;
    state.counters["openssl_failures"] = static_cast<double>(theirs.failures);
    state.counters["ratio"] = ours.per_second / theirs.per_second;
    std::printf("agent %.0f handshakes/s, openssl s_server %.0f: %.2fx, goal 0.70x: %s\n",
                ours.per_second, theirs.per_second, ours.per_second / theirs.per_second,
                ours.per_second >= 0.7 * theirs.per_second ? "met" : "NOT met");
  }
}
BENCHMARK(AgentBesideOpensslServer)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
