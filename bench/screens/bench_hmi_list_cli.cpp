// What the editor's HMI page waits for, as whole processes: `hmi show` of a 50-element screen
// beside `hmi validate` of the same screen, and `hmi logo` of a 1 MB PNG beside `hmi state` of
// the same inspection followed by `base64 -w0` of the file. Each counter `vs_*` is the verb's
// wall time over its anchor's in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_folder.hpp"
#include "cli/hmi/screens_pipeline.hpp"
#include "cli/quiet_program.hpp"

namespace {
namespace fs = std::filesystem;

using velmor::bench::run_child;
using velmor::bench::timed_program;

constexpr int kElements = 50;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// 50 elements, four to a row pair: values, lights and bounded numbers bound to what the pipeline
// gives and grants.
std::string fifty_element_screen() {
  std::string text = "view_version = 1\n\n[view]\ntitle = \"Line\"\nrows = 96\n";
  const char* kinds[] = {"value", "verdict_light", "number"};
  const char* binds[] = {"cam.picture", "result.verdict", "fix.x"};
  for (int i = 0; i < kElements; ++i) {
    const int k = i % 3;
    text += "\n[[element]]\nid = \"e" + std::to_string(i) + "\"\nkind = \"" + kinds[k] +
            "\"\nat = { col = " + std::to_string((i % 4) * 6) +
            ", row = " + std::to_string((i / 4) * 4) + ", w = 6, h = 4 }\nbind = \"" + binds[k] +
            "\"\n";
    if (k == 1)
      text += "states = { pass = \"OK\", warn = \"CHECK\", fail = \"NO\", none = \"-\" }\n";
  }
  return text;
}

struct Scene {
  velmor::bench::BenchFolder own;
  fs::path screens = own.path / "screens";
  fs::path logo = own.path / "logo";
  Scene() {
    fs::create_directories(own.path / "home");
    ::setenv("VELMOR_HOME", (own.path / "home").c_str(), 1);
    ::unsetenv("VELMOR_STATE");
    for (const fs::path& folder : {screens, logo}) {
      write(folder / "pipeline.toml", std::string(velmor::test::kScreensPipeline));
      fs::copy_file(VELMOR_PICTURE, folder / "part.png");
    }
    write(screens / "hmi/line.view.toml", fifty_element_screen());
    std::string png("\x89PNG\r\n\x1a\n", 8);
    png.resize(1 << 20, 'x');
    write(logo / "hmi/logo.png", png);
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_HmiShowVsValidate(benchmark::State& state) {
  const std::string folder = scene().screens.string();
  double show_seconds = 0;
  double validate_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    int validated = 0;
    validate_seconds += timed_program({"hmi", "validate", folder, "line"}, validated);
    state.ResumeTiming();
    int shown = 0;
    show_seconds += timed_program({"hmi", "show", folder, "line"}, shown);
    // validate exits 3 on an error finding; the screen has none, only what both report alike.
    if (shown != 0 || (validated != 0 && validated != 3)) {
      state.SkipWithError("hmi show or hmi validate did not answer");
      break;
    }
  }
  if (validate_seconds > 0) state.counters["vs_validate"] = show_seconds / validate_seconds;
}
BENCHMARK(BM_HmiShowVsValidate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HmiLogoVsStateAndBase64(benchmark::State& state) {
  const std::string folder = scene().logo.string();
  const std::string png = (scene().logo / "hmi/logo.png").string();
  double logo_seconds = 0;
  double anchor_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto anchored = std::chrono::steady_clock::now();
    const int stated = run_child(VELMOR_PROGRAM, {"hmi", "state", folder}).code;
    const int encoded = run_child("base64", {"-w0", png}).code;
    anchor_seconds += seconds_since(anchored);
    state.ResumeTiming();
    int shown = 0;
    logo_seconds += timed_program({"hmi", "logo", folder}, shown);
    if (shown != 0 || stated != 0 || encoded != 0) {
      state.SkipWithError("hmi logo, hmi state or base64 did not succeed");
      break;
    }
  }
  if (anchor_seconds > 0) state.counters["vs_state_base64"] = logo_seconds / anchor_seconds;
}
BENCHMARK(BM_HmiLogoVsStateAndBase64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
