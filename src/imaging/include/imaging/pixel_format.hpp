// Camera pixel formats: the GigE Vision payloads the system reads, named by their PFNC codes, and
// their conversion to grey (mono cameras) or RGB (Bayer, RGB and YUV cameras) pictures.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "value/picture.hpp"

namespace velmor::imaging {

enum class PixelFamily { Mono, Bayer, Yuv422, Rgb };

// How Mono and Bayer samples are laid out in a payload.
enum class SamplePacking {
  Bits8,        // one byte per sample
  Container16,  // one little-endian word per sample, only the low `bits` bits count
  BitPacked,    // one continuous bit stream, least significant bit first (PFNC "p")
  Packed12,     // two 12-bit samples in three bytes (GigE Vision "Packed")
};

enum class BayerColour : std::uint8_t { Red, Green, Blue };

struct PixelFormat {
  std::uint32_t code = 0;
  std::string_view name;
  PixelFamily family = PixelFamily::Mono;
  SamplePacking packing = SamplePacking::Bits8;
  std::uint32_t bits = 8;
  // Bayer: the colours of the 2x2 block, top-left, top-right, bottom-left, bottom-right.
  std::array<BayerColour, 4> pattern{};
  // YUV 4:2:2: true for U Y V Y, false for Y U Y V. RGB: true for B G R.
  bool swapped = false;
};

// A payload as a camera delivers it.
struct RawCameraFrame {
  std::span<const std::uint8_t> payload;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t pixel_format = 0;
};

// The supported formats in the order messages list them.
std::span<const PixelFormat> supported_pixel_formats();

// The format of a PFNC code, or none for a code the system does not read.
std::optional<PixelFormat> pixel_format_name(std::uint32_t code);

// The frame's format after the checks a payload must pass: known code, a size of at least 1x1,
// enough payload bytes, a Bayer frame of at least 2x2, a YUV 4:2:2 frame of even width.
Result<PixelFormat> pixel_format_info(const RawCameraFrame& frame);

// The bytes a format needs for `samples` samples (Mono and Bayer) or pixels (RGB and YUV); the
// largest 64-bit count when the bytes would not fit in one.
std::uint64_t pixel_format_bytes_needed(const PixelFormat& format, std::uint64_t pixels);

// `count` samples, each 0 .. 2^bits - 1; the payload holds at least the bytes the packing needs.
std::vector<std::uint16_t> unpack_mono_samples(std::span<const std::uint8_t> payload,
                                               std::size_t count, SamplePacking packing,
                                               std::uint32_t bits);

// The picture of a payload: Mono8 for the mono formats, Rgb8 for all others.
Result<Frame> picture_from_camera_pixels(const RawCameraFrame& frame);

// Bilinear demosaic of width x height samples of `bits` significant bits into 8-bit RGB bytes;
// width and height at least 2. Works in bands of rows over the pixel threads, with the same bytes
// for any number of threads.
PixelVector demosaic_bilinear(std::span<const std::uint16_t> samples, std::uint32_t width,
                              std::uint32_t height, const std::array<BayerColour, 4>& pattern,
                              std::uint32_t bits);

// The same demosaic of width x height 8-bit samples (both at least 2, `samples` at least width x
// height bytes) into `out`, which holds 3 x width x height bytes and is written whole.
void demosaic_bilinear8(std::span<const std::uint8_t> samples, std::uint32_t width,
                        std::uint32_t height, const std::array<BayerColour, 4>& pattern,
                        std::span<std::uint8_t> out);

}  // namespace velmor::imaging
