// Grey pictures for the image work: every operation of the chain reads and writes 8-bit grey.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "imaging/pixel_pool.hpp"
#include "value/picture.hpp"

namespace velmor::imaging {

// An 8-bit grey picture held as plain bytes, row by row: the working form of the chain. Its bytes
// go back to the kept pixel buffers when it dies.
struct Gray {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelBytes pixels;

  std::uint8_t at(std::uint32_t x, std::uint32_t y) const {
    return pixels[static_cast<std::size_t>(y) * width + x];
  }
};

// A grey picture's bytes read where they lie: a Gray's, or a Mono8 frame's.
struct GrayView {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> pixels;

  GrayView() = default;
  GrayView(std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> bytes)
      : width(w), height(h), pixels(bytes) {}
  GrayView(const Gray& gray)  // NOLINT(google-explicit-constructor)
      : width(gray.width), height(gray.height), pixels(gray.pixels) {}

  std::uint8_t at(std::uint32_t x, std::uint32_t y) const {
    return pixels[static_cast<std::size_t>(y) * width + x];
  }
};

// A grey picture's bytes that an operation writes over in place: those of a frame that holds
// them alone (Frame::own_bytes).
struct GrayOver {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<std::uint8_t> pixels;

  GrayView view() const { return GrayView(width, height, pixels); }
};

// A width x height grey picture whose bytes are unspecified: for pixels about to be written whole.
Gray gray_buffer(std::uint32_t width, std::uint32_t height);

// A copy of the viewed picture.
Gray gray_copy(GrayView view);

// The grey of (R, G, B): (299 R + 587 G + 114 B) / 1000, truncated.
inline std::uint8_t gray_of_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<std::uint8_t>((299u * r + 587u * g + 114u * b) / 1000u);
}

// out[i] = gray_of_rgb of the i-th of `n` RGB triples, widened to 32 bits.
void gray_of_rgb_row(const std::uint8_t* rgb, std::size_t n, std::uint32_t* out);

// A frame's grey plane as it is (Frame::grey_plane); other Rgb8 pixels through gray_of_rgb.
Gray gray_of(const Frame& frame);

// The frame as Mono8: its grey plane when it has one; otherwise an Rgb8 frame's gray_of, made
// once and shared by every copy of the frame that asks for it.
Frame grey_frame_of(const Frame& frame);

// The grey picture as a Mono8 frame (its sides are those of a frame already, so this holds).
Frame frame_of(Gray gray);

}  // namespace velmor::imaging
