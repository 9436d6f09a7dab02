// Model pictures the correlation tests turn: a ramp of grey levels and its centred reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "imaging/correlation.hpp"

namespace velmor::testing {

inline imaging::GreyPicture ramp(std::uint32_t w, std::uint32_t h) {
  imaging::GreyPicture p{w, h, std::vector<std::uint8_t>(std::size_t{w} * h)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      p.pixels[std::size_t{y} * w + x] = static_cast<std::uint8_t>((x * 7 + y * 13) % 251);
  return p;
}

// The picture with its reference point at its centre.
inline imaging::ModelPictures centred(imaging::GreyPicture picture) {
  imaging::ModelPictures m;
  m.ref_x = (picture.width - 1.0) / 2;
  m.ref_y = (picture.height - 1.0) / 2;
  m.picture = std::move(picture);
  return m;
}

}  // namespace velmor::testing
