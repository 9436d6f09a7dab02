// `velmor hmi add` as the editor meets it: the built program started cold for one element added
// to a 100-element screen of the bundled example, beside `velmor validate` of the same
// inspection. The counter `vs_validate` is the add's wall time over validate's in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_folder.hpp"
#include "cli/quiet_program.hpp"

namespace {
namespace fs = std::filesystem;

constexpr int kElements = 100;

using velmor::bench::run_program;

// 100 values bound to the verdict, six to a row.
std::string hundred_element_view() {
  std::string text = "view_version = 1\n\n[view]\ntitle = \"Main\"\nrows = 96\n";
  for (int i = 0; i < kElements; ++i) {
    text += "\n[[element]]\nid = \"v" + std::to_string(i) +
            "\"\nkind = \"value\"\nat = { col = " + std::to_string((i % 6) * 4) +
            ", row = " + std::to_string(i / 6 * 2) +
            ", w = 4, h = 2 }\nbind = \"result.verdict\"\n";
  }
  return text;
}

struct Scene {
  velmor::bench::BenchFolder own;
  fs::path root = own.path;
  fs::path inspection = root / "line";
  fs::path view = inspection / "hmi" / "main.view.toml";
  std::string text = hundred_element_view();
  Scene() {
    fs::create_directories(root / "home");
    ::setenv("VELMOR_HOME", (root / "home").c_str(), 1);
    fs::create_directories(inspection / "hmi");
    const fs::path example = fs::path(VELMOR_SOURCE_DIR) / "examples" / "hello";
    fs::copy_file(example / "pipeline.toml", inspection / "pipeline.toml");
    fs::copy_file(example / "part.png", inspection / "part.png");
    reset();
  }
  void reset() const { std::ofstream(view, std::ios::binary | std::ios::trunc) << text; }
};

Scene& scene() {
  static Scene s;
  return s;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_HmiAdd100(benchmark::State& state) {
  Scene& s = scene();
  const std::string folder = s.inspection.string();
  double validate_seconds = 0;
  double add_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.reset();
    const auto checked = std::chrono::steady_clock::now();
    const int validated = run_program({"validate", folder});
    validate_seconds += seconds_since(checked);
    state.ResumeTiming();
    const auto started = std::chrono::steady_clock::now();
    const int added =
        run_program({"hmi", "add", folder, "main", "extra", "value", "--bind", "result.verdict"});
    add_seconds += seconds_since(started);
    if (added != 0 || validated != 0) {
      state.SkipWithError("the add or the validate did not succeed");
      break;
    }
  }
  if (validate_seconds > 0) state.counters["vs_validate"] = add_seconds / validate_seconds;
}
BENCHMARK(BM_HmiAdd100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
