// The picture the whole-program benchmarks inspect: a bright part on a dark, finely textured
// ground, written as a PNG in grey (1 channel) or colour (3 channels, all equal).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "imaging/picture_codec.hpp"

namespace velmor::bench {

// `shade` darkens the part, so that pictures of one folder differ.
inline void write_part_png(const std::filesystem::path& path, std::uint32_t width,
                           std::uint32_t height, std::uint32_t channels, std::uint8_t shade) {
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * channels);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const bool part = x > width / 3 && x < 2 * width / 3 && y > height / 3 && y < 2 * height / 3;
      const auto level = static_cast<std::uint8_t>(part ? 200 - shade : 30 + (x ^ y) % 16);
      std::uint8_t* p = &pixels[(std::size_t{y} * width + x) * channels];
      for (std::uint32_t c = 0; c < channels; ++c) p[c] = level;
    }
  }
  auto png = imaging::encode_png(pixels, width, height, channels);
  if (!png.ok()) std::abort();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
}

}  // namespace velmor::bench
