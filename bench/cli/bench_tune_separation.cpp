// The separation goal's comparison over a full record: 200 parts (half good, half bad) measured at
// nine exposures with 50 scores each, compared row by row and the best exposure chosen. Budget:
// 5 ms. Run it in Release:
//   build/release/bin/bench_tune_separation
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "cli/tune/tune_separation.hpp"

namespace {

using namespace velmor::cli;

SeparationRecord full_record() {
  SeparationRecord record;
  record.score = "match.score";
  for (int k = -4; k <= 4; ++k) record.grid.push_back(1000 * std::pow(2.0, k / 2.0));
  std::mt19937 random(7);
  for (int p = 0; p < 200; ++p) {
    MeasuredPart part;
    part.bad = p % 2 == 1;
    for (std::size_t n = 0; n < record.grid.size(); ++n) {
      std::normal_distribution<double> score(part.bad ? 0.6 : 0.8, 0.01 * (1 + n));
      std::vector<double> values(50);
      for (double& v : values) v = score(random);
      part.values.emplace_back(std::move(values));
    }
    record.parts.push_back(std::move(part));
  }
  return record;
}

void BM_SeparationRowsAndChoice(benchmark::State& state) {
  const SeparationRecord record = full_record();
  for (auto _ : state) {
    const std::vector<SeparationRow> rows = separation_rows(record);
    benchmark::DoNotOptimize(choose_separation(rows));
  }
}
BENCHMARK(BM_SeparationRowsAndChoice)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
