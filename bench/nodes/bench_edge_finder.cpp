// The edge_finder node on a 2448 x 2048 Mono8 picture with a 400 x 60 box cut into 3 strips: on
// the pixel grid, turned 10 degrees (read by interpolation), and with a polygon cut out of it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "nodes/edge/edge_finder_node.hpp"
#include "toml/parse.hpp"

namespace {

using namespace velmor;

constexpr std::uint32_t kW = 2448, kH = 2048;

// A noisy ground with a bright half from column 1224 on.
const Image& picture() {
  // Built on the first call and kept for the process, so the benchmarks below share one picture
  // and its filling is not repeated.
  static const Image image = [] {
    std::vector<std::uint8_t> px(std::size_t{kW} * kH);
    std::mt19937 rng(3);
    for (std::uint32_t y = 0; y < kH; ++y) {
      for (std::uint32_t x = 0; x < kW; ++x) {
        // The noise adds 0 to 11, giving 60 to 71 on the left and 170 to 181 on the right. The
        // step at column 1224 is therefore at least 99 levels, far above the min_contrast of 30,
        // while the noise alone stays below it.
        px[std::size_t{y} * kW + x] =
            static_cast<std::uint8_t>((x >= kW / 2 ? 170 : 60) + static_cast<int>(rng() % 12));
      }
    }
    Image out;
    out.frame = *Frame::create(kW, kH, FrameFormat::Mono8, std::move(px));
    return out;
  }();
  return image;
}

// `region` has to be a complete TOML line, since the edge and angle settings are appended after a
// newline. The settings are dereferenced only once parsing has succeeded, and a refusal skips the
// benchmark before its loop starts.
void run_edge_finder(benchmark::State& state, const std::string& region) {
  nodes::edge_finder::EdgeFinderNode node;
  const Result<toml::Value> settings =
      toml::parse_value(region + "\nedge = { min_contrast = 30 }\nangle = { sub_regions = 3 }\n");
  if (!settings.ok() || !node.configure(*settings).ok()) {
    state.SkipWithError("the settings do not configure");
    return;
  }
  NodeInputs inputs;
  inputs.values.push_back({"image", Value(picture())});
  for (auto _ : state) {
    Result<NodeAnswer> answer = node.run(inputs);
    benchmark::DoNotOptimize(answer);
  }
}

void BM_EdgeFinderOnTheGrid(benchmark::State& state) {
  run_edge_finder(state, "region = { kind = 'rect', center = [1224, 1024], size = [400, 60] }");
}
BENCHMARK(BM_EdgeFinderOnTheGrid)->Unit(benchmark::kMicrosecond);

void BM_EdgeFinderTurned(benchmark::State& state) {
  run_edge_finder(
      state, "region = { kind = 'rect', center = [1224, 1024], size = [400, 60], angle = 10 }");
}
BENCHMARK(BM_EdgeFinderTurned)->Unit(benchmark::kMicrosecond);

// The box covers columns 1024 to 1424 and rows 994 to 1054. The polygon spans columns 1080 to 1160
// and rows 990 to 1060, so it cuts through the box's whole height yet leaves the step at column
// 1224 uncovered.
void BM_EdgeFinderMasked(benchmark::State& state) {
  run_edge_finder(
      state,
      "region = { shape = [{ kind = 'rect', center = [1224, 1024], size = [400, 60] }, { kind = "
      "'polygon', op = 'subtract', points = [[1100, 990], [1150, 990], [1160, 1060], [1090, "
      "1060], [1080, 1020]] }] }");
}
BENCHMARK(BM_EdgeFinderMasked)->Unit(benchmark::kMicrosecond);

}  // namespace
