// The source fingerprint of a large node source (2,000 files, 50 MB), reported in MB/s, and the
// registration of an inspection with 50 node folders.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench_folder.hpp"
#include "manifest/registry.hpp"
#include "node_host/plugin_nodes.hpp"
#include "node_host/source_fingerprint.hpp"

namespace {
namespace fs = std::filesystem;

using velmor::bench::BenchFolder;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

constexpr int kSourceFiles = 2000;
constexpr std::size_t kFileBytes = 25 * 1024;  // 2,000 x 25 KiB = 50 MB

const fs::path& big_source() {
  static BenchFolder folder;
  static const bool made = [] {
    std::string line = "    let value = compute(value) * 3; // a line of source text\r\n";
    std::string contents;
    while (contents.size() < kFileBytes) contents += line;
    contents.resize(kFileBytes);
    write(folder.path / "node.toml", "manifest_version = 1\n");
    write(folder.path / "Cargo.toml", "[package]\n");
    for (int i = 0; i < kSourceFiles; ++i) {
      write(
          folder.path / "src" / ("m" + std::to_string(i / 100)) / ("f" + std::to_string(i) + ".rs"),
          contents);
    }
    return true;
  }();
  (void)made;
  return folder.path;
}

void BM_SourceFingerprint(benchmark::State& state) {
  const fs::path& folder = big_source();
  for (auto _ : state) {
    auto fingerprint = velmor::node_host::source_fingerprint(folder);
    if (!fingerprint.ok() || !*fingerprint) state.SkipWithError("no fingerprint");
    benchmark::DoNotOptimize(fingerprint);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSourceFiles) *
                          static_cast<std::int64_t>(kFileBytes));
}
BENCHMARK(BM_SourceFingerprint)->Unit(benchmark::kMillisecond)->UseRealTime();

const fs::path& fifty_nodes() {
  static BenchFolder folder;
  static const bool made = [] {
    for (int i = 0; i < 50; ++i) {
      const std::string id = "acme/node_" + std::to_string(i);
      write(folder.path / "nodes" / ("n" + std::to_string(i)) / "node.toml",
            "manifest_version = 1\n[type]\nid = \"" + id +
                "\"\nname = \"N\"\nplugin = \"acme\"\nversion = \"1.0.0\"\n"
                "category = \"Measurements\"\nsummary = \"S.\"\n[[param]]\npath = \"threshold\"\n"
                "type = \"f32\"\ndimension = \"intensity\"\ndefault = 100.0\n[[port]]\n"
                "name = \"dark\"\ntype = \"f32\"\ndimension = \"ratio\"\n");
      write(folder.path / "nodes" / ("n" + std::to_string(i)) / "node.wasm",
            std::string(64 * 1024, 'w'));
    }
    return true;
  }();
  (void)made;
  return folder.path;
}

void BM_RegisterFiftyNodeFolders(benchmark::State& state) {
  const fs::path& inspection = fifty_nodes();
  for (auto _ : state) {
    velmor::NodeRegistry registry = velmor::registry_new();
    auto entries = velmor::node_host::register_inspection_nodes(registry, inspection);
    if (!entries.ok() || entries->size() != 50) state.SkipWithError("registration failed");
    benchmark::DoNotOptimize(entries);
  }
}
BENCHMARK(BM_RegisterFiftyNodeFolders)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
