// camera_source on the aravis fake camera on 127.0.0.1 at a 10 ms frame period: a warm
// free-running run (waiting pictures thrown away, then the next whole one: budget 2 periods, 20 ms)
// and the discard of the waiting pictures alone (budget 1 ms). Run it with its network isolated,
// so that it has 127.0.0.1:3956 to itself:
//   tests/gige/isolated-network build/release/bench/nodes/bench_camera_source
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "../gige/loopback_only.hpp"
#include "bench_folder.hpp"
#include "gige/camera.hpp"
#include "nodes/camera_source_node.hpp"
#include "nodes/shared_resource.hpp"
#include "toml/parse.hpp"

namespace {
using namespace velmor;

constexpr double kFramePeriodMs = 10.0;

// The fake camera and one warm camera source on it, for the whole run.
struct Scene {
  pid_t pid = -1;
  bench::BenchFolder home;
  NodeContext context = NodeContext::create();
  std::optional<nodes::CameraSourceNode> node;
  std::shared_ptr<nodes::HeldCamera> held;
  Scene() {
    if (!bench::only_loopback()) return;
    ::setenv("VELMOR_HOME", home.path.c_str(), 1);
    pid = ::fork();
    if (pid == 0) {
      ::execlp("arv-fake-gv-camera-0.8", "arv-fake-gv-camera-0.8", "-i", "127.0.0.1", nullptr);
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    context.node_id = "cam";
    node.emplace();
    auto params = toml::parse_value(
        "device = '127.0.0.1'\nexposure_us = 2000\nwarmup_frames = 0\n"
        "features = { AcquisitionFramePeriod = 10000 }");
    if (!params.ok() || !node->bind(context).ok() || !node->configure(*params).ok()) return;
    for (int i = 0; i < 20 && !held; ++i) {
      if (node->run({}).ok()) {
        auto table = nodes::shared_resource<nodes::HeldCameras>(context, "camera_source.held");
        if (table.ok()) held = (*table)->by_address["127.0.0.1"];
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }
  }
  ~Scene() {
    held.reset();
    node.reset();
    context = NodeContext::create();
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

void BM_WarmFreeRunningRun(benchmark::State& state) {
  if (!scene().held) {
    state.SkipWithError("needs an isolated network with the aravis fake camera");
    return;
  }
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!scene().node->run({}).ok()) {
      state.SkipWithError("a run failed");
      return;
    }
  }
  const std::chrono::duration<double, std::milli> spent =
      std::chrono::steady_clock::now() - started;
  state.counters["periods"] =
      spent.count() / static_cast<double>(state.iterations()) / kFramePeriodMs;
}
BENCHMARK(BM_WarmFreeRunningRun)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DiscardPendingFrames(benchmark::State& state) {
  if (!scene().held || !scene().held->camera) {
    state.SkipWithError("needs an isolated network with the aravis fake camera");
    return;
  }
  for (auto _ : state) scene().held->camera->discard_pending_frames();
}
BENCHMARK(BM_DiscardPendingFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
