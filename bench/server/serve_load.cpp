// A load driver for the editor server: 8 client threads on loopback, each opening a connection
// per request, against this server (its accept loop, router and services, as `velmor serve`
// runs them, with an asset table of a 1 MiB file built as the program's is) and
// against `python3 -m http.server` serving the same bytes from a folder. Every run is bounded in
// time and in requests, and only 127.0.0.1 is reached.
//
//   bench_serve_load [seconds per run, default 3]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/build_info.hpp"
#include "bench_folder.hpp"
#include "cli/support/update_check.hpp"
#include "net/socket.hpp"
#include "pipeline/lockfile.hpp"
#include "server/serve_loop.hpp"
#include "server/serve_state.hpp"

extern char** environ;

namespace velmor::bench {

std::span<const server::Asset> bench_assets();

namespace {

using namespace std::chrono_literals;

constexpr int kClients = 8;
constexpr long kMaxRequests = 500'000;
constexpr const char* kToken = "00112233445566778899aabbccddeeff";

struct Load {
  long requests = 0;
  long failures = 0;
  double bytes = 0;
  double seconds = 0;
};

// Whole answers until the server closes; the answer's size, or -1 when it failed.
long one_request(const net::SocketAddress& at, const std::string& request) {
  Result<net::Socket> socket = net::connect(at, net::Clock::now() + 5s);
  if (!socket.ok() || !socket->set_blocking(true).ok()) return -1;
  if (!socket->write_all(request).ok()) return -1;
  long total = 0;
  static thread_local std::vector<char> chunk(256 * 1024);
  for (;;) {
    const Result<std::size_t> got = socket->read_some(chunk.data(), chunk.size());
    if (!got.ok()) return -1;
    if (*got == 0) break;
    // "HTTP/1.x 200": Python answers in HTTP/1.0.
    if (total == 0 && (*got < 12 || std::string_view(chunk.data() + 8, 4) != " 200")) return -1;
    total += static_cast<long>(*got);
  }
  return total;
}

// The body of one answer; empty when there was none.
std::string fetch_body(const net::SocketAddress& at, const std::string& path) {
  Result<net::Socket> socket = net::connect(at, net::Clock::now() + 5s);
  if (!socket.ok() || !socket->set_blocking(true).ok()) return {};
  const std::string request =
      "GET " + path + " HTTP/1.1\r\nAuthorization: Bearer " + std::string(kToken) + "\r\n\r\n";
  if (!socket->write_all(request).ok()) return {};
  std::string answer;
  char chunk[4096];
  for (;;) {
    const Result<std::size_t> got = socket->read_some(chunk, sizeof chunk);
    if (!got.ok() || *got == 0) break;
    answer.append(chunk, *got);
  }
  const std::size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

Load run_load(const net::SocketAddress& at, const std::string& path, std::chrono::seconds time) {
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + at.text() +
                              "\r\nAuthorization: Bearer " + kToken + "\r\n\r\n";
  std::atomic<long> requests{0}, failures{0}, bytes{0};
  const auto start = net::Clock::now();
  const auto until = start + time;
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      while (net::Clock::now() < until && requests.load() < kMaxRequests) {
        const long got = one_request(at, request);
        if (got < 0) {
          ++failures;
        } else {
          ++requests;
          bytes += got;
        }
      }
    });
  }
  for (std::thread& client : clients) client.join();
  Load load;
  load.requests = requests;
  load.failures = failures;
  load.bytes = static_cast<double>(bytes.load());
  load.seconds = std::chrono::duration<double>(net::Clock::now() - start).count();
  return load;
}

// `python3 -m http.server` on 127.0.0.1 at a port it chose, serving `folder`.
class PythonServer {
 public:
  explicit PythonServer(const std::string& folder) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args{"python3", "-u",        "-m",          "http.server", "0",
                                  "--bind",  "127.0.0.1", "--directory", folder};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    remember_child(pid_);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // "Serving HTTP on 127.0.0.1 port N (...) ..."
    std::string printed;
    char chunk[256];
    while (printed.find('\n') == std::string::npos &&
           net::wait_readable(out[0], net::Clock::now() + 10s)) {
      const ssize_t got = ::read(out[0], chunk, sizeof chunk);
      if (got <= 0) break;
      printed.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    const std::size_t at = printed.find(" port ");
    if (at != std::string::npos) port_ = std::atoi(printed.c_str() + at + 6);
  }
  ~PythonServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      forget_child(pid_);
    }
  }
  PythonServer(const PythonServer&) = delete;
  PythonServer& operator=(const PythonServer&) = delete;
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// Prints the two rates side by side; whether ours met the goal.
bool report(const char* what, const Load& ours, const Load& theirs, bool by_bytes, double goal) {
  const auto rate = [by_bytes](const Load& l) {
    return (by_bytes ? l.bytes / (1024.0 * 1024.0) : static_cast<double>(l.requests)) / l.seconds;
  };
  const char* unit = by_bytes ? "MiB/s" : "requests/s";
  const double ratio = rate(ours) / rate(theirs);
  std::printf(
      "%-22s velmor %10.1f %s (%ld failed)   python %10.1f %s (%ld failed)   "
      "%.2fx, goal %.0fx: %s\n",
      what, rate(ours), unit, ours.failures, rate(theirs), unit, theirs.failures, ratio, goal,
      ratio >= goal ? "met" : "NOT met");
  return ratio >= goal;
}

}  // namespace

int run(int argc, char** argv) {
  const std::chrono::seconds time(argc > 1 ? std::max(1, std::atoi(argv[1])) : 3);
  const std::filesystem::path folder = VELMOR_BENCH_ASSETS;
  // The per-user folder the health answer reads its release notice from: one of this run's own.
  BenchFolder home;
  ::setenv("VELMOR_HOME", home.path.c_str(), 1);

  net::Listener listener =
      net::listen(net::parse_socket_address("127.0.0.1:0").value(), 1024).value();
  const net::SocketAddress ours = listener.local_address().value();
  const auto state = std::make_shared<const server::ServeState>(
      server::ServeState{kToken, folder, true, "127.0.0.1"});
  auto services = std::make_shared<server::ServeServices>();
  services->assets = bench_assets();
  // What `velmor serve` hands the server, the release notice looked up at every health answer.
  services->engine = std::string(kEngineVersion);
  services->release = std::string(velmor::kReleaseVersion);
  services->latest = [] { return cli::update_check(velmor::kReleaseVersion); };
  std::thread([&listener, state, services] {
    server::serve_connections(listener, state, services);
  }).detach();

  // Python serves the health answer's very bytes as a file of the same path.
  const std::string health = fetch_body(ours, "/api/health");
  if (health.empty()) {
    std::fprintf(stderr, "the server did not answer /api/health\n");
    return 1;
  }
  std::filesystem::create_directories(folder / "api");
  std::ofstream(folder / "api" / "health", std::ios::binary) << health;
  bool met = true;
  {
    // Stopped at the end of this block: the process ends below without running destructors.
    PythonServer python(folder.string());
    if (python.port() == 0) {
      std::fprintf(stderr, "python3 -m http.server did not start\n");
      return 1;
    }
    const net::SocketAddress theirs =
        net::parse_socket_address("127.0.0.1:" + std::to_string(python.port())).value();

    std::printf("%d client threads, %lld s a run, a new connection per request\n", kClients,
                static_cast<long long>(time.count()));
    const Load health_ours = run_load(ours, "/api/health", time);
    const Load health_theirs = run_load(theirs, "/api/health", time);
    met &= report("GET /api/health", health_ours, health_theirs, false, 2.0);
    const Load big_ours = run_load(ours, "/assets/big-1a2b3c.js", time);
    const Load big_theirs = run_load(theirs, "/assets/big-1a2b3c.js", time);
    met &= report("GET 1 MiB asset", big_ours, big_theirs, true, 1.0);
  }
  std::fflush(stdout);
  // The server's threads are left to the process's end, which runs no destructor.
  std::error_code ignored;
  std::filesystem::remove_all(home.path, ignored);
  std::_Exit(met ? 0 : 2);
}

}  // namespace velmor::bench

int main(int argc, char** argv) {
  return velmor::bench::run(argc, argv);
}
