// A `velmor_edit` call (draft, set, validate as children of the program) side by side with the
// same three runs of the program started directly, each from an inspection without a draft.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench_folder.hpp"
#include "cli/mcp/mcp_tools.hpp"
#include "quiet_program.hpp"
#include "server/verb_children.hpp"

namespace {
namespace fs = std::filesystem;

const std::string kProgram = VELMOR_PROGRAM;

// An inspections folder holding the inspection `seat` as `velmor new` makes it.
struct Inspections {
  velmor::bench::BenchFolder own;
  fs::path root = own.path;
  fs::path pipeline = root / "seat" / "pipeline.toml";
  fs::path draft = root / "seat" / ".pipeline.draft.toml";
  Inspections() {
    fs::current_path(root);
    (void)velmor::bench::run_child(kProgram, {"new", "seat"});
  }
};

void BM_McpEditSet(benchmark::State& state) {
  const Inspections folder;
  const velmor::cli::ToolChildren children{
      [](const fs::path& in, const std::vector<std::string>& argv,
         const std::optional<std::string>& input, velmor::server::ChildBudget budget) {
        return velmor::server::run_verb_child(kProgram, in, argv, input, budget);
      },
      velmor::cli::ToolChildren{}.budget};
  const nlohmann::json arguments = {
      {"verb", "set"}, {"pipeline", "seat"}, {"args", {"cam", "directory", "frames"}}};
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(folder.draft);
    state.ResumeTiming();
    benchmark::DoNotOptimize(
        velmor::cli::mcp_verb_tool("velmor_edit", arguments, folder.root, children));
  }
}
BENCHMARK(BM_McpEditSet)->Unit(benchmark::kMillisecond);

void BM_ThreeRunsStartedDirectly(benchmark::State& state) {
  const Inspections folder;
  const std::string pipeline = folder.pipeline.string();
  const std::string draft = folder.draft.string();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(folder.draft);
    state.ResumeTiming();
    velmor::bench::run_child(kProgram, {"draft", pipeline});
    velmor::bench::run_child(kProgram, {"set", draft, "cam", "directory", "frames"});
    velmor::bench::run_child(kProgram, {"validate", draft, "--verbose"});
  }
}
BENCHMARK(BM_ThreeRunsStartedDirectly)->Unit(benchmark::kMillisecond);

}  // namespace
