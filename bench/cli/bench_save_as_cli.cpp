// Save as of an inspection whose Gym holds a gigabyte of captures (VELMOR_BENCH_CAPTURES_MB
// changes the size), as the editor's Save as button runs it: the built program started as a child
// process, its peak memory (counter `peak_mb`) and its wall time over that of `cp -a` of the same
// folder in the same run (counter `vs_cp`).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_folder.hpp"
#include "quiet_program.hpp"

namespace {
namespace fs = std::filesystem;
using velmor::bench::run_child;

std::size_t captures_mb() {
  const char* text = std::getenv("VELMOR_BENCH_CAPTURES_MB");
  return text != nullptr && *text != '\0' ? std::strtoul(text, nullptr, 10) : 1024;
}

// An inspection with a view, a changed view draft, and captures of 8 MB each under gym/.
struct Scene {
  velmor::bench::BenchFolder own;
  fs::path root = own.path;
  fs::path source;
  Scene() {
    source = root / "source";
    fs::create_directories(root / "home");
    fs::create_directories(source / "gym/p/captures");
    ::setenv("VELMOR_HOME", (root / "home").c_str(), 1);
    std::ofstream(source / "pipeline.toml")
        << "format_version = 2\n\n[flow]\nstart = \"fix\"\n\n[[node]]\nid = \"fix\"\n"
           "type = \"fixture_source\"\nparams = { x = 1.0 }\n";
    fs::create_directories(source / "hmi");
    std::ofstream(source / "hmi/main.view.toml") << "title = 'x'\n";
    std::string piece(8 << 20, '\0');
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>(i * 13 % 251);
    for (std::size_t i = 0; i < captures_mb() / 8; ++i) {
      piece[0] = static_cast<char>(i);
      std::ofstream(source / "gym/p/captures" / ("c" + std::to_string(i) + ".png"),
                    std::ios::binary)
          << piece;
    }
  }
};

double seconds_of(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SaveAsCaptures(benchmark::State& state) {
  const Scene scene;
  double save_as = 0;
  double cp = 0;
  long peak_kb = 0;
  int round = 0;
  for (auto _ : state) {
    const fs::path copy = scene.root / ("copy" + std::to_string(round));
    const fs::path plain = scene.root / ("cp" + std::to_string(round++));
    auto started = std::chrono::steady_clock::now();
    const velmor::bench::ChildEnd end =
        run_child(VELMOR_PROGRAM,
                  {"draft", (scene.source / "pipeline.toml").string(), "--save-as", copy.string()});
    save_as += seconds_of(started);
    peak_kb = std::max(peak_kb, end.peak_kb);
    state.PauseTiming();
    started = std::chrono::steady_clock::now();
    const int copied = run_child("cp", {"-a", scene.source.string(), plain.string()}).code;
    cp += seconds_of(started);
    fs::remove_all(copy);
    fs::remove_all(plain);
    state.ResumeTiming();
    if (end.code != 0 || copied != 0) {
      state.SkipWithError("save as or cp did not succeed");
      break;
    }
  }
  state.counters["peak_mb"] = static_cast<double>(peak_kb) / 1024.0;
  if (cp > 0) state.counters["vs_cp"] = save_as / cp;
}
BENCHMARK(BM_SaveAsCaptures)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

}  // namespace
