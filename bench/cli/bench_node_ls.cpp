// `node ls` over an inspection of 50 node folders of 20 files each, all built from their source
// and used by the chart, side by side with what it cannot do without: the 50 source fingerprints.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench_folder.hpp"
#include "cli/node/node_list.hpp"
#include "node_host/source_fingerprint.hpp"
#include "node_host/wasm_sections.hpp"

namespace {
namespace fs = std::filesystem;

// Also the number of entries BM_NodeList requires before it accepts a listing.
constexpr int kNodes = 50;
constexpr int kSourceFiles = 17;  // beside src/lib.rs, node.toml, Cargo.toml and node.wasm

// Makes the parent folders first, since an output stream creates only the file itself. Binary mode
// keeps the carriage returns and the module's bytes unchanged, and the temporary stream closes at
// the end of the statement, so later steps read a complete file.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// The id has to match the `type` the chart gives the node: for `gauge_0` both are `acme/gauge_0`.
std::string manifest(const std::string& name) {
  return "manifest_version = 1\n[type]\nid = \"acme/" + name + "\"\nname = \"Gauge " + name +
         "\"\nplugin = \"acme\"\nversion = \"0.1.0\"\ncategory = \"Measurements\"\n"
         "summary = \"Measures.\"\n";
}

// A line of Rust repeated to about 2 kB: the size of a small source file.
std::string source_text(const std::string& name) {
  // Only whole lines are added: for `run` a line is 41 bytes, so the loop ends after 50 lines, at
  // 2050 bytes.
  std::string text;
  while (text.size() < 2048) text += "pub fn " + name + "() -> u32 { 42 } // measuring\r\n";
  return text;
}

struct Inspection {
  velmor::bench::BenchFolder own;
  std::vector<fs::path> node_folders;
  Inspection() {
    std::string chart;
    for (int i = 0; i < kNodes; ++i) {
      const std::string name = "gauge_" + std::to_string(i);
      const fs::path folder = own.path / "nodes" / name;
      write(folder / "node.toml", manifest(name));
      write(folder / "Cargo.toml", "[package]\nname = \"" + name + "\"\nversion = \"0.1.0\"\n");
      write(folder / "src/lib.rs", source_text("run"));
      for (int f = 0; f < kSourceFiles; ++f) {
        write(folder / "src" / ("part_" + std::to_string(f) + ".rs"),
              source_text("part_" + std::to_string(f)));
      }
      // Taken from the folder on disk, so the manifests and sources have to be written before this
      // step.
      const auto fingerprint = velmor::node_host::source_fingerprint(folder);
      // The length 8 is given because the literal starts with a null byte, which would otherwise
      // end it at once. The bytes are the header of an empty WebAssembly module: magic and version
      // 1.
      const auto module = velmor::node_host::with_wasm_custom_section(
          std::string("\0asm\1\0\0\0", 8), "velmor-source", fingerprint->value_or(""));
      write(folder / "node.wasm", *module);
      chart += "[[node]]\nid = \"n" + std::to_string(i) + "\"\ntype = \"acme/" + name + "\"\n\n";
      node_folders.push_back(folder);
    }
    write(own.path / "pipeline.toml", chart);
  }
};

void BM_NodeList(benchmark::State& state) {
  const Inspection inspection;
  for (auto _ : state) {
    auto entries = velmor::cli::node_list_entries(inspection.own.path);
    if (!entries.ok() || entries->size() != kNodes) state.SkipWithError("the listing failed");
    benchmark::DoNotOptimize(entries);
  }
}
BENCHMARK(BM_NodeList)->Unit(benchmark::kMillisecond);

// One iteration covers all 50 folders, as one listing does, so the two times compare directly.
// Building the folders stays outside the timed loop.
void BM_SourceFingerprints(benchmark::State& state) {
  const Inspection inspection;
  for (auto _ : state) {
    for (const fs::path& folder : inspection.node_folders) {
      auto fingerprint = velmor::node_host::source_fingerprint(folder);
      benchmark::DoNotOptimize(fingerprint);
    }
  }
}
BENCHMARK(BM_SourceFingerprints)->Unit(benchmark::kMillisecond);

}  // namespace
