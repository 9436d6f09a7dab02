// A streamed child's lines: `seq` printing 200,000 short lines, taken straight from its pipe by
// a reader with an 8 KiB buffer, and streamed by the stream runner as events to a client on a
// loopback connection. Goal: the stream delivers lines at no less than half the pipe's rate.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <thread>

#include "net/socket.hpp"
#include "platform/child_process.hpp"
#include "server/stream_events.hpp"

namespace {

using namespace std::chrono_literals;
namespace net = velmor::net;
namespace platform = velmor::platform;
namespace server = velmor::server;

constexpr long kLines = 200'000;
const std::string kCount = std::to_string(kLines);

long count_feeds(const char* data, std::size_t size) {
  return static_cast<long>(std::count(data, data + size, '\n'));
}

void BM_PipeReader(benchmark::State& state) {
  long lines = 0;
  for (auto _ : state) {
    platform::ChildSpec spec;
    spec.argv = {"/usr/bin/seq", "1", kCount};
    spec.output = platform::ChildStream::pipe;
    spec.tethered = false;
    velmor::Result<platform::ContainedChild> child = platform::ContainedChild::start(spec);
    if (!child.ok()) {
      state.SkipWithError(child.error().text().c_str());
      return;
    }
    std::array<char, 8192> buffer{};
    lines = 0;
    for (;;) {
      const ssize_t got = ::read(child->output_fd(), buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      lines += count_feeds(buffer.data(), static_cast<std::size_t>(got));
    }
    (void)child->wait();
  }
  if (lines != kLines) state.SkipWithError("the pipe reader missed lines");
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_PipeReader)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StreamToLoopbackClient(benchmark::State& state) {
  long events = 0;
  for (auto _ : state) {
    state.PauseTiming();
    net::Listener listener = net::listen(net::parse_socket_address("127.0.0.1:0").value()).value();
    const net::SocketAddress at =
        net::parse_socket_address("127.0.0.1:" + std::to_string(listener.port())).value();
    net::Socket client = net::connect(at, net::Clock::now() + 2s).value();
    (void)client.set_blocking(true);
    net::Socket connection = std::move(listener.accept_within(2s).value()->socket);
    state.ResumeTiming();

    std::thread runner([&connection] {
      server::StreamRun run;
      run.program = "/usr/bin/seq";
      run.argv = {"1", kCount};
      run.folder = "/";
      run.label = "`seq`";
      net::SocketHttpStream writer(connection);
      (void)server::serve_stream_events(run, writer);
      connection.close();
    });
    std::array<char, 64 * 1024> buffer{};
    long feeds = 0;
    for (;;) {
      const velmor::Result<std::size_t> got = client.read_some(buffer.data(), buffer.size());
      if (!got.ok() || *got == 0) break;
      feeds += count_feeds(buffer.data(), *got);
    }
    runner.join();
    // Each event ends in two line feeds, after the head's own; the final event is one more.
    const long head_feeds = count_feeds(server::kStreamHead.data(), server::kStreamHead.size());
    events = (feeds - head_feeds) / 2 - 1;
  }
  if (events != kLines) state.SkipWithError("the stream missed lines");
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_StreamToLoopbackClient)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
