// Grey pictures for the image work: every operation of the chain reads and writes 8-bit grey.
#pragma once

#include <cstdint>
#include <vector>

#include "value/picture.hpp"

namespace velmor::imaging {

// An 8-bit grey picture held as plain bytes, row by row: the working form of the chain.
struct Gray {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;

  std::uint8_t at(std::uint32_t x, std::uint32_t y) const {
    return pixels[static_cast<std::size_t>(y) * width + x];
  }
};

// The grey of (R, G, B): (299 R + 587 G + 114 B) / 1000, truncated.
inline std::uint8_t gray_of_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<std::uint8_t>((299u * r + 587u * g + 114u * b) / 1000u);
}

// A Mono8 frame's bytes as they are; an Rgb8 frame's pixels through gray_of_rgb.
Gray gray_of(const Frame& frame);

// The grey picture as a Mono8 frame (its sides are those of a frame already, so this holds).
Frame frame_of(Gray gray);

}  // namespace velmor::imaging
