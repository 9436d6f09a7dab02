// One `set` on a 100-node inspection, as its edit cycle does it in the program (read, the
// registry, the edit, the guarded write) with the inspection's lock held from the read to the
// write, beside the same cycle without the lock as it ran before. Process start-up, which every
// command pays on top and which makes the lock's share smaller still, is left out of both. The
// `vs_unlocked` counter of the locked run is its time over the unlocked run's in the same run;
// the lock taken and let go of alone gives its own cost.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/inspection_lock.hpp"
#include "bench_folder.hpp"
#include "cli/run/run_load.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/write_back.hpp"
#include "edit/edit_params.hpp"
#include "row_of_checks.hpp"

namespace {
namespace fs = std::filesystem;

struct Scene {
  velmor::bench::BenchFolder own;
  fs::path pipeline = own.path / "pipeline.toml";
  Scene() {
    fs::create_directories(own.path / "home");
    ::setenv("VELMOR_HOME", (own.path / "home").c_str(), 1);
    std::ofstream(pipeline, std::ios::binary) << velmor::bench::row_of_checks(100, 99);
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

// One set of `fix.x`, alternating between two values so that every one writes the file.
bool set_once(bool locked, int round) {
  const std::string word = scene().pipeline.string();
  velmor::cli::LockedPipeline opened;
  if (locked) {
    velmor::Result<velmor::cli::LockedPipeline> got = velmor::cli::open_pipeline_for_edit(word);
    if (!got.ok()) return false;
    opened = std::move(*got);
  } else {
    auto got = velmor::cli::open_pipeline_document(word);
    if (!got.ok()) return false;
    opened.path = std::move(got->first);
    opened.text = std::move(got->second);
  }
  velmor::Result<velmor::NodeRegistry> registry = velmor::cli::node_registry_for(opened.path);
  if (!registry.ok()) return false;
  velmor::Result<velmor::SetParamOutcome> edited = velmor::edit_set_param(
      opened.text, "fix", "x", round % 2 ? "3.0" : "4.0", registry->manifests);
  if (!edited.ok()) return false;
  return velmor::cli::write_pipeline_checked(opened.path, edited->text, "`fix.x`", *registry).ok();
}

// Runs the benchmark's rounds of sets and gives the seconds one took on average (0 on a failure).
double time_sets(benchmark::State& state, bool locked) {
  int round = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    if (!set_once(locked, ++round)) {
      state.SkipWithError("the set did not succeed");
      return 0;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  return round > 0 ? seconds / round : 0;
}

double unlocked_each = 0;

void BM_SetUnlocked(benchmark::State& state) {
  unlocked_each = time_sets(state, false);
}

void BM_SetLocked(benchmark::State& state) {
  const double each = time_sets(state, true);
  if (each > 0 && unlocked_each > 0) state.counters["vs_unlocked"] = each / unlocked_each;
}

// The lock alone: taken and let go of on the same folder, its file already there.
void BM_LockAlone(benchmark::State& state) {
  const fs::path folder = scene().own.path;
  for (auto _ : state) {
    velmor::Result<velmor::InspectionLock> lock = velmor::lock_inspection(folder);
    if (!lock.ok() || !lock->held()) {
      state.SkipWithError("the lock was not taken");
      break;
    }
  }
}

}  // namespace

BENCHMARK(BM_LockAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetUnlocked)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetLocked)->Unit(benchmark::kMicrosecond);
