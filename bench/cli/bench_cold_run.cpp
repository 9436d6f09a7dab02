// The whole program against decoding alone: a cold `velmor run` of a 10-node inspection over a
// 2448 x 2048 grey PNG (camera, blur and Otsu threshold, conditions, maths, tolerance, verdict,
// status), and `--follow` over a folder of such pictures, each beside a program that only decodes
// the same pictures with the same codec, started the same way in the same run. Peak memory is the
// children's largest resident size, from wait4.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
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

constexpr std::uint32_t kWidth = 2448;  // 5 megapixels
constexpr std::uint32_t kHeight = 2048;
constexpr int kFollowPictures = 8;
constexpr int kFollowFrames = 50;

using velmor::bench::ChildEnd;
using velmor::bench::run_child;

void write_png(const fs::path& path, std::uint8_t shade) {
  velmor::bench::write_part_png(path, kWidth, kHeight, 1, shade);
}

// Ten nodes: the camera, a blur and an Otsu threshold, four conditions on the way, the level
// worked out and toleranced, the verdict and a status.
std::string inspection(const std::string& source) {
  return "format_version = 2\n\n[flow]\nstart = \"cam\"\n\n"
         "[[node]]\nid = \"cam\"\ntype = \"camera_source\"\nnext = \"proc\"\nparams = " +
         source +
         "\n\n"
         "[[node]]\nid = \"proc\"\ntype = \"image_processing\"\nnext = \"c1\"\n"
         "params = { image = \"cam.image\", op = [{ kind = \"blur\", size = 3 },\n"
         "  { kind = \"binarize\", mode = \"otsu\" }] "
         "}\n\n"
         "[[node]]\nid = \"c1\"\ntype = \"condition\"\nnext = { true = \"c2\" }\n"
         "params = { expression = \"is_present(proc.image)\" }\n\n"
         "[[node]]\nid = \"c2\"\ntype = \"condition\"\nnext = { true = \"level\" }\n"
         "params = { expression = \"is_present(proc.auto_threshold_low)\" }\n\n"
         "[[node]]\nid = \"level\"\ntype = \"math\"\nnext = \"c3\"\n"
         "params = { out = [{ name = \"mid\", expression = \"proc.auto_threshold_low / 2\" }] }\n\n"
         "[[node]]\nid = \"c3\"\ntype = \"condition\"\nnext = { true = \"tol\" }\n"
         "params = { expression = \"level.values.mid >= 0\" }\n\n"
         "[[node]]\nid = \"tol\"\ntype = \"tolerance\"\nnext = \"c4\"\n"
         "params = { value = \"level.values.mid\", min = 10.0, max = 120.0, units = \"gl\" }\n\n"
         "[[node]]\nid = \"c4\"\ntype = \"condition\"\nnext = { true = \"verdict\" }\n"
         "params = { expression = \"is_present(tol.verdict)\" }\n\n"
         "[[node]]\nid = \"verdict\"\ntype = \"verdict\"\nnext = \"status\"\n"
         "params = { checks = [\"tol.verdict\"] }\n\n"
         "[[node]]\nid = \"status\"\ntype = \"status\"\n"
         "params = { conditions = [{ name = \"LevelInRange\", expression = \"tol.verdict == "
         "'pass'\" }] }\n";
}

struct Scene {
  velmor::bench::BenchFolder own;
  fs::path root = own.path;
  Scene() {
    fs::create_directories(root / "home");
    fs::create_directories(root / "one");
    fs::create_directories(root / "follow" / "pics");
    ::setenv("VELMOR_HOME", (root / "home").c_str(), 1);
    write_png(root / "one" / "part.png", 0);
    std::ofstream(root / "one" / "pipeline.toml")
        << inspection("{ source = \"file\", directory = \".\", frame = \"part.png\" }");
    for (int i = 0; i < kFollowPictures; ++i) {
      write_png(root / "follow" / "pics" / ("p" + std::to_string(i) + ".png"),
                static_cast<std::uint8_t>(i));
    }
    std::ofstream(root / "follow" / "pipeline.toml")
        << inspection("{ source = \"file\", directory = \"pics\" }");
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

// Times the child in every iteration; the largest peak resident size over them is a counter.
void time_child(benchmark::State& state, const std::string& program,
                const std::vector<std::string>& args, int expected_code, int frames) {
  scene();
  long peak_kb = 0;
  for (auto _ : state) {
    const ChildEnd end = run_child(program, args);
    if (end.code != expected_code) {
      state.SkipWithError("the program did not answer as expected");
      break;
    }
    peak_kb = std::max(peak_kb, end.peak_kb);
  }
  state.counters["peak_MB"] = static_cast<double>(peak_kb) / 1024.0;
  if (frames > 1) {
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(frames) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
  }
}

std::string one() {
  return (scene().root / "one").string();
}
std::string follow() {
  return (scene().root / "follow").string();
}

void BM_DecodeOnly(benchmark::State& state) {
  time_child(state, VELMOR_DECODE_ONLY, {(scene().root / "one" / "part.png").string()}, 0, 1);
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// Exit code 0: the verdict passes.
void BM_ColdRunTenNodes(benchmark::State& state) {
  time_child(state, VELMOR_PROGRAM, {"run", one()}, 0, 1);
}
BENCHMARK(BM_ColdRunTenNodes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeOnlyFollow(benchmark::State& state) {
  time_child(state, VELMOR_DECODE_ONLY,
             {(scene().root / "follow" / "pics").string(), std::to_string(kFollowFrames)}, 0,
             kFollowFrames);
}
BENCHMARK(BM_DecodeOnlyFollow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FollowTenNodes(benchmark::State& state) {
  time_child(state, VELMOR_PROGRAM, {"run", follow(), "--follow", std::to_string(kFollowFrames)}, 0,
             kFollowFrames);
}
BENCHMARK(BM_FollowTenNodes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
