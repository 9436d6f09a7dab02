// The screens feed's preview of a 5-megapixel camera picture at the feed's usual width: reducing it
// and encoding the PNG record, for a grey picture and a colour one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "imaging/preview_encoding.hpp"

namespace {

constexpr std::uint32_t kWidth = 2592;
constexpr std::uint32_t kHeight = 1944;
constexpr std::uint32_t kPreviewWidth = 900;

velmor::Image part_picture(velmor::FrameFormat format) {
  const std::uint32_t channels = format == velmor::FrameFormat::Mono8 ? 1 : 3;
  std::vector<std::uint8_t> pixels(std::size_t(kWidth) * kHeight * channels);
  // A gradient with a pattern on it, so that the PNG has something to compress.
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = static_cast<std::uint8_t>((i / channels % kWidth) / 11 + (i / 4096) % 7 * 9);
  }
  velmor::Image image;
  image.frame = velmor::Frame::create(kWidth, kHeight, format, std::move(pixels)).value();
  return image;
}

void preview(benchmark::State& state, velmor::FrameFormat format) {
  const velmor::Image image = part_picture(format);
  for (auto _ : state) {
    auto record = velmor::imaging::preview_to_json(image, kPreviewWidth);
    if (!record.ok()) state.SkipWithError(record.error().text().c_str());
    benchmark::DoNotOptimize(record);
  }
}

void BM_PreviewGrey(benchmark::State& state) {
  preview(state, velmor::FrameFormat::Mono8);
}
void BM_PreviewColour(benchmark::State& state) {
  preview(state, velmor::FrameFormat::Rgb8);
}
BENCHMARK(BM_PreviewGrey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewColour)->Unit(benchmark::kMillisecond);

}  // namespace
