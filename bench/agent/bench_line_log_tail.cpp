// The last 20 lines of an 8 MiB runtime.log, as GET /line shows them, beside reading the whole
// log: the tail reads only the log's end, so it should be at least 50 times faster.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "agent/line_runtime.hpp"
#include "base/files.hpp"
#include "bench_folder.hpp"

namespace {

constexpr std::size_t kLogBytes = 8 * 1024 * 1024;

// A line folder whose runtime.log holds 8 MiB of log lines.
const velmor::bench::BenchFolder& line_folder() {
  static const velmor::bench::BenchFolder folder;
  static const bool written = [] {
    std::ofstream log(folder.path / "runtime.log", std::ios::binary);
    const std::string line = "frame 000123 pass: 47 ms, seat_width 12.04 mm, edge1 ok\n";
    for (std::size_t size = 0; size < kLogBytes; size += line.size()) log << line;
    return log.good();
  }();
  (void)written;
  return folder;
}

void BM_line_log_tail(benchmark::State& state) {
  const auto& folder = line_folder();
  for (auto _ : state) benchmark::DoNotOptimize(velmor::line_log_tail(folder.path, 20));
}
BENCHMARK(BM_line_log_tail);

void BM_read_whole_log(benchmark::State& state) {
  const auto& folder = line_folder();
  for (auto _ : state) benchmark::DoNotOptimize(velmor::read_file(folder.path / "runtime.log"));
}
BENCHMARK(BM_read_whole_log);

}  // namespace
