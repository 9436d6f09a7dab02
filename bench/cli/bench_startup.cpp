// How long the built program takes to start, do a short command and end, beside /bin/true, the
// least any program started the same way can take: `velmor types`, a run of an inspection with no
// nodes (refused at loading, exit code 3) and a run of one fixture node (exit code 2, no verdict).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quiet_program.hpp"

namespace {
namespace fs = std::filesystem;

using velmor::bench::run_child;

struct Scene {
  fs::path root;
  Scene() {
    root = fs::temp_directory_path() / ("velmor-bench-startup-" + std::to_string(::getpid()));
    fs::create_directories(root / "home");
    fs::create_directories(root / "empty");
    fs::create_directories(root / "one");
    ::setenv("VELMOR_HOME", (root / "home").c_str(), 1);
    std::ofstream(root / "empty" / "pipeline.toml") << "format_version = 2\n";
    std::ofstream(root / "one" / "pipeline.toml")
        << "format_version = 2\n\n[flow]\nstart = \"fix\"\n\n[[node]]\nid = \"fix\"\n"
           "type = \"fixture_source\"\nparams = { x = 1.0, y = 2.0, angle = 0.0 }\n";
  }
  ~Scene() { fs::remove_all(root); }
};

Scene& scene() {
  static Scene s;
  return s;
}

void time_child(benchmark::State& state, const std::string& program,
                const std::vector<std::string>& args, int expected_code) {
  scene();
  for (auto _ : state) {
    if (run_child(program, args).code != expected_code) {
      state.SkipWithError("the program did not answer as expected");
      break;
    }
  }
}

void BM_BinTrue(benchmark::State& state) {
  time_child(state, "/bin/true", {}, 0);
}
BENCHMARK(BM_BinTrue)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Types(benchmark::State& state) {
  time_child(state, VELMOR_PROGRAM, {"types"}, 0);
}
BENCHMARK(BM_Types)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RunEmpty(benchmark::State& state) {
  time_child(state, VELMOR_PROGRAM, {"run", (scene().root / "empty").string()}, 3);
}
BENCHMARK(BM_RunEmpty)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RunOneNode(benchmark::State& state) {
  time_child(state, VELMOR_PROGRAM, {"run", (scene().root / "one").string()}, 2);
}
BENCHMARK(BM_RunOneNode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
