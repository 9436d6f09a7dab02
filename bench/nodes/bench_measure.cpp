// The measuring nodes on 2448 x 2048 Mono8 pictures: intensity_check over a 1000 x 1000 box (the
// average alone, and every output) beside OpenCV's meanStdDev with a mask; hdr_merge of three
// 5-megapixel exposures on the calling thread; fit_geometry of a 300 px circle in a ring region.
#include <benchmark/benchmark.h>

#include <cmath>
#include <opencv2/core.hpp>
#include <random>
#include <string>
#include <vector>

#include "nodes/measure/fit_geometry_node.hpp"
#include "nodes/measure/hdr_merge_node.hpp"
#include "nodes/measure/intensity_check_node.hpp"
#include "toml/parse.hpp"

namespace {

using namespace velmor;

constexpr std::uint32_t kW = 2448, kH = 2048;

// A noisy ground with a bright disc of radius 300 about (1224.3, 1024.6).
const std::vector<std::uint8_t>& scene_bytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> out(std::size_t{kW} * kH);
    std::mt19937 rng(3);
    for (std::uint32_t y = 0; y < kH; ++y) {
      for (std::uint32_t x = 0; x < kW; ++x) {
        const double dx = x + 0.5 - 1224.3, dy = y + 0.5 - 1024.6;
        const int v = dx * dx + dy * dy < 300.0 * 300.0 ? 180 : 60;
        out[std::size_t{y} * kW + x] = static_cast<std::uint8_t>(v + static_cast<int>(rng() % 24));
      }
    }
    return out;
  }();
  return bytes;
}

Image scene() {
  static const Image image{*Frame::create(kW, kH, FrameFormat::Mono8, scene_bytes()), {}, {}, {}};
  return image;
}

toml::Value settings(const std::string& text) {
  return *toml::parse_value(text);
}

NodeInputs image_inputs(const Image& image) {
  NodeInputs inputs;
  inputs.values.push_back(NamedValue{"image", Value(image)});
  return inputs;
}

// intensity_check: argument 0 reads the average alone, 1 every output.
void BM_IntensityCheck1000(benchmark::State& state) {
  nodes::intensity_check::IntensityCheckNode node;
  if (!node.configure(settings("region = { kind = 'rect', center = [1224, 1024], size = [1000, "
                               "1000] }"))
           .ok()) {
    state.SkipWithError("configure");
    return;
  }
  if (state.range(0) == 0) {
    const std::vector<std::string> average = {"average"};
    node.read_fields(average);
  }
  const NodeInputs inputs = image_inputs(scene());
  for (auto _ : state) benchmark::DoNotOptimize(node.run(inputs));
}
BENCHMARK(BM_IntensityCheck1000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_OpenCvMeanStdDevMasked1000(benchmark::State& state) {
  const cv::Mat picture(kH, kW, CV_8UC1, const_cast<std::uint8_t*>(scene_bytes().data()));
  cv::Mat mask(kH, kW, CV_8UC1, cv::Scalar(0));
  mask(cv::Rect(724, 524, 1000, 1000)).setTo(255);
  cv::setNumThreads(1);
  for (auto _ : state) {
    cv::Scalar mean, stddev;
    cv::meanStdDev(picture, mean, stddev, mask);
    benchmark::DoNotOptimize(mean);
  }
}
BENCHMARK(BM_OpenCvMeanStdDevMasked1000)->Unit(benchmark::kMillisecond);

// Three 5-megapixel exposures of one scene, longest first.
void BM_HdrMerge3x5MP(benchmark::State& state) {
  std::vector<Value> pictures;
  for (const double e : {4.0, 1.0, 0.25}) {
    std::vector<std::uint8_t> bytes(scene_bytes().size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = static_cast<std::uint8_t>(std::min(255.0, std::round(scene_bytes()[i] * e / 4)));
    }
    pictures.emplace_back(
        Image{*Frame::create(kW, kH, FrameFormat::Mono8, std::move(bytes)), {}, {}, {}});
  }
  nodes::hdr_merge::HdrMergeNode node;
  if (!node.configure(settings("exposure = [4.0, 1.0, 0.25]")).ok()) {
    state.SkipWithError("configure");
    return;
  }
  NodeInputs inputs;
  inputs.values.push_back(NamedValue{"image", Value(Array{std::move(pictures)})});
  for (auto _ : state) benchmark::DoNotOptimize(node.run(inputs));
}
BENCHMARK(BM_HdrMerge3x5MP)->Unit(benchmark::kMillisecond);

// fit_geometry of the disc's rim through a ring 40 px wide.
void BM_FitGeometryCircle300(benchmark::State& state) {
  nodes::fit_geometry::FitGeometryNode node;
  if (!node.configure(settings("region = { kind = 'arc', center = [1224, 1024], radius = 300, "
                               "thickness = 40 }\ngeometry = 'circle'"))
           .ok()) {
    state.SkipWithError("configure");
    return;
  }
  const NodeInputs inputs = image_inputs(scene());
  for (auto _ : state) benchmark::DoNotOptimize(node.run(inputs));
}
BENCHMARK(BM_FitGeometryCircle300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
