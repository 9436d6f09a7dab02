// Pictures of one level or one colour, for tests that need a picture of a size and nothing more.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "value/picture.hpp"

namespace velmor::testing {

inline Image flat_grey(std::uint32_t w, std::uint32_t h, std::uint8_t level = 100) {
  Image image;
  image.frame =
      Frame::create(w, h, FrameFormat::Mono8, std::vector<std::uint8_t>(w * h, level)).value();
  return image;
}

inline Image flat_rgb(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 3> colour) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t i = 0; i < w * h; ++i) bytes.insert(bytes.end(), colour.begin(), colour.end());
  Image image;
  image.frame = Frame::create(w, h, FrameFormat::Rgb8, std::move(bytes)).value();
  return image;
}

}  // namespace velmor::testing
