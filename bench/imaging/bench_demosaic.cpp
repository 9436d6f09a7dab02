// The bilinear Bayer demosaic of a 2448 x 2048 8-bit frame (a 5-megapixel camera) beside OpenCV's
// cvtColor on the same bytes, on every processor and on one.
//
// BM_DemosaicBayerRG8* make a new picture per frame, as a camera source does. The layout benches
// take three arguments: the layout (0 RG, 1 GR, 2 GB, 3 BG), the thread count (0 for all) and, for
// ours, 1 to force the SSE2 kernels. The "Into" benches write into one kept buffer on both sides,
// so that they time the demosaic alone, without the new picture's memory.
#include <benchmark/benchmark.h>

#include <array>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <vector>

#include "base/parallel_rows.hpp"
#include "imaging/pixel_format.hpp"
#include "imaging/row_kernels.hpp"

namespace {

constexpr std::uint32_t kWidth = 2448, kHeight = 2048;
constexpr std::uint32_t kBayerRG8 = 0x01080009;

struct Layout {
  std::uint32_t code;
  int opencv;
};
// OpenCV names a layout by its top-left 2 x 2 block too (the ...RGGB2RGB spellings).
constexpr std::array<Layout, 4> kLayouts = {{
    {0x01080009, cv::COLOR_BayerRGGB2RGB},
    {0x01080008, cv::COLOR_BayerGRBG2RGB},
    {0x0108000A, cv::COLOR_BayerGBRG2RGB},
    {0x0108000B, cv::COLOR_BayerBGGR2RGB},
}};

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

void ours(benchmark::State& state, std::uint32_t code = kBayerRG8) {
  const velmor::imaging::RawCameraFrame frame{payload(), kWidth, kHeight, code};
  for (auto _ : state) {
    auto picture = velmor::imaging::picture_from_camera_pixels(frame);
    benchmark::DoNotOptimize(picture);
  }
}

void opencv(benchmark::State& state, int conversion = cv::COLOR_BayerRGGB2RGB) {
  const cv::Mat raw(kHeight, kWidth, CV_8UC1, const_cast<std::uint8_t*>(payload().data()));
  for (auto _ : state) {
    cv::Mat rgb;  // allocated per frame, as ours is
    cv::cvtColor(raw, rgb, conversion);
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

// Holds our thread count and kernel set, or OpenCV's thread count, for one bench.
struct Setting {
  explicit Setting(const benchmark::State& state) {
    const auto threads = static_cast<std::uint32_t>(state.range(1));
    if (threads != 0) count.emplace(threads);
    if (state.range(2) != 0) baseline.emplace();
    cv::setNumThreads(threads == 0 ? -1 : static_cast<int>(threads));
  }
  ~Setting() { cv::setNumThreads(-1); }
  Setting(const Setting&) = delete;
  Setting& operator=(const Setting&) = delete;
  std::optional<velmor::ThreadCountOverride> count;
  std::optional<velmor::imaging::BaselineKernelsOverride> baseline;
};

void layout_args(benchmark::internal::Benchmark* b, bool paths) {
  for (int layout = 0; layout < 4; ++layout) {
    for (const int threads : {1, 0}) {
      b->Args({layout, threads, 0});
      if (paths) b->Args({layout, threads, 1});
    }
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_DemosaicLayout(benchmark::State& state) {
  const Setting setting(state);
  ours(state, kLayouts.at(state.range(0)).code);
}
BENCHMARK(BM_DemosaicLayout)->Apply([](auto* b) { layout_args(b, true); });

void BM_DemosaicLayoutOpenCV(benchmark::State& state) {
  const Setting setting(state);
  opencv(state, kLayouts.at(state.range(0)).opencv);
}
BENCHMARK(BM_DemosaicLayoutOpenCV)->Apply([](auto* b) { layout_args(b, false); });

void BM_DemosaicLayoutInto(benchmark::State& state) {
  const Setting setting(state);
  const velmor::imaging::PixelFormat format =
      *velmor::imaging::pixel_format_name(kLayouts.at(state.range(0)).code);
  std::vector<std::uint8_t> rgb(std::size_t{kWidth} * kHeight * 3);
  for (auto _ : state) {
    velmor::imaging::demosaic_bilinear8(payload(), kWidth, kHeight, format.pattern, rgb);
    benchmark::DoNotOptimize(rgb.data());
  }
}
BENCHMARK(BM_DemosaicLayoutInto)->Apply([](auto* b) { layout_args(b, true); });

void BM_DemosaicLayoutIntoOpenCV(benchmark::State& state) {
  const Setting setting(state);
  const cv::Mat raw(kHeight, kWidth, CV_8UC1, const_cast<std::uint8_t*>(payload().data()));
  cv::Mat rgb(kHeight, kWidth, CV_8UC3);
  for (auto _ : state) {
    cv::cvtColor(raw, rgb, kLayouts.at(state.range(0)).opencv);
    benchmark::DoNotOptimize(rgb.data);
  }
}
BENCHMARK(BM_DemosaicLayoutIntoOpenCV)->Apply([](auto* b) { layout_args(b, false); });

// A 12-bit frame (BayerRG12, one little-endian word per sample): unpacked, demosaicked and reduced
// to 8 bits. OpenCV's anchor demosaics the same words into 16-bit RGB, with no reduction.
const std::vector<std::uint8_t>& payload12() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> b(payload().size() * 2);
    for (std::size_t i = 0; i < payload().size(); ++i) {
      b[2 * i] = payload()[i];
      b[2 * i + 1] = static_cast<std::uint8_t>(payload()[(i * 7) % payload().size()] & 0x0F);
    }
    return b;
  }();
  return bytes;
}

void BM_DemosaicBayerRG12(benchmark::State& state) {
  const Setting setting(state);
  const velmor::imaging::RawCameraFrame frame{payload12(), kWidth, kHeight, 0x01100011};
  for (auto _ : state) {
    auto picture = velmor::imaging::picture_from_camera_pixels(frame);
    benchmark::DoNotOptimize(picture);
  }
}
BENCHMARK(BM_DemosaicBayerRG12)
    ->Args({0, 1, 0})
    ->Args({0, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DemosaicBayerRG12OpenCV(benchmark::State& state) {
  const Setting setting(state);
  const cv::Mat raw(kHeight, kWidth, CV_16UC1, const_cast<std::uint8_t*>(payload12().data()));
  for (auto _ : state) {
    cv::Mat rgb;
    cv::cvtColor(raw, rgb, cv::COLOR_BayerRGGB2RGB);
    benchmark::DoNotOptimize(rgb.data);
  }
}
BENCHMARK(BM_DemosaicBayerRG12OpenCV)
    ->Args({0, 1, 0})
    ->Args({0, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
