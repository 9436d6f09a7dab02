// The bilinear Bayer demosaic of a 2448 x 2048 BayerRG8 frame (a 5-megapixel camera) beside
// OpenCV's cvtColor on the same bytes, on every processor and on one.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "base/parallel_rows.hpp"
#include "imaging/pixel_format.hpp"

namespace {

constexpr std::uint32_t kWidth = 2448, kHeight = 2048;
constexpr std::uint32_t kBayerRG8 = 0x01080009;

const std::vector<std::uint8_t>& payload() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> b(std::size_t{kWidth} * kHeight);
    std::uint32_t x = 2463534242u;  // xorshift: sensor-like noise with no pattern to exploit
    for (std::uint8_t& v : b) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      v = static_cast<std::uint8_t>(x);
    }
    return b;
  }();
  return bytes;
}

void ours(benchmark::State& state) {
  const velmor::imaging::RawCameraFrame frame{payload(), kWidth, kHeight, kBayerRG8};
  for (auto _ : state) {
    auto picture = velmor::imaging::picture_from_camera_pixels(frame);
    benchmark::DoNotOptimize(picture);
  }
}

void opencv(benchmark::State& state) {
  const cv::Mat raw(kHeight, kWidth, CV_8UC1, const_cast<std::uint8_t*>(payload().data()));
  for (auto _ : state) {
    cv::Mat rgb;  // allocated per frame, as ours is
    cv::cvtColor(raw, rgb, cv::COLOR_BayerRGGB2RGB);
    benchmark::DoNotOptimize(rgb.data);
  }
}

void BM_DemosaicBayerRG8(benchmark::State& state) {
  ours(state);
}
BENCHMARK(BM_DemosaicBayerRG8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DemosaicBayerRG8OpenCV(benchmark::State& state) {
  cv::setNumThreads(-1);
  opencv(state);
}
BENCHMARK(BM_DemosaicBayerRG8OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DemosaicBayerRG8OneThread(benchmark::State& state) {
  velmor::ThreadCountOverride one(1);
  ours(state);
}
BENCHMARK(BM_DemosaicBayerRG8OneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DemosaicBayerRG8OpenCVOneThread(benchmark::State& state) {
  cv::setNumThreads(1);
  opencv(state);
  cv::setNumThreads(-1);
}
BENCHMARK(BM_DemosaicBayerRG8OpenCVOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
