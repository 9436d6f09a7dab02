// Decoding 5-megapixel PNG and JPEG pictures through our codec against the plain library calls.
// The Bayer demosaic is timed in bench_demosaic. Last, the pixel half of a frame: a 2448 x 2048
// grey PNG decoded as the camera node hands it on and put through a blur and an Otsu threshold,
// beside decoding alone.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <vector>

#include "imaging/image_chain.hpp"
#include "imaging/picture_codec.hpp"

namespace {

constexpr std::uint32_t kWidth = 2592, kHeight = 1944;

std::vector<std::uint8_t> test_pixels() {
  std::vector<std::uint8_t> rgb(std::size_t{kWidth} * kHeight * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i)
    rgb[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 9));
  return rgb;
}

const std::vector<std::uint8_t>& png_file() {
  static const auto bytes = *velmor::imaging::encode_png(test_pixels(), kWidth, kHeight, 3);
  return bytes;
}
const std::vector<std::uint8_t>& jpeg_file() {
  static const auto bytes = *velmor::imaging::encode_jpeg(test_pixels(), kWidth, kHeight, 3, 75);
  return bytes;
}

void BM_DecodePng(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(velmor::imaging::decode_png(png_file()));
}
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);

void BM_DecodePngPlainLibpng(benchmark::State& state) {
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, png_file().data(), png_file().size());
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_DecodePngPlainLibpng)->Unit(benchmark::kMillisecond);

void BM_DecodeJpeg(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(velmor::imaging::decode_jpeg(jpeg_file()));
}
BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond);

void BM_DecodeJpegPlainLibjpeg(benchmark::State& state) {
  for (auto _ : state) {
    jpeg_decompress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg_file().data(), jpeg_file().size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    std::vector<std::uint8_t> out(std::size_t{info.output_width} * info.output_height * 3);
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = out.data() + std::size_t{info.output_scanline} * info.output_width * 3;
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_DecodeJpegPlainLibjpeg)->Unit(benchmark::kMillisecond);

const std::vector<std::uint8_t>& grey_png_file() {
  static const auto bytes = [] {
    constexpr std::uint32_t w = 2448, h = 2048;
    std::vector<std::uint8_t> grey(std::size_t{w} * h);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        grey[std::size_t{y} * w + x] = static_cast<std::uint8_t>(
            (x > w / 3 && x < 2 * w / 3 && y > h / 3 && y < 2 * h / 3) ? 200 : 30 + (x ^ y) % 16);
    return *velmor::imaging::encode_png(grey, w, h, 1);
  }();
  return bytes;
}

void BM_DecodeGreyPng(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(velmor::imaging::decode_png(grey_png_file()));
}
BENCHMARK(BM_DecodeGreyPng)->Unit(benchmark::kMillisecond);

void BM_DecodeGreyPngBlurThreshold(benchmark::State& state) {
  using namespace velmor;
  const std::vector<imaging::Op> ops = {{imaging::OpKind::blur, imaging::Blur{3}},
                                        {imaging::OpKind::binarize, imaging::Binarize{}}};
  for (auto _ : state) {
    auto decoded = imaging::decode_png(grey_png_file());
    Image image;
    image.frame = Frame::adopt(decoded->width, decoded->height, FrameFormat::Mono8,
                               imaging::decoded_to_gray8(std::move(*decoded)))
                      .value();
    benchmark::DoNotOptimize(imaging::run_chain(ops, image));
  }
}
BENCHMARK(BM_DecodeGreyPngBlurThreshold)->Unit(benchmark::kMillisecond);

}  // namespace
