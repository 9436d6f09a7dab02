// `node export` of a node whose `vendor/` holds 40 MB of library sources (VELMOR_BENCH_VENDOR_MB
// changes the size), side by side with `velmor pack` of a folder holding the same files: the
// built program started as a child process each time. Counters: `vs_pack`, the export's wall time
// over the pack's in the same run; `peak_mb`, the export's peak resident memory; `package_mb`,
// the size of the file it wrote.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_folder.hpp"
#include "quiet_program.hpp"

namespace {
namespace fs = std::filesystem;
using velmor::bench::run_child;

constexpr std::size_t kFileBytes = 64 * 1024;  // a large source file of a library
constexpr std::size_t kFilesPerLibrary = 32;

std::size_t vendor_mb() {
  const char* text = std::getenv("VELMOR_BENCH_VENDOR_MB");
  return text != nullptr && *text != '\0' ? std::strtoul(text, nullptr, 10) : 40;
}

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// The node's files written below `folder`: its manifest, crate, code, and the vendored libraries.
void write_node_files(const fs::path& folder) {
  write(folder / "node.toml",
        "manifest_version = 1\n[type]\nid = \"acme/gauge\"\nname = \"Gauge\"\nplugin = "
        "\"acme/gauge\"\nversion = \"0.1.0\"\ncategory = \"Measurements\"\nsummary = "
        "\"Measures.\"\n");
  write(folder / "Cargo.toml", "[package]\nname = \"gauge\"\nversion = \"0.1.0\"\n");
  write(folder / "src/lib.rs", "pub fn run() {}\n");
  std::string piece(kFileBytes, '\0');
  for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>(' ' + i * 7 % 90);
  const std::size_t files = vendor_mb() * 1024 * 1024 / kFileBytes;
  for (std::size_t i = 0; i < files; ++i) {
    piece[0] = static_cast<char>('a' + i % 26);
    write(folder / "vendor" / ("lib_" + std::to_string(i / kFilesPerLibrary)) / "src" /
              ("part_" + std::to_string(i % kFilesPerLibrary) + ".rs"),
          piece);
  }
}

struct Scene {
  velmor::bench::BenchFolder own;
  fs::path node = own.path / "seat/nodes/gauge";
  fs::path packed = own.path / "packed";
  Scene() {
    write(own.path / "seat/pipeline.toml", "format_version = 2\n");
    write_node_files(node);
    // The same files with a pipeline.toml beside them, so that `pack` takes every one of them.
    write(packed / "pipeline.toml",
          "format_version = 2\n\n[flow]\nstart = \"fix\"\n\n[[node]]\nid = \"fix\"\n"
          "type = \"fixture_source\"\nparams = { x = 1.0 }\n");
    write_node_files(packed);
  }
};

double seconds_of(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_NodeExportVendor(benchmark::State& state) {
  const Scene scene;
  const fs::path exported = scene.own.path / "gauge.node.velmor";
  const fs::path package = scene.own.path / "packed.velmor";
  double export_seconds = 0;
  double pack_seconds = 0;
  long peak_kb = 0;
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    const velmor::bench::ChildEnd end =
        run_child(VELMOR_PROGRAM, {"node", "export", scene.node.string(), "-o", exported.string()});
    export_seconds += seconds_of(started);
    peak_kb = std::max(peak_kb, end.peak_kb);
    state.PauseTiming();
    started = std::chrono::steady_clock::now();
    const int packed =
        run_child(VELMOR_PROGRAM, {"pack", scene.packed.string(), "-o", package.string()}).code;
    pack_seconds += seconds_of(started);
    state.ResumeTiming();
    if (end.code != 0 || packed != 0) {
      state.SkipWithError("node export or pack did not succeed");
      break;
    }
  }
  std::error_code ec;
  state.counters["package_mb"] = static_cast<double>(fs::file_size(exported, ec)) / 1048576.0;
  state.counters["peak_mb"] = static_cast<double>(peak_kb) / 1024.0;
  if (pack_seconds > 0) state.counters["vs_pack"] = export_seconds / pack_seconds;
}
BENCHMARK(BM_NodeExportVendor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
