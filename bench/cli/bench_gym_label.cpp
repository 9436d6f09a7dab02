// `velmor gym label` of one capture in a project of 20,000 captures, side by side with the same
// label in a project of one capture: the command reads that capture's sidecar alone and lists
// nothing, so the two should take the same time.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench_folder.hpp"
#include "quiet_program.hpp"

namespace {
namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string capture_id(int number) {
  std::string id = std::to_string(number);
  return std::string(6 - std::min<std::size_t>(6, id.size()), '0') + id;
}

// A classify project beside an inspection with this many captures, each a sidecar and a picture.
struct Project {
  velmor::bench::BenchFolder own;
  fs::path folder;
  explicit Project(int captures) : folder(own.path / "gym/parts") {
    write(own.path / "pipeline.toml", "format_version = 2\n");
    write(folder / "gym.toml",
          "gym_version = 1\ntask = \"classify\"\n[[class]]\nname = \"ok\"\n[[class]]\nname = "
          "\"scratch\"\n");
    for (int i = 1; i <= captures; ++i) {
      const std::string id = capture_id(i);
      write(folder / "captures" / (id + ".toml"),
            "capture_version = 1\nframe = \"" + id + ".png\"\nsource = \"/pictures/" + id +
                ".png\"\nadded_at = 1767000000\n\n[label]\nclass = \"\"\n");
      write(folder / "captures" / (id + ".png"), "png");
    }
  }
};

void label_one(benchmark::State& state, int captures) {
  const Project project(captures);
  const std::string gym = project.folder.string();
  bool scratch = false;
  for (auto _ : state) {
    scratch = !scratch;
    if (velmor::bench::run_program({"gym", "label", gym, "1", scratch ? "scratch" : "ok"}) != 0) {
      state.SkipWithError("gym label failed");
    }
  }
}

void BM_GymLabelAmong20000(benchmark::State& state) {
  label_one(state, 20000);
}
BENCHMARK(BM_GymLabelAmong20000)->Unit(benchmark::kMillisecond);

void BM_GymLabelAlone(benchmark::State& state) {
  label_one(state, 1);
}
BENCHMARK(BM_GymLabelAlone)->Unit(benchmark::kMillisecond);

}  // namespace
