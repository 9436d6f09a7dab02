// For the benchmarks that flood a server: the editor server in a child process of its own, so
// that its memory is its own, what the system says of a process's memory, and one request on a
// new connection to either server.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "agent/bench_agent_process.hpp"
#include "base/digest.hpp"
#include "bench_cleanup.hpp"
#include "net/socket.hpp"
#include "net/tls.hpp"
#include "server/serve_loop.hpp"

namespace velmor::bench {

// The kilobytes of `field` ("VmRSS", "VmHWM") in /proc/<pid>/status, in megabytes.
inline double status_megabytes(int pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  }
  return 0;
}

// An editor server with `token`, serving `root` on a port of its own on 127.0.0.1 with the
// server's own places, ended with its child process when dropped.
struct EditorChild {
  int pid = -1;
  std::string address;

  EditorChild(const std::string& token, const std::filesystem::path& root) {
    net::Listener listener = net::listen(net::parse_socket_address("127.0.0.1:0").value()).value();
    address = "127.0.0.1:" + std::to_string(listener.port());
    pid = ::fork();
    if (pid == 0) {
      const auto served = std::make_shared<const server::ServeState>(
          server::ServeState{token, root, true, "127.0.0.1"});
      auto services = std::make_shared<server::ServeServices>();
      services->engine = "0.1.0";
      server::serve_connections(listener, served, services);
    }
    remember_child(pid);
    listener.close();
  }
  ~EditorChild() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      forget_child(pid);
    }
  }
  EditorChild(const EditorChild&) = delete;
  EditorChild& operator=(const EditorChild&) = delete;
};

// A `velmor agent` whose home is below `folder`, paired with one desk by `token`.
inline Result<BenchAgent> start_paired_agent(const std::filesystem::path& folder,
                                             const std::string& token) {
  const std::filesystem::path home = folder / "home";
  std::filesystem::create_directories(home / "agent");
  std::ofstream(home / "agent" / "paired.toml")
      << "[desk]\npaired = 1\ntoken = \"" << sha256_digest(token).value() << "\"\n";
  return start_agent(home, folder / "line");
}

// Every byte until the server closes; empty when the connection failed.
inline std::string read_to_end(const std::function<Result<std::size_t>(char*, std::size_t)>& read) {
  std::string all;
  char chunk[16384];
  for (;;) {
    const Result<std::size_t> got = read(chunk, sizeof chunk);
    if (!got.ok() || *got == 0) return all;
    all.append(chunk, *got);
  }
}

// A blocking connection to `address` with 30 s time-outs; none when it cannot be made.
inline std::optional<net::Socket> connect_to(const std::string& address) {
  using namespace std::chrono_literals;
  Result<net::Socket> socket =
      net::connect(net::parse_socket_address(address).value(), net::Clock::now() + 30s);
  if (!socket.ok() || !socket->set_blocking(true).ok() || !socket->set_timeouts(30s).ok()) {
    return std::nullopt;
  }
  return std::move(*socket);
}

// The answer to `request` sent on a new plain connection; empty when none came.
inline std::string plain_answer(const std::string& address, const std::string& request) {
  std::optional<net::Socket> socket = connect_to(address);
  if (!socket || !socket->write_all(request).ok()) return {};
  return read_to_end([&](char* data, std::size_t size) { return socket->read_some(data, size); });
}

// The answer to `request` sent on a new TLS connection to the agent, `pause` after the handshake
// (as over a link whose round trip takes that long); empty when none came.
inline std::string agent_answer(const std::string& address, const std::string& request,
                                std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
  using namespace std::chrono_literals;
  std::optional<net::Socket> socket = connect_to(address);
  if (!socket) return {};
  net::AgentTlsOutcome outcome = net::agent_tls_client(std::move(*socket), address, std::nullopt);
  auto* connected = std::get_if<net::TlsConnected>(&outcome);
  if (connected != nullptr && pause > 0ms) std::this_thread::sleep_for(pause);
  if (connected == nullptr || !connected->stream.write_all(request).ok() ||
      !connected->stream.flush().ok()) {
    return {};
  }
  return read_to_end([&](char* data, std::size_t size) {
    return connected->stream.read_some(data, size, net::Clock::now() + 30s);
  });
}

}  // namespace velmor::bench
