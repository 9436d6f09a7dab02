// `velmor run` as a user meets it: the built program started cold as a child process, on a
// 10-node inspection over a 5-megapixel PNG, and `--follow` over a folder of such pictures.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_folder.hpp"
#include "part_picture.hpp"
#include "quiet_program.hpp"

namespace {
namespace fs = std::filesystem;

constexpr std::uint32_t kWidth = 2592;  // 5 megapixels
constexpr std::uint32_t kHeight = 1944;
constexpr int kFollowPictures = 8;

using velmor::bench::run_program;

void write_png(const fs::path& path, std::uint8_t shade) {
  velmor::bench::write_part_png(path, kWidth, kHeight, 3, shade);
}

// A camera and nine conditions after it, each going on to the next when it decides true.
std::string ten_nodes(const std::string& source) {
  std::string text =
      "format_version = 2\n\n[flow]\nstart = \"cam\"\n\n[[node]]\nid = \"cam\"\n"
      "type = \"camera_source\"\nnext = \"c1\"\nparams = " +
      source + "\n";
  for (int i = 1; i <= 9; ++i) {
    text += "\n[[node]]\nid = \"c" + std::to_string(i) + "\"\ntype = \"condition\"\n";
    if (i < 9) text += "next = { true = \"c" + std::to_string(i + 1) + "\" }\n";
    text += "params = { expression = \"is_present(cam.image)\" }\n";
  }
  return text;
}

struct Scene {
  velmor::bench::BenchFolder own;
  fs::path root = own.path;
  Scene() {
    fs::create_directories(root / "home");
    fs::create_directories(root / "one");
    fs::create_directories(root / "follow" / "pics");
    fs::create_directories(root / "empty");
    ::setenv("VELMOR_HOME", (root / "home").c_str(), 1);
    write_png(root / "one" / "part.png", 0);
    std::ofstream(root / "one" / "pipeline.toml")
        << ten_nodes("{ source = \"file\", directory = \".\", frame = \"part.png\" }");
    for (int i = 0; i < kFollowPictures; ++i) {
      write_png(root / "follow" / "pics" / ("p" + std::to_string(i) + ".png"),
                static_cast<std::uint8_t>(i));
    }
    std::ofstream(root / "follow" / "pipeline.toml")
        << ten_nodes("{ source = \"file\", directory = \"pics\" }");
    std::ofstream(root / "empty" / "pipeline.toml") << "format_version = 2\n";
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

// Program start, the built-in registry and the load of an inspection with no nodes, which the
// load then refuses (exit code 3): everything a run does before its first node.
void BM_StartAndRegistry(benchmark::State& state) {
  const std::string folder = (scene().root / "empty").string();
  for (auto _ : state) {
    if (run_program({"run", folder}) != 3) {
      state.SkipWithError("the run did not answer");
      break;
    }
  }
}
BENCHMARK(BM_StartAndRegistry)->Unit(benchmark::kMillisecond)->UseRealTime();

// One cold run: start, registry, load, decoding the 5-megapixel picture, ten nodes, the answer.
void BM_RunTenNodes5MP(benchmark::State& state) {
  const std::string folder = (scene().root / "one").string();
  for (auto _ : state) {
    if (run_program({"run", folder}) != 2) {
      state.SkipWithError("the run did not answer");
      break;
    }
  }
}
BENCHMARK(BM_RunTenNodes5MP)->Unit(benchmark::kMillisecond)->UseRealTime();

// Frames per second of `--follow` stepping through a folder of 5-megapixel pictures.
void BM_FollowFolder(benchmark::State& state) {
  const std::string folder = (scene().root / "follow").string();
  const int frames = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (run_program({"run", folder, "--follow", std::to_string(frames)}) != 2) {
      state.SkipWithError("the run did not answer");
      break;
    }
  }
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(frames) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FollowFolder)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
