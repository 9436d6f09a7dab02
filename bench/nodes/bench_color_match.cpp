// The color_match node's runs at line sizes: `identify` in CIELAB on a whole 2448 x 2048 colour
// picture (on 8 threads and on 1) and on a grey one, and `segment` with 8 samples on a 640 x 480
// region of a colour picture.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>

#include "base/parallel_rows.hpp"
#include "nodes/color/color_match_node.hpp"
#include "toml/parse.hpp"

namespace velmor::nodes {
namespace {

// The generator has a fixed seed, so each call with the same size and format yields the same bytes
// and runs stay comparable. Every channel byte gets a draw of its own, cut to its low 8 bits.
Image random_picture(std::uint32_t w, std::uint32_t h, FrameFormat format) {
  std::mt19937 random(11);
  std::vector<std::uint8_t> bytes(std::size_t{w} * h * frame_channels(format));
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random() & 0xff);
  Image image;
  image.frame = Frame::create(w, h, format, std::move(bytes)).value();
  return image;
}

// Settings that do not parse or that the node refuses end the process here, so no benchmark goes
// on to time an unconfigured node.
std::unique_ptr<ColorMatchNode> configured(const std::string& text) {
  auto node = std::make_unique<ColorMatchNode>();
  if (!node->configure(toml::parse_value(text).value()).ok()) std::abort();
  return node;
}

// The inputs are built once before the loop, which leaves only the node's run inside the timed
// part.
void run_frames(benchmark::State& state, ColorMatchNode& node, const Image& picture) {
  NodeInputs inputs;
  inputs.values.push_back({"image", Value(picture)});
  for (auto _ : state) {
    Result<NodeAnswer> answer = node.run(inputs);
    benchmark::DoNotOptimize(answer);
  }
}

const char* const kTwoSamples =
    "[[sample]]\nname = \"red\"\ncolor = [176, 32, 40]\n"
    "[[sample]]\nname = \"blue\"\ncolor = [40, 60, 180]\n";

void IdentifyLabWholeRgb(benchmark::State& state) {
  // The override is a local declared first, so it is in place while the node is configured and for
  // every timed run.
  ThreadCountOverride threads(static_cast<std::uint32_t>(state.range(0)));
  // Static because the library may call this function several times while it settles the iteration
  // count; the picture is filled once and serves both thread counts.
  static const Image picture = random_picture(2448, 2048, FrameFormat::Rgb8);
  auto node = configured(kTwoSamples);
  run_frames(state, *node, picture);
}
BENCHMARK(IdentifyLabWholeRgb)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void IdentifyLabWholeMono(benchmark::State& state) {
  static const Image picture = random_picture(2448, 2048, FrameFormat::Mono8);
  auto node = configured(kTwoSamples);
  run_frames(state, *node, picture);
}
BENCHMARK(IdentifyLabWholeMono)->Unit(benchmark::kMillisecond)->UseRealTime();

void SegmentEightSamplesRegion(benchmark::State& state) {
  ThreadCountOverride threads(static_cast<std::uint32_t>(state.range(0)));
  static const Image picture = random_picture(2448, 2048, FrameFormat::Rgb8);
  std::string text =
      "mode.task = \"segment\"\nregions.source = \"region\"\n"
      "region = {kind = \"rect\", center = [1224, 1024], size = [640, 480]}\n";
  // Red climbs and green falls by 30 a step, from [0, 255, 128] at k = 0 to [210, 45, 128] at k =
  // 7, so the eight colours differ and stay within a byte.
  for (int k = 0; k < 8; ++k) {
    text += "[[sample]]\nname = \"s" + std::to_string(k) + "\"\ncolor = [" +
            std::to_string(30 * k) + ", " + std::to_string(255 - 30 * k) + ", 128]\n";
  }
  auto node = configured(text);
  run_frames(state, *node, picture);
}
BENCHMARK(SegmentEightSamplesRegion)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velmor::nodes
