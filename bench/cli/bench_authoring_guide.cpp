// The authoring guide beside what it cannot do without: loading every built-in node manifest. The
// guide is made fresh on each call (the registry, the catalogue lines and the expression
// reference), so the two differ by the text it writes.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "cli/mcp/authoring_guide.hpp"
#include "cli/run/run_load.hpp"

namespace {

// A fresh registry of the built-in, `trigger` and `send_results` types, walked so that every
// manifest is loaded, as the catalogue walks it.
void BM_BuiltinManifests(benchmark::State& state) {
  for (auto _ : state) {
    velmor::Result<velmor::NodeRegistry> registry = velmor::cli::builtin_types_registry();
    std::size_t ports = 0;
    for (const auto& [id, manifest] : registry->manifests) ports += manifest.port.size();
    benchmark::DoNotOptimize(ports);
  }
}
BENCHMARK(BM_BuiltinManifests)->Unit(benchmark::kMillisecond);

void BM_AuthoringGuide(benchmark::State& state) {
  for (auto _ : state) {
    std::string guide = velmor::cli::authoring_guide();
    benchmark::DoNotOptimize(guide.data());
  }
}
BENCHMARK(BM_AuthoringGuide)->Unit(benchmark::kMillisecond);

}  // namespace
