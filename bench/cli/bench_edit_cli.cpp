// The edit verbs as the editor meets them: the built program started cold as a child process for
// each `add`, `set`, `connect` and `rm` on a 100-node inspection, beside `velmor validate` of the
// same file. Each edit's counter `vs_validate` is its wall time over validate's in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_folder.hpp"
#include "quiet_program.hpp"
#include "row_of_checks.hpp"

namespace {
namespace fs = std::filesystem;

constexpr int kNodes = 100;

using velmor::bench::row_of_checks;
using velmor::bench::run_program;

struct Scene {
  velmor::bench::BenchFolder own;
  fs::path root = own.path;
  fs::path pipeline;
  std::string text;
  Scene() {
    fs::create_directories(root / "home");
    ::setenv("VELMOR_HOME", (root / "home").c_str(), 1);
    pipeline = root / "pipeline.toml";
    text = row_of_checks(kNodes, kNodes - 1);
    reset();
  }
  void reset() const { std::ofstream(pipeline, std::ios::binary | std::ios::trunc) << text; }
};

Scene& scene() {
  static Scene s;
  return s;
}

// One edit per iteration on the fresh 100-node file, and one validate of that file beside it
// (outside the measured time), so that the ratio of the two comes from the same run.
void edit_benchmark(benchmark::State& state, const std::vector<std::string>& edit) {
  Scene& s = scene();
  const std::string folder = s.root.string();
  std::vector<std::string> args = edit;
  args.insert(args.begin() + 1, s.pipeline.string());
  double validate_seconds = 0;
  double edit_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.reset();
    const auto checked = std::chrono::steady_clock::now();
    const int validated = run_program({"validate", folder});
    validate_seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - checked).count();
    state.ResumeTiming();
    const auto started = std::chrono::steady_clock::now();
    const int code = run_program(args);
    edit_seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (code != 0 || validated != 0) {
      state.SkipWithError("the edit or the validate did not succeed");
      break;
    }
  }
  if (validate_seconds > 0) state.counters["vs_validate"] = edit_seconds / validate_seconds;
}

void BM_Validate100(benchmark::State& state) {
  Scene& s = scene();
  s.reset();
  const std::string folder = s.root.string();
  for (auto _ : state) {
    if (run_program({"validate", folder}) != 0) {
      state.SkipWithError("validate did not succeed");
      break;
    }
  }
}
BENCHMARK(BM_Validate100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Add100(benchmark::State& state) {
  edit_benchmark(state, {"add", "tally", "fixture_source", "--set", "x=3", "--next", "c1"});
}
BENCHMARK(BM_Add100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Set100(benchmark::State& state) {
  edit_benchmark(state, {"set", "c50", "expression", "fix.fixture.y > 1"});
}
BENCHMARK(BM_Set100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Connect100(benchmark::State& state) {
  edit_benchmark(state, {"connect", "c50", "c52", "--branch", "false"});
}
BENCHMARK(BM_Connect100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Rm100(benchmark::State& state) {
  edit_benchmark(state, {"rm", "c50"});
}
BENCHMARK(BM_Rm100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
