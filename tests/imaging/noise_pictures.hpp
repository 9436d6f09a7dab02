// Pictures of seeded random levels, for the tests that compare two ways of working out the same
// picture, and the bytes of a picture to compare.
#pragma once

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "imaging/gray.hpp"
#include "value/picture.hpp"

namespace velmor::testing {

// A grey picture of random levels, the same for the same seed.
inline imaging::Gray noise(std::uint32_t w, std::uint32_t h, unsigned seed) {
  std::mt19937 rng(seed);
  imaging::Gray g{w, h, std::vector<std::uint8_t>(std::size_t{w} * h)};
  for (auto& v : g.pixels) v = static_cast<std::uint8_t>(rng() & 255);
  return g;
}

// An RGB picture of random levels, the same for the same seed.
inline Frame colour_noise(std::uint32_t w, std::uint32_t h, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> bytes(std::size_t{w} * h * 3);
  for (auto& v : bytes) v = static_cast<std::uint8_t>(rng() & 255);
  return Frame::create(w, h, FrameFormat::Rgb8, std::move(bytes)).value();
}

inline std::vector<std::uint8_t> bytes_of(const Frame& f) {
  return {f.data().begin(), f.data().end()};
}

}  // namespace velmor::testing
