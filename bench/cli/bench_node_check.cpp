// `node check` of a node written in Rust against the SDK, with two enum settings and 20 truth
// cases, beside compiling its module once for each node the check opens afresh (one per settings
// set and one per case, 27 in all): compiling is what the check costs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/files.hpp"
#include "bench_folder.hpp"
#include "cli/node/node_check.hpp"
#include "imaging/picture_codec.hpp"
#include "node_host/source_fingerprint.hpp"
#include "node_host/truth_judge.hpp"
#include "node_host/truth_run.hpp"
#include "node_host/wasm_engine.hpp"
#include "node_host/wasm_sections.hpp"
#include "toml/parse.hpp"

namespace {
namespace fs = std::filesystem;
using namespace velmor;

constexpr int kCases = 20;
constexpr int kFreshNodes = 7 + kCases;  // the defaults and six choices, then every case

void require(bool holds) {
  if (!holds) std::abort();
}

// The node folder of the inspection, as `velmor node build` leaves it, with its cases recorded as
// `node try --save` records them: nineteen on the picture, the last with its area off it.
struct TallyNode {
  bench::BenchFolder inspection;
  fs::path folder = inspection.path / "nodes" / "tally";
  std::string module;

  TallyNode() {
    const fs::path crate = fs::path(VELMOR_BENCH_SOURCE_DIR) / "node_check";
    fs::create_directories(folder);
    fs::copy(crate / "tally", folder, fs::copy_options::recursive);
    module = read_file(crate / "tally.wasm").value();
    const std::string fingerprint = node_host::source_fingerprint(folder).value().value();
    require(write_file(folder / "node.wasm", node_host::with_wasm_custom_section(
                                                 module, node_host::kSourceSectionName, fingerprint)
                                                 .value())
                .ok());
    const char* modes[] = {"light", "dark", "dim"};
    for (int i = 0; i < kCases; ++i) {
      std::vector<std::uint8_t> pixels(std::size_t{64} * 48);
      for (std::size_t k = 0; k < pixels.size(); ++k) {
        pixels[k] = static_cast<std::uint8_t>((k * 7 + static_cast<std::size_t>(i) * 13) % 256);
      }
      const fs::path picture = inspection.path / fmt::format("shot_{:02}.png", i);
      const auto png = imaging::encode_png(pixels, 64, 48, 1).value();
      require(write_file(picture, std::string(png.begin(), png.end())).ok());
      const int x = i + 1 == kCases ? 500 : 10 + i;
      const toml::Value settings =
          toml::parse_value(fmt::format("mode = \"{}\"\narea = {{ kind = \"rect\", center = {{ x "
                                        "= {}, y = 20 }}, size = {{ width = 16, height = 12 }} }}",
                                        modes[i % 3], x))
              .value();
      Image frame = node_host::load_case_picture(picture, std::nullopt).value();
      const node_host::TruthRun run =
          node_host::run_truth_case_for_try(folder, std::move(frame), settings,
                                            toml::Value::table({}))
              .value();
      require(!run.fault);
      require(node_host::save_truth_case(folder, fmt::format("case_{:02}", i), picture, settings,
                                         node_host::expectations_from_answers(run), std::nullopt)
                  .ok());
    }
  }
};

TallyNode& tally() {
  static TallyNode node;
  return node;
}

void BM_NodeCheckTwentyCasesTwoEnums(benchmark::State& state) {
  TallyNode& node = tally();
  for (auto _ : state) {
    const auto rows = cli::node_check(node.folder);
    require(rows.ok() && cli::check_ready(*rows));
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_NodeCheckTwentyCasesTwoEnums)->Unit(benchmark::kMillisecond);

void BM_CompileOncePerFreshNode(benchmark::State& state) {
  TallyNode& node = tally();
  const wasm::Engine engine;
  const std::span<const std::uint8_t> bytes(
      reinterpret_cast<const std::uint8_t*>(node.module.data()), node.module.size());
  for (auto _ : state) {
    for (int i = 0; i < kFreshNodes; ++i) {
      auto compiled = engine.compile(bytes);
      require(compiled.ok());
      benchmark::DoNotOptimize(compiled);
    }
  }
}
BENCHMARK(BM_CompileOncePerFreshNode)->Unit(benchmark::kMillisecond);

}  // namespace
