// Checking every truth case of one node: 50 cases of the bright-byte counter of the test
// fixtures, each on its own 64 x 48 PNG picture. Every run opens the node folder afresh and so
// compiles the module again.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/files.hpp"
#include "bench_folder.hpp"
#include "imaging/picture_codec.hpp"
#include "node_host/source_fingerprint.hpp"
#include "node_host/truth_judge.hpp"
#include "node_host/wasm_sections.hpp"

namespace {
namespace fs = std::filesystem;
using namespace velmor;
using namespace velmor::node_host;

using velmor::bench::BenchFolder;

constexpr int kCases = 50;

void BM_CheckFiftyCases(benchmark::State& state) {
  BenchFolder inspection;
  const fs::path node = inspection.path / "nodes" / "bright";
  fs::create_directories(node / "src");
  fs::create_directories(node / "truth");
  std::ofstream(node / "node.toml")
      << "manifest_version = 1\n[type]\nid = \"acme/bright\"\nname = \"B\"\nplugin = \"acme\"\n"
         "version = \"1.0.0\"\ncategory = \"Measurements\"\nsummary = \"S.\"\n[[input]]\n"
         "name = \"image\"\ntypes = [\"image\"]\n[[port]]\nname = \"count\"\ntype = \"int\"\n";
  std::ofstream(node / "src/lib.rs") << "// the node\n";
  const std::string module = read_file(fs::path(VELMOR_FIXTURE_DIR) / "bright.wasm").value();
  const std::string fingerprint = source_fingerprint(node).value().value();
  if (!write_file(node / "node.wasm",
                  with_wasm_custom_section(module, kSourceSectionName, fingerprint).value())
           .ok()) {
    std::abort();
  }
  for (int i = 0; i < kCases; ++i) {
    std::vector<std::uint8_t> pixels(64 * 48, 0);
    for (int k = 0; k <= i; ++k) pixels[static_cast<std::size_t>(k)] = 250;
    const auto png = imaging::encode_png(pixels, 64, 48, 1).value();
    const std::string name = fmt::format("case_{:02}", i);
    std::ofstream(node / "truth" / (name + ".png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    std::ofstream(node / "truth" / (name + ".toml"))
        << "picture = \"" << name << ".png\"\n[expect]\ncount = " << std::min(3 * (i + 1), 64)
        << "\n";
  }

  for (auto _ : state) {
    auto cases = read_truth_cases(node);
    if (!cases.ok() || cases->size() != kCases) std::abort();
    for (const TruthCase& truth_case : *cases) {
      auto lines = check_truth_case(node, truth_case);
      if (!lines.ok() || !lines->empty()) std::abort();
    }
  }
}
BENCHMARK(BM_CheckFiftyCases)->Unit(benchmark::kMillisecond);

}  // namespace
