// The two warps on a 2448 x 2048 Mono8 picture, each beside OpenCV's on the same picture: the
// perspective straightening beside cv::warpPerspective and the ring unrolled beside
// cv::warpPolar, both bilinear. Ours split their rows over the processors this program may use;
// run under `taskset -c N` for one core. An argument of 1 forces the baseline (plain) forms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <random>

#include "imaging/image_correct.hpp"
#include "imaging/polar_unwrap.hpp"
#include "imaging/row_kernels.hpp"
#include "platform/processor_probe.hpp"

namespace {

using namespace velmor;
using namespace velmor::imaging;

constexpr std::uint32_t kW = 2448, kH = 2048;

const bool probe_installed = [] {
  platform::install_platform_processor_probe();
  return true;
}();

// Squares of two levels with noise, as in the other image benchmarks.
const Frame& scene() {
  static const Frame f = [] {
    std::vector<std::uint8_t> bytes(std::size_t{kW} * kH);
    std::mt19937 rng(5);
    for (std::uint32_t y = 0; y < kH; ++y)
      for (std::uint32_t x = 0; x < kW; ++x)
        bytes[std::size_t{y} * kW + x] =
            static_cast<std::uint8_t>(((x / 64 + y / 64) % 2 ? 180 : 60) + (rng() % 32));
    return Frame::create(kW, kH, FrameFormat::Mono8, std::move(bytes)).value();
  }();
  return f;
}

cv::Mat scene_mat() {
  return cv::Mat(kH, kW, CV_8UC1, const_cast<std::uint8_t*>(scene().data().data()));
}

// Forces the baseline forms when the benchmark's argument is 1.
struct KernelChoice {
  explicit KernelChoice(const benchmark::State& state) {
    if (state.range(0) == 1) baseline.emplace();
  }
  std::optional<BaselineKernelsOverride> baseline;
};

// A full ring of outer radius 900 and inner radius 600 round the middle: 4712 x 300 samples.
void BM_PolarUnwrap(benchmark::State& state) {
  const KernelChoice choice(state);
  Region region;
  RingSector ring{Point{kW / 2.0, kH / 2.0}, 900, 900, 600, 600, 0, 360};
  region.shapes.push_back({ShapeOp::Add, ring});
  const StripPlan plan =
      plan_strip(region, 0, StripDirection::counter_clockwise, OuterEdge::top).value();
  for (auto _ : state) benchmark::DoNotOptimize(unwrap_strip(scene(), plan, Transform{}));
}
void BM_PolarUnwrap_OpenCV(benchmark::State& state) {
  cv::Mat out;
  const int columns = static_cast<int>(std::round(2 * 3.14159265358979 * 750));
  for (auto _ : state) {
    cv::warpPolar(scene_mat(), out, cv::Size(300, columns), cv::Point2f(kW / 2.0f, kH / 2.0f), 900,
                  static_cast<int>(cv::INTER_LINEAR) | static_cast<int>(cv::WARP_POLAR_LINEAR));
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_PolarUnwrap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolarUnwrap_OpenCV)->Unit(benchmark::kMillisecond);

Transform slant() {
  Transform t;
  t.m = {{{1.05, 0.02, -20}, {0.01, 1.1, -30}, {0.00002, 0.00003, 1}}};
  return t;
}

void BM_ImageCorrect(benchmark::State& state) {
  const KernelChoice choice(state);
  Image picture;
  picture.frame = scene();
  for (auto _ : state)
    benchmark::DoNotOptimize(unwarp_picture(picture, slant(), 0.1, Interpolation::bilinear));
}
void BM_ImageCorrect_OpenCV(benchmark::State& state) {
  cv::Mat out;
  cv::Matx33d m;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m(r, c) = slant().m[r][c];
  for (auto _ : state) {
    cv::warpPerspective(scene_mat(), out, cv::Mat(m), cv::Size(kW, kH), cv::INTER_LINEAR,
                        cv::BORDER_CONSTANT, 0);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_ImageCorrect)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageCorrect_OpenCV)->Unit(benchmark::kMillisecond);

}  // namespace
