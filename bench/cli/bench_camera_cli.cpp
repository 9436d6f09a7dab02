// `velmor camera info --json` as the editor's camera page runs it: the built program started cold
// as a child process against the aravis fake camera on 127.0.0.1, with the camera's description
// already cached in the per-user folder (budget: 150 ms wall a run). Run it with its network
// isolated, so that it has 127.0.0.1:3956 to itself:
//   tests/gige/isolated-network build/release/bench/cli/bench_camera_cli
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <thread>

#include "../gige/loopback_only.hpp"
#include "bench_folder.hpp"
#include "quiet_program.hpp"

namespace {
namespace fs = std::filesystem;

using velmor::bench::run_program;

using velmor::bench::only_loopback;

// The fake camera and a per-user folder of the run's own, for the whole run.
struct Scene {
  pid_t pid = -1;
  velmor::bench::BenchFolder own;
  fs::path home = own.path;
  bool ready = false;
  Scene() {
    if (!only_loopback()) return;
    fs::create_directories(home);
    ::setenv("VELMOR_HOME", home.c_str(), 1);
    // The live view's camera is registered with its packet size, as a tuned link leaves it, so
    // that no start of the stream waits on test packets the fake never sends.
    std::FILE* cameras = std::fopen((home / "cameras.toml").c_str(), "w");
    if (cameras) {
      std::fputs("live = { address = \"127.0.0.1\", packet_size = 1500 }\n", cameras);
      std::fclose(cameras);
    }
    pid = ::fork();
    if (pid == 0) {
      ::execlp("arv-fake-gv-camera-0.8", "arv-fake-gv-camera-0.8", "-i", "127.0.0.1", nullptr);
      ::_exit(127);
    }
    // The first run that succeeds has fetched and cached the description.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ready = run_program({"camera", "info", "127.0.0.1", "--json"}) == 0;
    }
  }
  ~Scene() {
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

void BM_CameraInfoJsonFromTheFake(benchmark::State& state) {
  if (!scene().ready) {
    state.SkipWithError("needs an isolated network with the aravis fake camera");
    return;
  }
  for (auto _ : state) {
    if (run_program({"camera", "info", "127.0.0.1", "--json"}) != 0) {
      state.SkipWithError("camera info failed");
      return;
    }
  }
}
BENCHMARK(BM_CameraInfoJsonFromTheFake)->Unit(benchmark::kMillisecond)->UseRealTime();

// `velmor camera grab --json` as the editor's live view runs it, against the same fake (budget:
// three of the fake's frame periods and 30 ms).
void BM_CameraGrabJsonFromTheFake(benchmark::State& state) {
  if (!scene().ready) {
    state.SkipWithError("needs an isolated network with the aravis fake camera");
    return;
  }
  for (auto _ : state) {
    if (run_program({"camera", "grab", "live", "--json"}) != 0) {
      state.SkipWithError("camera grab failed");
      return;
    }
  }
}
BENCHMARK(BM_CameraGrabJsonFromTheFake)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
