// What taking turns on a state store adds to a frame of `--follow`: writing a changed store each
// frame as before, and the same with the store's lock taken and its file checked first.
#include <benchmark/benchmark.h>
#include <filesystem>
#include <string>

#include "bench_folder.hpp"
#include "records/state_lock.hpp"
#include "records/state_store.hpp"

namespace velmor {
namespace {

// The store's file in a folder of the benchmark's own, removed with it.
std::filesystem::path bench_store(const bench::BenchFolder& folder) {
  return folder.path / "state.toml";
}

StateStore counting_store(const std::filesystem::path& path) {
  StateStore store = state_store_empty(true);
  store.path = path;
  store.counter["parts"] = Counter{};
  return store;
}

void BM_StoreWriteEachFrame(benchmark::State& state) {
  const bench::BenchFolder folder;
  const std::filesystem::path path = bench_store(folder);
  StateStore store = counting_store(path);
  for (auto _ : state) {
    store.counter["parts"].value += 1;
    store.changed = true;
    if (!state_store_write(store).ok()) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_StoreWriteEachFrame)->Unit(benchmark::kMicrosecond);

void BM_StoreTurnEachFrame(benchmark::State& state) {
  const bench::BenchFolder folder;
  const std::filesystem::path path = bench_store(folder);
  StateStore store = counting_store(path);
  for (auto _ : state) {
    Result<StateFileLock> turn = state_store_begin_turn(store, kStateLockWait);
    if (!turn.ok()) state.SkipWithError(turn.error().text().c_str());
    store.counter["parts"].value += 1;
    store.changed = true;
    if (!state_store_write(store).ok()) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_StoreTurnEachFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmor
