// `velmor node bench` as the Node Builder runs it each time the user opens the bench: the built
// program started cold on a node whose bench is already in place, beside `velmor validate` of
// that bench file. The counter `vs_validate` is the bench's wall time over validate's in the same
// run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "bench_folder.hpp"
#include "imaging/picture_codec.hpp"
#include "node_host/source_fingerprint.hpp"
#include "node_host/wasm_sections.hpp"
#include "quiet_program.hpp"

namespace {
namespace fs = std::filesystem;

using velmor::bench::run_program;

constexpr std::string_view kManifest =
    "manifest_version = 1\n[type]\nid = \"acme/bright\"\nname = \"Bright\"\nplugin = \"acme\"\n"
    "version = \"0.1.0\"\ncategory = \"Measurements\"\nsummary = \"Counts bright pixels.\"\n"
    "[[input]]\nname = \"image\"\ntypes = [\"image\"]\nrequired = true\n"
    "[[param]]\npath = \"area\"\ntype = \"region\"\nrequired = true\n"
    "[[port]]\nname = \"count\"\ntype = \"int\"\n";

void write(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// An inspection with one built node, a truth case on a 640 by 480 picture, and its bench made.
struct Scene {
  velmor::bench::BenchFolder own;
  fs::path node = own.path / "nodes/bright";
  fs::path bench_file = own.path / "nodes/.bench/bright.bench.toml";
  bool ready = false;
  Scene() {
    fs::create_directories(own.path / "home");
    ::setenv("VELMOR_HOME", (own.path / "home").c_str(), 1);
    write(own.path / "pipeline.toml", "format_version = 2\n");
    write(node / "node.toml", kManifest);
    write(node / "src/lib.rs", "// counts bright pixels\n");
    const std::vector<std::uint8_t> pixels(640 * 480, 200);
    const auto png = velmor::imaging::encode_png(pixels, 640, 480, 1);
    const auto module =
        velmor::read_file(fs::path(VELMOR_SOURCE_DIR) / "tests/fixtures/plugin_nodes/bright.wasm");
    const auto fingerprint = velmor::node_host::source_fingerprint(node);
    if (!png.ok() || !module.ok() || !fingerprint.ok() || !fingerprint->has_value()) return;
    write(node / "truth/part.png", std::string(png->begin(), png->end()));
    write(node / "truth/part.toml", "picture = \"part.png\"\n[expect]\ncount = 1\n");
    const auto built = velmor::node_host::with_wasm_custom_section(
        *module, velmor::node_host::kSourceSectionName, **fingerprint);
    if (!built.ok()) return;
    write(node / "node.wasm", *built);
    ready = run_program({"node", "bench", node.string()}) == 0 &&
            run_program({"validate", bench_file.string()}) == 0;
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

void BM_ValidateBenchFile(benchmark::State& state) {
  Scene& s = scene();
  if (!s.ready) state.SkipWithError("the bench could not be made or does not validate");
  for (auto _ : state) {
    if (run_program({"validate", s.bench_file.string()}) != 0) {
      state.SkipWithError("validate did not succeed");
      break;
    }
  }
}
BENCHMARK(BM_ValidateBenchFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// One unchanged `node bench` per iteration, and one validate of the bench file beside it
// (outside the measured time), so that the ratio of the two comes from the same run.
void BM_NodeBenchUnchanged(benchmark::State& state) {
  Scene& s = scene();
  if (!s.ready) state.SkipWithError("the bench could not be made or does not validate");
  double validate_seconds = 0;
  double bench_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto checked = std::chrono::steady_clock::now();
    const int validated = run_program({"validate", s.bench_file.string()});
    validate_seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - checked).count();
    state.ResumeTiming();
    const auto started = std::chrono::steady_clock::now();
    const int code = run_program({"node", "bench", s.node.string()});
    bench_seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (code != 0 || validated != 0) {
      state.SkipWithError("the bench or the validate did not succeed");
      break;
    }
  }
  if (validate_seconds > 0) state.counters["vs_validate"] = bench_seconds / validate_seconds;
}
BENCHMARK(BM_NodeBenchUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
