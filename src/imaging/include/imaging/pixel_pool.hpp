// Pixel buffers kept for reuse: a picture-sized buffer handed back is given out again to the next
// picture of the same size instead of going back to the system, which would make the next
// picture pay for touching fresh pages and zero-filling them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "value/picture.hpp"

namespace velmor::imaging {

// Buffers under this many bytes are not worth keeping.
inline constexpr std::size_t kPooledBufferMinBytes = std::size_t{64} * 1024;
// At most this many buffers are kept, all of one size; a buffer of another size releases them.
inline constexpr std::size_t kPooledBufferCount = 4;

// A buffer of exactly `bytes` bytes whose contents are unspecified: for pixels about to be
// written whole. Taken from the kept buffers when one has that size, else freshly allocated and
// left uncleared.
PixelVector take_pixel_buffer(std::size_t bytes);

// Hands a buffer back for reuse; small buffers, and any past the bound, are freed.
void recycle_pixel_buffer(PixelVector&& buffer);

// How many buffers are kept now.
std::size_t pooled_pixel_buffers();

// Pixel bytes that go back to the kept buffers when they die instead of to the system.
class PixelBytes : public PixelVector {
 public:
  PixelBytes() = default;
  PixelBytes(PixelVector&& bytes)  // NOLINT(google-explicit-constructor)
      : PixelVector(std::move(bytes)) {}
  // A copy of plain bytes.
  PixelBytes(const std::vector<std::uint8_t>& bytes)  // NOLINT(google-explicit-constructor)
      : PixelVector(bytes.begin(), bytes.end()) {}
  PixelBytes(std::initializer_list<std::uint8_t> bytes) : PixelVector(bytes) {}
  PixelBytes(const PixelBytes&) = default;
  PixelBytes(PixelBytes&&) noexcept = default;
  PixelBytes& operator=(const PixelBytes&) = default;
  PixelBytes& operator=(PixelBytes&&) noexcept = default;
  friend bool operator==(const PixelBytes& a, const std::vector<std::uint8_t>& b) {
    return static_cast<const PixelVector&>(a) == b;
  }
  ~PixelBytes() {
    if (capacity() >= kPooledBufferMinBytes) recycle_pixel_buffer(std::move(*this));
  }
};

}  // namespace velmor::imaging
