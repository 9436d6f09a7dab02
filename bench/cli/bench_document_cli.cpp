// The document verbs as the editor meets them, each the built program started cold as a child
// process: `fmt --check` and `source` of a 100-node inspection, `rename` of one of its nodes
// (with a screen and a layout file to follow it), and `diff` of two 5000-node documents beside
// two `fmt --check` runs of them. The diff's counter `vs_two_checks` is its wall time over that
// of the two checks in the same run.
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

using velmor::bench::row_of_checks;
using velmor::bench::run_program;

void write_text(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

struct Scene {
  velmor::bench::BenchFolder own;
  fs::path root = own.path;
  fs::path pipeline;
  fs::path big_a;
  fs::path big_b;
  std::string text;
  Scene() {
    fs::create_directories(root / "home");
    ::setenv("VELMOR_HOME", (root / "home").c_str(), 1);
    pipeline = root / "line" / "pipeline.toml";
    text = row_of_checks(100, 100);
    write_text(root / "line" / "hmi" / "main.view.toml",
               "[[element]]\nid = \"light\"\nbind = \"c50\"\n\n[[element]]\nid = \"other\"\n"
               "bind = \"c10\"\n");
    write_text(root / "line" / "layout.toml",
               "[position]\n\"c50\" = [10, 20]\n\n[route]\n\"c50.true\" = { to = \"c51\", via = "
               "[[1, 2]] }\n");
    big_a = root / "a" / "pipeline.toml";
    big_b = root / "b" / "pipeline.toml";
    write_text(big_a, row_of_checks(5000, 1));
    write_text(big_b, row_of_checks(5000, 2));
    reset();
  }
  void reset() const { write_text(pipeline, text); }
};

Scene& scene() {
  static Scene s;
  return s;
}

// One run of the program per iteration on the 100-node file as it was written.
void whole_process(benchmark::State& state, const std::vector<std::string>& words) {
  Scene& s = scene();
  s.reset();
  std::vector<std::string> args = words;
  args.insert(args.begin() + 1, s.pipeline.string());
  for (auto _ : state) {
    if (run_program(args) != 0) {
      state.SkipWithError("the command did not succeed");
      break;
    }
  }
}

void BM_FmtCheck100(benchmark::State& state) {
  whole_process(state, {"fmt", "--check"});
}
BENCHMARK(BM_FmtCheck100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Source100(benchmark::State& state) {
  whole_process(state, {"source"});
}
BENCHMARK(BM_Source100)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each rename starts from the file with the old id again.
void BM_Rename100(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) {
    state.PauseTiming();
    s.reset();
    write_text(s.root / "line" / "hmi" / "main.view.toml",
               "[[element]]\nid = \"light\"\nbind = \"c50\"\n");
    state.ResumeTiming();
    if (run_program({"rename", s.pipeline.string(), "c50", "gate"}) != 0) {
      state.SkipWithError("rename did not succeed");
      break;
    }
  }
}
BENCHMARK(BM_Rename100)->Unit(benchmark::kMillisecond)->UseRealTime();

// Diff of the two 5000-node documents; beside it, outside the measured time, `fmt --check` of
// each (both canonical, so each exits 0).
void BM_Diff5000(benchmark::State& state) {
  Scene& s = scene();
  double diff_seconds = 0;
  double check_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto checked = std::chrono::steady_clock::now();
    const int a = run_program({"fmt", "--check", s.big_a.string()});
    const int b = run_program({"fmt", "--check", s.big_b.string()});
    check_seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - checked).count();
    state.ResumeTiming();
    const auto started = std::chrono::steady_clock::now();
    const int code = run_program({"diff", s.big_a.string(), s.big_b.string()});
    diff_seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (code != 0 || a != 0 || b != 0) {
      state.SkipWithError("the diff or a check did not succeed");
      break;
    }
  }
  if (check_seconds > 0) state.counters["vs_two_checks"] = diff_seconds / check_seconds;
}
BENCHMARK(BM_Diff5000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
