// GVCP round trips against the aravis fake camera on 127.0.0.1. Run it with its network isolated,
// so that it has 127.0.0.1:3956 to itself: tests/gige/isolated-network bench_gige
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string_view>
#include <thread>

#include "genapi/listing.hpp"
#include "genapi/memory_port.hpp"
#include "genapi/tree.hpp"
#include "gige/device.hpp"
#include "loopback_only.hpp"

namespace {

using namespace velmor::gige;

using velmor::bench::only_loopback;

// The fake camera, started once for the whole run and stopped by its pid at exit.
struct Fake {
  // Stays -1 when no camera was started, which keeps the destructor from signalling anything.
  pid_t pid = -1;
  // Empty until control of the camera is taken; fake_channel takes an empty channel to mean that
  // the benchmarks can't run.
  std::unique_ptr<ControlChannel> channel;
  Fake() {
    if (!only_loopback()) return;
    pid = ::fork();
    // The child becomes the camera. If the program can't be run, _exit ends the child at once,
    // without the exit handlers and static destructors it inherited from the benchmark.
    if (pid == 0) {
      ::execlp("arv-fake-gv-camera-0.8", "arv-fake-gv-camera-0.8", "-i", "127.0.0.1", nullptr);
      ::_exit(127);
    }
    // The camera needs a moment before it answers, so control is tried after every 100 ms pause
    // for up to 10 seconds. A camera program that is not installed also shows up only as this time
    // running out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!channel && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      auto opened = gige_take_control(Ipv4(127, 0, 0, 1));
      if (opened.ok()) channel = std::move(*opened);
    }
  }
  ~Fake() {
    // The channel is closed first, while the camera is still running. The wait after the signal
    // collects the child, so no zombie is left.
    channel.reset();
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

ControlChannel* fake_channel(benchmark::State& state) {
  // Started by the first benchmark that asks. A failed start is kept too, so later benchmarks skip
  // at once instead of waiting again. Callers must return on null.
  static Fake fake;
  if (!fake.channel) state.SkipWithError("needs an isolated network and arv-fake-gv-camera-0.8");
  return fake.channel.get();
}

void BM_ReadRegisterRoundTrip(benchmark::State& state) {
  ControlChannel* channel = fake_channel(state);
  if (channel == nullptr) return;
  for (auto _ : state) {
    auto value = gige_read_register(*channel, reg_heartbeat_timeout);
    if (!value.ok()) state.SkipWithError("the read failed");
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_ReadRegisterRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_ReadFakeDescription(benchmark::State& state) {
  ControlChannel* channel = fake_channel(state);
  if (channel == nullptr) return;
  for (auto _ : state) {
    // 0x3e67 is 15,975 bytes, so at 512 bytes a request this would take 32 round trips.
    // BM_ListFakeDescription reads the same range.
    auto bytes = channel->read_memory(0x10000, 0x3e67);
    if (!bytes.ok()) state.SkipWithError("the read failed");
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_ReadFakeDescription)->Unit(benchmark::kMillisecond);

// Listing the fake camera's own description on the in-memory port (its registers all zero).
void BM_ListFakeDescription(benchmark::State& state) {
  ControlChannel* channel = fake_channel(state);
  if (channel == nullptr) return;
  auto xml = channel->read_memory(0x10000, 0x3e67);
  if (!xml.ok()) {
    state.SkipWithError("the description could not be read");
    return;
  }
  auto tree = velmor::genapi::genapi_parse_xml(std::string(xml->begin(), xml->end()));
  if (!tree.ok()) {
    state.SkipWithError("the description did not parse");
    return;
  }
  // Reading and parsing are done by now, and this port holds no camera data, so the loop times the
  // listing without any network traffic.
  velmor::genapi::MemoryPort port;
  for (auto _ : state)
    benchmark::DoNotOptimize(velmor::genapi::list_features_with_selectors(*tree, port));
}
BENCHMARK(BM_ListFakeDescription)->Unit(benchmark::kMillisecond);

}  // namespace
