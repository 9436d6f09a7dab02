// The bound every picture decoder applies to the size a file declares, before it allocates.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/picture_codec.hpp"

namespace velmor::imaging {

// Whether a declared picture would take more than the decode limit; sides past 2^31 are refused
// outright, so the products cannot overflow.
inline bool too_large(std::uint64_t width, std::uint64_t height, std::uint64_t channels,
                      std::uint64_t bytes_per_sample) {
  if (width > (1ull << 31) || height > (1ull << 31)) return true;
  const std::uint64_t total = width * height;
  return total > kPictureDecodeLimit || total * channels * bytes_per_sample > kPictureDecodeLimit;
}

inline std::string too_large_message(std::uint64_t width, std::uint64_t height) {
  return "a " + std::to_string(width) + "x" + std::to_string(height) +
         " picture needs more than the 512 MiB a picture may take";
}

}  // namespace velmor::imaging
