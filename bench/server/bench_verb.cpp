// `velmor --version` answered through POST /api/verb on a loopback connection, beside the same
// child spawned directly and read to its end: the route's own cost is the difference.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "net/socket.hpp"
#include "platform/child_process.hpp"
#include "server/serve_loop.hpp"
#include "server/verb_children.hpp"

namespace velmor::bench {
namespace {

using namespace std::chrono_literals;

constexpr const char* kProgram = VELMOR_BIN_DIR "/velmor";

std::string read_all(int fd) {
  std::string bytes;
  char chunk[4096];
  ssize_t got = 0;
  while ((got = ::read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(got));
  return bytes;
}

void BM_VersionSpawnedDirectly(benchmark::State& state) {
  for (auto _ : state) {
    platform::ChildSpec spec;
    spec.argv = {kProgram, "--version"};
    spec.output = platform::ChildStream::pipe;
    spec.errors = platform::ChildStream::pipe;
    platform::ContainedChild child = platform::ContainedChild::start(spec).value();
    benchmark::DoNotOptimize(read_all(child.output_fd()));
    benchmark::DoNotOptimize(read_all(child.errors_fd()));
    child.wait();
  }
}
BENCHMARK(BM_VersionSpawnedDirectly)->Unit(benchmark::kMillisecond)->UseRealTime();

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

void BM_VersionThroughApiVerb(benchmark::State& state) {
  const net::SocketAddress& at = served_address();
  const std::string body = R"({"argv": ["--version"], "budget_ms": 10000})";
  const std::string request =
      "POST /api/verb HTTP/1.1\r\nAuthorization: Bearer bench-token\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  for (auto _ : state) {
    net::Socket socket = net::connect(at, net::Clock::now() + 5s).value();
    (void)socket.set_blocking(true);
    (void)socket.write_all(request);
    const std::string answer = read_all(socket.fd());
    if (answer.compare(0, 15, "HTTP/1.1 200 OK") != 0) state.SkipWithError("not answered");
  }
}
BENCHMARK(BM_VersionThroughApiVerb)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velmor::bench
