// `velmor hmi validate` started cold as a child process on an inspection with 20 screens of 50
// elements each, beside `velmor validate` of the same inspection without its `hmi` folder (counter
// `vs_validate`: its wall time over validate's in the same run).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_folder.hpp"
#include "cli/hmi/screens_pipeline.hpp"
#include "cli/quiet_program.hpp"

namespace {
namespace fs = std::filesystem;

// The body of element `i`: one of six kinds, each bound where it binds.
std::string element_body(int i) {
  switch (i % 6) {
    case 0:
      return "kind = \"verdict_light\"\nbind = \"result.verdict\"\n"
             "states = { pass = \"PASS\", warn = \"CHECK\", fail = \"FAIL\", none = \"NOT "
             "CHECKED\" }\n"
             "diagnosis = { fail = \"result.failed\", none = \"result.absent\" }\n";
    case 1:
      return "kind = \"value\"\nbind = \"gap.value\"\nlabel = \"Gap\"\ndecimals = 3\n";
    case 2:
      return "kind = \"counter\"\nbind = \"rejects.value\"\n";
    case 3:
      return "kind = \"number\"\nbind = \"fix.x\"\nstep = \"0.5\"\n";
    case 4:
      return "kind = \"select\"\nbind = \"rejects.count_when\"\n";
    default:
      return "kind = \"text\"\ntext = \"Station 3\"\n";
  }
}

// 50 elements, four to a row of the grid, none over another.
std::string screen_text(int screen) {
  std::string text =
      "view_version = 1\n\n[view]\ntitle = \"Screen " + std::to_string(screen) + "\"\nrows = 26\n";
  for (int i = 0; i < 50; ++i) {
    text += "\n[[element]]\nid = \"e" + std::to_string(i) + "\"\n" + element_body(i) +
            "at = { col = " + std::to_string((i % 4) * 6) +
            ", row = " + std::to_string((i / 4) * 2) + ", w = 6, h = 2 }\n";
  }
  return text;
}

struct Scene {
  velmor::bench::BenchFolder own;
  fs::path screens = own.path / "screens";  // the inspection with its screens
  fs::path bare = own.path / "bare";        // the same without them
  Scene() {
    fs::create_directories(own.path / "home");
    ::setenv("VELMOR_HOME", (own.path / "home").c_str(), 1);
    for (const fs::path& folder : {screens, bare}) {
      fs::create_directories(folder);
      std::ofstream(folder / "pipeline.toml", std::ios::binary) << velmor::test::kScreensPipeline;
      fs::copy_file(VELMOR_PICTURE, folder / "part.png");
    }
    fs::create_directories(screens / "hmi");
    for (int s = 0; s < 20; ++s) {
      std::ofstream(screens / "hmi" / ("s" + std::to_string(s) + ".view.toml"), std::ios::binary)
          << screen_text(s);
    }
  }
};

void BM_HmiValidate(benchmark::State& state) {
  static Scene scene;
  double validate_seconds = 0;
  double command_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    int validated = 0;
    validate_seconds += velmor::bench::timed_program({"validate", scene.bare.string()}, validated);
    state.ResumeTiming();
    int code = 0;
    command_seconds +=
        velmor::bench::timed_program({"hmi", "validate", scene.screens.string()}, code);
    if (code != 0 || validated != 0) {
      state.SkipWithError("hmi validate or validate found a problem");
      break;
    }
  }
  if (validate_seconds > 0) state.counters["vs_validate"] = command_seconds / validate_seconds;
}
BENCHMARK(BM_HmiValidate)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
