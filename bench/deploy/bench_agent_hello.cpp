// The desk's pinned hello to an agent, one fresh connection each time, against a loopback TLS
// server that answers every connection with a fixed hello; and `openssl s_time -new` fetching
// /hello from the same server for as long, for the rate a bare TLS client reaches there. Both
// rates are reported as counters ("per_second"); the goal is the hello within 1.5x of s_time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "base/result.hpp"
#include "deploy/agent_client.hpp"
#include "net/socket.hpp"
#include "net/tls.hpp"
#include "platform/child_process.hpp"

namespace {

using namespace std::chrono_literals;
using namespace velmor;

constexpr std::string_view kHello =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 17\r\n"
    "Connection: close\r\n\r\n{\"agent\":\"line7\"}";

// Reads a request up to its blank line, answers the hello and closes, one connection at a time.
class HelloServer {
 public:
  HelloServer() {
    const net::SelfSigned pair = net::make_self_signed("agent").value();
    fingerprint_ = net::certificate_fingerprint(pair.certificate);
    context_ = net::tls_server_context(pair.certificate, pair.key).value();
    listener_ = net::listen(*net::parse_socket_address("127.0.0.1:0")).value();
    thread_ = std::thread([this] { serve(); });
  }
  ~HelloServer() {
    stopping_ = true;
    thread_.join();
  }
  HelloServer(const HelloServer&) = delete;
  HelloServer& operator=(const HelloServer&) = delete;

  std::string host() const { return "127.0.0.1:" + std::to_string(listener_.port()); }
  const std::string& fingerprint() const { return fingerprint_; }

 private:
  void serve() {
    while (!stopping_) {
      auto accepted = listener_.accept_within(50ms);
      if (!accepted.ok() || !accepted->has_value()) continue;
      (*accepted)->socket.set_no_delay();
      Result<net::TlsStream> stream =
          net::tls_accept(context_, std::move((*accepted)->socket), net::Clock::now() + 5s);
      if (!stream.ok()) continue;
      std::string request;
      char chunk[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const Result<std::size_t> got =
            stream->read_some(chunk, sizeof chunk, net::Clock::now() + 5s);
        if (!got.ok() || *got == 0) break;
        request.append(chunk, *got);
      }
      (void)stream->write_all(kHello);
      (void)stream->flush();
      stream->close();
    }
  }

  std::string fingerprint_;
  std::shared_ptr<const net::TlsServerContext> context_;
  net::Listener listener_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

HelloServer& server() {
  static HelloServer shared;
  return shared;
}

void PinnedHello(benchmark::State& state) {
  HelloServer& agent = server();
  const std::string host = agent.host();
  const std::optional<std::string> pin = agent.fingerprint();
  for (auto _ : state) {
    Result<nlohmann::json> hello = agent_hello_request("line7", host, pin);
    if (!hello.ok() || !hello->is_object()) {
      state.SkipWithError(hello.ok() ? "the hello was not an object"
                                     : hello.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(hello);
  }
  state.counters["per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(PinnedHello)->Unit(benchmark::kMicrosecond)->UseRealTime();

// `openssl s_time -new -www /hello` for three seconds: its count of connections over the wall
// time it ran.
void OpensslSTimeNew(benchmark::State& state) {
  HelloServer& agent = server();
  for (auto _ : state) {
    platform::ChildSpec spec;
    spec.argv = {"openssl", "s_time", "-connect", agent.host(), "-new",
                 "-www",    "/hello", "-time",    "3"};
    spec.search_path = true;
    spec.output = platform::ChildStream::pipe;
    spec.tethered = false;
    const auto started = std::chrono::steady_clock::now();
    Result<platform::ContainedChild> child = platform::ContainedChild::start(spec);
    if (!child.ok()) {
      state.SkipWithError(child.error().text().c_str());
      return;
    }
    std::string output;
    char chunk[4096];
    for (;;) {
      const ssize_t got = ::read(child->output_fd(), chunk, sizeof chunk);
      if (got > 0) {
        output.append(chunk, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        break;
      }
    }
    const platform::ChildEnd end = child->wait();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::smatch found;
    if (!end.succeeded() ||
        !std::regex_search(output, found, std::regex(R"((\d+) connections in)"))) {
      state.SkipWithError("openssl s_time did not report its connections");
      return;
    }
    state.SetIterationTime(seconds);
    state.counters["per_second"] = std::stod(found[1].str()) / seconds;
  }
}
BENCHMARK(OpensslSTimeNew)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
