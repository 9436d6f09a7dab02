// `velmor push` of an inspection of 200 MB (pictures and a model file beside its pipeline) into a
// folder target, as the built program runs it, against `cp -r` of the same folder in the same run
// (counter `vs_cp`, the goal being at most 1.5). Each round pushes into a fresh target and copies
// into a fresh folder, so both write every byte.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_folder.hpp"
#include "quiet_program.hpp"

namespace {
namespace fs = std::filesystem;
using velmor::bench::run_child;

constexpr std::size_t kPieceBytes = std::size_t{8} << 20;
constexpr std::size_t kPieces = 25;  // 200 MB in all

struct Scene {
  velmor::bench::BenchFolder own;
  fs::path root = own.path;
  fs::path kit = root / "screw-kit";
  Scene() {
    fs::create_directories(root / "home");
    fs::create_directories(kit / "pictures");
    fs::create_directories(kit / "models");
    ::setenv("VELMOR_HOME", (root / "home").c_str(), 1);
    std::ofstream(kit / "pipeline.toml")
        << "format_version = 2\n\n[flow]\nstart = \"cam\"\n\n[[node]]\nid = \"cam\"\n"
           "type = \"camera_source\"\nparams = { source = \"file\", directory = \"pictures\", "
           "frame = \"p0.png\" }\n";
    std::string piece(kPieceBytes, '\0');
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>(i * 13 % 251);
    for (std::size_t i = 0; i < kPieces; ++i) {
      piece[0] = static_cast<char>(i);
      const fs::path file =
          i == 0 ? kit / "models/seat.onnx" : kit / "pictures" / ("p" + std::to_string(i) + ".png");
      std::ofstream(file, std::ios::binary) << piece;
    }
  }
};

double seconds_of(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PushToFolder(benchmark::State& state) {
  const Scene scene;
  double push = 0;
  double cp = 0;
  int round = 0;
  for (auto _ : state) {
    const fs::path target = scene.root / ("target" + std::to_string(round));
    const fs::path plain = scene.root / ("cp" + std::to_string(round++));
    auto started = std::chrono::steady_clock::now();
    const int pushed =
        run_child(VELMOR_PROGRAM, {"push", scene.kit.string(), target.string()}).code;
    push += seconds_of(started);
    state.PauseTiming();
    started = std::chrono::steady_clock::now();
    const int copied = run_child("cp", {"-r", scene.kit.string(), plain.string()}).code;
    cp += seconds_of(started);
    fs::remove_all(target);
    fs::remove_all(plain);
    state.ResumeTiming();
    if (pushed != 0 || copied != 0) {
      state.SkipWithError("push or cp did not succeed");
      break;
    }
  }
  if (cp > 0) state.counters["vs_cp"] = push / cp;
}
BENCHMARK(BM_PushToFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
