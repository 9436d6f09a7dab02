// A plug-in node's run call end to end (message, call, answer) for a node that answers
// {"ok":[]}, and the picture window copy behind `image_read` over a 2448 x 2048 Rgb8 picture in
// full-width windows beside a memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "bench_folder.hpp"
#include "node_host/node_host_state.hpp"
#include "node_host/plugin_nodes.hpp"
#include "node_host/source_fingerprint.hpp"
#include "pipeline/lockfile.hpp"

namespace {
namespace fs = std::filesystem;
using namespace velmor;
using namespace velmor::node_host;

constexpr std::uint32_t kWidth = 2448;
constexpr std::uint32_t kHeight = 2048;

using velmor::bench::BenchFolder;

void BM_RunCall(benchmark::State& state) {
  BenchFolder inspection;
  const fs::path folder = inspection.path / "nodes" / "empty";
  fs::create_directories(folder);
  const std::string manifest =
      "manifest_version = 1\n[type]\nid = \"acme/empty\"\nname = \"E\"\nplugin = \"acme\"\n"
      "version = \"1.0.0\"\ncategory = \"Measurements\"\nsummary = \"S.\"\n";
  std::ofstream(folder / "node.toml") << manifest;
  const std::string module = read_file(fs::path(VELMOR_FIXTURE_DIR) / "empty.wasm").value();
  std::ofstream(folder / "node.wasm", std::ios::binary) << module;
  Lockfile lock;
  lock.plugin.push_back({"acme/empty", "1.0.0", build_hash(module).value()});
  if (!lockfile_write(lock, inspection.path / "pipeline.lock").ok()) std::abort();

  auto node = open_plugin_node(folder).value();
  if (!node->configure(toml::Value()).ok()) std::abort();
  const NodeInputs inputs;
  for (auto _ : state) {
    auto answer = node->run(inputs);
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_RunCall)->Unit(benchmark::kMicrosecond);

struct Picture {
  std::vector<Image> table;
  std::vector<std::uint8_t> memory;
  Picture() : memory(std::size_t{kWidth} * kHeight * 3) {
    Image image;
    image.frame = Frame::create(kWidth, kHeight, FrameFormat::Rgb8,
                                std::vector<std::uint8_t>(memory.size(), 9))
                      .value();
    table.push_back(image);
  }
};

// Windows of `rows` full rows each, until the whole picture is copied.
void BM_ImageReadWindows(benchmark::State& state) {
  static Picture picture;
  const auto rows = static_cast<std::int32_t>(state.range(0));
  const GuestMemory memory{picture.memory.data(), picture.memory.size(), true};
  for (auto _ : state) {
    for (std::int32_t y = 0; y < static_cast<std::int32_t>(kHeight); y += rows) {
      const std::int32_t dst = y * static_cast<std::int32_t>(kWidth) * 3;
      if (copy_picture_window(picture.table, memory, 0, 0, y, kWidth, rows, dst) != 0) {
        std::abort();
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(picture.memory.size()));
}
BENCHMARK(BM_ImageReadWindows)->Arg(1)->Arg(16)->Arg(2048)->Unit(benchmark::kMicrosecond);

void BM_MemcpyWhole(benchmark::State& state) {
  static Picture picture;
  const std::uint8_t* pixels = picture.table[0].frame.data().data();
  for (auto _ : state) {
    std::memcpy(picture.memory.data(), pixels, picture.memory.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(picture.memory.size()));
}
BENCHMARK(BM_MemcpyWhole)->Unit(benchmark::kMicrosecond);

}  // namespace
