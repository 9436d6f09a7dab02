// A node written against the node SDK beside hand-written WebAssembly: its run round trip
// answering one number against the bright-byte counter's run on the same picture, and its
// `Image::read_all` of a 2592 x 1944 grey picture against a memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "bench_folder.hpp"
#include "node_host/plugin_nodes.hpp"
#include "node_host/source_fingerprint.hpp"
#include "node_host/wasm_sections.hpp"
#include "toml/parse.hpp"

namespace {
namespace fs = std::filesystem;
using namespace velmor;
using namespace velmor::node_host;

using velmor::bench::BenchFolder;

constexpr std::uint32_t kWidth = 2592;
constexpr std::uint32_t kHeight = 1944;

// A built node folder in `inspection` made of `manifest`, a source file and `module` carrying
// that source's fingerprint, opened and configured with `settings`.
std::unique_ptr<Node> open_node(const BenchFolder& inspection, const std::string& name,
                                const std::string& manifest, const std::string& module,
                                const std::string& settings = "") {
  const fs::path folder = inspection.path / "nodes" / name;
  fs::create_directories(folder / "src");
  if (!write_file(folder / "node.toml", manifest).ok()) std::abort();
  if (!write_file(folder / "src/lib.rs", "// the node\n").ok()) std::abort();
  const std::string fingerprint = source_fingerprint(folder).value().value();
  if (!write_file(folder / "node.wasm",
                  with_wasm_custom_section(module, kSourceSectionName, fingerprint).value())
           .ok()) {
    std::abort();
  }
  auto node = open_plugin_node(folder).value();
  if (!node->configure(toml::parse_value(settings).value()).ok()) std::abort();
  return node;
}

std::unique_ptr<Node> sdk_node(const BenchFolder& inspection, const std::string& settings = "") {
  return open_node(inspection, "sdk_node",
                   read_file(fs::path(VELMOR_SDK_NODE_DIR) / "node.toml").value(),
                   read_file(VELMOR_SDK_NODE_WASM).value(), settings);
}

NodeInputs picture_inputs(std::uint32_t width, std::uint32_t height) {
  Image picture;
  picture.frame = Frame::create(width, height, FrameFormat::Mono8,
                                std::vector<std::uint8_t>(std::size_t{width} * height, 200))
                      .value();
  NodeInputs inputs;
  inputs.values.push_back({"image", Value(picture)});
  return inputs;
}

void run_node(benchmark::State& state, Node& node, const NodeInputs& inputs) {
  for (auto _ : state) {
    auto answer = node.run(inputs);
    if (!answer.ok() || answer->size() != 1) std::abort();
    benchmark::DoNotOptimize(answer);
  }
}

// The hand-written counter on a 64 x 48 picture.
void BM_BrightRun(benchmark::State& state) {
  BenchFolder inspection;
  auto node = open_node(
      inspection, "bright",
      "manifest_version = 1\n[type]\nid = \"acme/bright\"\nname = \"B\"\nplugin = \"acme\"\n"
      "version = \"1.0.0\"\ncategory = \"Measurements\"\nsummary = \"S.\"\n[[input]]\n"
      "name = \"image\"\ntypes = [\"image\"]\n[[port]]\nname = \"count\"\ntype = \"int\"\n",
      read_file(fs::path(VELMOR_FIXTURE_DIR) / "bright.wasm").value());
  run_node(state, *node, picture_inputs(64, 48));
}
BENCHMARK(BM_BrightRun)->Unit(benchmark::kMicrosecond);

// The SDK node answering one number on the same picture.
void BM_SdkScalarRun(benchmark::State& state) {
  BenchFolder inspection;
  auto node = sdk_node(inspection);
  run_node(state, *node, picture_inputs(64, 48));
}
BENCHMARK(BM_SdkScalarRun)->Unit(benchmark::kMicrosecond);

// The SDK node reading the whole 2592 x 1944 picture with `read_all` in each run.
void BM_SdkReadAll(benchmark::State& state) {
  BenchFolder inspection;
  auto node = sdk_node(inspection, "read_all = true");
  run_node(state, *node, picture_inputs(kWidth, kHeight));
  state.SetBytesProcessed(state.iterations() * std::int64_t{kWidth} * kHeight);
}
BENCHMARK(BM_SdkReadAll)->Unit(benchmark::kMicrosecond);

void BM_MemcpyPicture(benchmark::State& state) {
  std::vector<std::uint8_t> from(std::size_t{kWidth} * kHeight, 200);
  std::vector<std::uint8_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(from.size()));
}
BENCHMARK(BM_MemcpyPicture)->Unit(benchmark::kMicrosecond);

}  // namespace
