#include "imaging/pixel_format.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "base/parallel_rows.hpp"
#include "base/picture_buffer.hpp"
#include "imaging/demosaic_kernels.hpp"
#include "imaging/pixel_pool.hpp"

namespace velmor::imaging {
namespace {

constexpr BayerColour R = BayerColour::Red;
constexpr BayerColour G = BayerColour::Green;
constexpr BayerColour B = BayerColour::Blue;
constexpr std::array<BayerColour, 4> kGR{G, R, B, G};
constexpr std::array<BayerColour, 4> kRG{R, G, G, B};
constexpr std::array<BayerColour, 4> kGB{G, B, R, G};
constexpr std::array<BayerColour, 4> kBG{B, G, G, R};

constexpr PixelFormat mono(std::uint32_t code, std::string_view name, SamplePacking packing,
                           std::uint32_t bits) {
  return PixelFormat{code, name, PixelFamily::Mono, packing, bits, {}, false};
}
constexpr PixelFormat bayer(std::uint32_t code, std::string_view name, SamplePacking packing,
                            std::uint32_t bits, std::array<BayerColour, 4> pattern) {
  return PixelFormat{code, name, PixelFamily::Bayer, packing, bits, pattern, false};
}

using P = SamplePacking;
constexpr std::array<PixelFormat, 34> kFormats = {
    mono(0x01080001, "Mono8", P::Bits8, 8),
    mono(0x01100003, "Mono10", P::Container16, 10),
    mono(0x010A0046, "Mono10p", P::BitPacked, 10),
    mono(0x01100005, "Mono12", P::Container16, 12),
    mono(0x010C0006, "Mono12Packed", P::Packed12, 12),
    mono(0x010C0047, "Mono12p", P::BitPacked, 12),
    bayer(0x01080008, "BayerGR8", P::Bits8, 8, kGR),
    bayer(0x01080009, "BayerRG8", P::Bits8, 8, kRG),
    bayer(0x0108000A, "BayerGB8", P::Bits8, 8, kGB),
    bayer(0x0108000B, "BayerBG8", P::Bits8, 8, kBG),
    bayer(0x0110000C, "BayerGR10", P::Container16, 10, kGR),
    bayer(0x0110000D, "BayerRG10", P::Container16, 10, kRG),
    bayer(0x0110000E, "BayerGB10", P::Container16, 10, kGB),
    bayer(0x0110000F, "BayerBG10", P::Container16, 10, kBG),
    bayer(0x010A0056, "BayerGR10p", P::BitPacked, 10, kGR),
    bayer(0x010A0058, "BayerRG10p", P::BitPacked, 10, kRG),
    bayer(0x010A0054, "BayerGB10p", P::BitPacked, 10, kGB),
    bayer(0x010A0052, "BayerBG10p", P::BitPacked, 10, kBG),
    bayer(0x01100010, "BayerGR12", P::Container16, 12, kGR),
    bayer(0x01100011, "BayerRG12", P::Container16, 12, kRG),
    bayer(0x01100012, "BayerGB12", P::Container16, 12, kGB),
    bayer(0x01100013, "BayerBG12", P::Container16, 12, kBG),
    bayer(0x010C002A, "BayerGR12Packed", P::Packed12, 12, kGR),
    bayer(0x010C002B, "BayerRG12Packed", P::Packed12, 12, kRG),
    bayer(0x010C002C, "BayerGB12Packed", P::Packed12, 12, kGB),
    bayer(0x010C002D, "BayerBG12Packed", P::Packed12, 12, kBG),
    bayer(0x010C0057, "BayerGR12p", P::BitPacked, 12, kGR),
    bayer(0x010C0059, "BayerRG12p", P::BitPacked, 12, kRG),
    bayer(0x010C0055, "BayerGB12p", P::BitPacked, 12, kGB),
    bayer(0x010C0053, "BayerBG12p", P::BitPacked, 12, kBG),
    PixelFormat{0x02180014, "RGB8Packed", PixelFamily::Rgb, P::Bits8, 8, {}, false},
    PixelFormat{0x02180015, "BGR8Packed", PixelFamily::Rgb, P::Bits8, 8, {}, true},
    PixelFormat{0x0210001F, "YUV422Packed", PixelFamily::Yuv422, P::Bits8, 8, {}, true},
    PixelFormat{0x02100032, "YUV422_YUYV_Packed", PixelFamily::Yuv422, P::Bits8, 8, {}, false},
};

std::string dims(std::uint32_t w, std::uint32_t h) {
  return std::to_string(w) + "x" + std::to_string(h);
}

// v x 255 + floor(M / 2), divided by M, M = 2^bits - 1; at most 255.
inline std::uint8_t reduce(std::uint32_t v, std::uint32_t bits) {
  if (bits == 8) return static_cast<std::uint8_t>(v);
  const std::uint32_t m = (1u << bits) - 1;
  const std::uint32_t out = (v * 255 + m / 2) / m;
  return static_cast<std::uint8_t>(out > 255 ? 255 : out);
}

}  // namespace

std::span<const PixelFormat> supported_pixel_formats() {
  return kFormats;
}

std::optional<PixelFormat> pixel_format_name(std::uint32_t code) {
  for (const PixelFormat& f : kFormats) {
    if (f.code == code) return f;
  }
  return std::nullopt;
}

namespace {

// A count of bytes as two 64-bit halves, wide enough for the bytes of any frame a camera can
// describe: up to 3 x (2^32 - 1)^2. Multiplied and divided only by small factors.
struct ByteCount {
  std::uint64_t high = 0;
  std::uint64_t low = 0;

  bool is_zero() const { return high == 0 && low == 0; }
  bool fits_64() const { return high == 0; }
};

// The count times `k`; the product must fit the two halves.
ByteCount times(ByteCount n, std::uint32_t k) {
  const std::uint64_t low_part = (n.low & 0xFFFFFFFFu) * k;  // each part is below 2^64
  const std::uint64_t high_part = (n.low >> 32) * k;
  ByteCount product;
  product.low = low_part + (high_part << 32);
  const std::uint64_t carry = product.low < low_part ? 1 : 0;
  product.high = n.high * k + (high_part >> 32) + carry;
  return product;
}

ByteCount plus(ByteCount n, std::uint32_t k) {
  ByteCount sum{n.high, n.low + k};
  if (sum.low < n.low) ++sum.high;
  return sum;
}

// The count divided by `d` (not zero), rounded down; the remainder goes to `remainder`.
ByteCount divided(ByteCount n, std::uint32_t d, std::uint32_t& remainder) {
  // Long division by 32-bit digits: each step's dividend is below d * 2^32, so it fits 64 bits.
  const std::uint64_t digits[4] = {n.high >> 32, n.high & 0xFFFFFFFFu, n.low >> 32,
                                   n.low & 0xFFFFFFFFu};
  std::uint64_t quotient[4] = {};
  std::uint64_t rest = 0;
  for (int i = 0; i < 4; ++i) {
    const std::uint64_t current = (rest << 32) | digits[i];
    quotient[i] = current / d;
    rest = current % d;
  }
  remainder = static_cast<std::uint32_t>(rest);
  return ByteCount{(quotient[0] << 32) | quotient[1], (quotient[2] << 32) | quotient[3]};
}

ByteCount divided(ByteCount n, std::uint32_t d) {
  std::uint32_t remainder = 0;
  return divided(n, d, remainder);
}

ByteCount bytes_needed(const PixelFormat& format, std::uint64_t pixels) {
  const ByteCount n{0, pixels};
  switch (format.family) {
    case PixelFamily::Rgb:
      return times(n, 3);
    case PixelFamily::Yuv422:
      return times(n, 2);
    case PixelFamily::Mono:
    case PixelFamily::Bayer:
      break;
  }
  switch (format.packing) {
    case SamplePacking::Bits8:
      return n;
    case SamplePacking::Container16:
      return times(n, 2);
    case SamplePacking::BitPacked:
      return divided(plus(times(n, format.bits), 7), 8);
    case SamplePacking::Packed12:
      return divided(plus(times(n, 3), 1), 2);
  }
  return n;
}

std::string decimal(ByteCount value) {
  std::string digits;
  do {
    std::uint32_t digit = 0;
    value = divided(value, 10, digit);
    digits.insert(digits.begin(), static_cast<char>('0' + digit));
  } while (!value.is_zero());
  return digits;
}

}  // namespace

std::uint64_t pixel_format_bytes_needed(const PixelFormat& format, std::uint64_t n) {
  const ByteCount needed = bytes_needed(format, n);
  return needed.fits_64() ? needed.low : std::numeric_limits<std::uint64_t>::max();
}

Result<PixelFormat> pixel_format_info(const RawCameraFrame& frame) {
  const std::optional<PixelFormat> format = pixel_format_name(frame.pixel_format);
  if (!format) {
    char code[9];
    std::snprintf(code, sizeof code, "%08X", frame.pixel_format);
    std::string names;
    for (const PixelFormat& f : kFormats) {
      if (!names.empty()) names += ", ";
      names += f.name;
    }
    return Error("camera_source cannot read pixel format 0x" + std::string(code) +
                 ". Set the camera's PixelFormat to one of: " + names);
  }
  if (frame.width == 0 || frame.height == 0) {
    return Error("camera reported a " + dims(frame.width, frame.height) + " frame");
  }
  // Counted wider than 64 bits: the bytes of a frame of two huge sides must not wrap round to
  // a small number that a short payload would pass.
  const ByteCount needed =
      bytes_needed(*format, std::uint64_t{frame.width} * std::uint64_t{frame.height});
  if (!needed.fits_64() || frame.payload.size() < needed.low) {
    return Error("frame payload is " + std::to_string(frame.payload.size()) +
                 " bytes, too short for a " + dims(frame.width, frame.height) + " " +
                 std::string(format->name) + " frame (" + decimal(needed) + " bytes)");
  }
  if (format->family == PixelFamily::Bayer && (frame.width < 2 || frame.height < 2)) {
    return Error("a " + dims(frame.width, frame.height) +
                 " Bayer frame is smaller than one 2x2 block");
  }
  if (format->family == PixelFamily::Yuv422 && frame.width % 2 != 0) {
    return Error("a YUV 4:2:2 frame " + std::to_string(frame.width) +
                 " pixels wide splits a pixel pair");
  }
  return *format;
}

namespace {

// Samples `first` to `first + count - 1` of a payload of `size` bytes into `out`.
void unpack_samples(const std::uint8_t* p, std::size_t size, std::size_t first, std::size_t count,
                    SamplePacking packing, std::uint32_t bits, std::uint16_t* out) {
  const std::size_t end = first + count;
  switch (packing) {
    case SamplePacking::Bits8:
      for (std::size_t k = first; k < end; ++k) *out++ = p[k];
      break;
    case SamplePacking::Container16: {
      const std::uint16_t mask = static_cast<std::uint16_t>((1u << bits) - 1);
      if constexpr (std::endian::native == std::endian::little) {
        // The words as they lie, which the compiler copies and masks a vector at a time.
        std::memcpy(out, p + 2 * first, 2 * count);
        for (std::size_t i = 0; i < count; ++i) out[i] &= mask;
      } else {
        for (std::size_t k = first; k < end; ++k) {
          *out++ = static_cast<std::uint16_t>((p[2 * k] | (p[2 * k + 1] << 8)) & mask);
        }
      }
      break;
    }
    case SamplePacking::BitPacked: {
      const std::uint32_t mask = (1u << bits) - 1;
      for (std::size_t k = first; k < end; ++k) {
        const std::size_t bit = k * bits;
        const std::size_t at = bit / 8;
        std::uint32_t word = p[at];  // the callers guarantee the first byte is there
        if (at + 1 < size) word |= std::uint32_t{p[at + 1]} << 8;
        if (at + 2 < size) word |= std::uint32_t{p[at + 2]} << 16;
        *out++ = static_cast<std::uint16_t>((word >> (bit % 8)) & mask);
      }
      break;
    }
    case SamplePacking::Packed12: {
      // Two samples in three bytes: the first is b0 and the low half of b1, the second b2 and the
      // high half of b1.
      for (std::size_t k = first; k < end; ++k) {
        const std::size_t at = (k / 2) * 3;
        const std::uint32_t b1 = at + 1 < size ? p[at + 1] : 0;
        if (k % 2 == 0) {
          const std::uint32_t b0 = at < size ? p[at] : 0;
          *out++ = static_cast<std::uint16_t>(b0 * 16 + (b1 & 0x0F));
        } else {
          const std::uint32_t b2 = at + 2 < size ? p[at + 2] : 0;
          *out++ = static_cast<std::uint16_t>(b2 * 16 + (b1 >> 4));
        }
      }
      break;
    }
  }
}

}  // namespace

std::vector<std::uint16_t> unpack_mono_samples(std::span<const std::uint8_t> payload,
                                               std::size_t count, SamplePacking packing,
                                               std::uint32_t bits) {
  std::vector<std::uint16_t> out(count);
  unpack_samples(payload.data(), payload.size(), 0, count, packing, bits, out.data());
  return out;
}

namespace {

// The 8-bit value of every sample value 0 .. 2^bits - 1, so that the reduction of a whole
// picture is one look-up per channel.
std::vector<std::uint8_t> reduction_table(std::uint32_t bits) {
  const std::uint32_t top = (1u << bits) - 1;
  std::vector<std::uint8_t> table(std::size_t{top} + 1);
  for (std::uint32_t v = 0; v <= top; ++v) table[v] = reduce(v, bits);
  return table;
}

// Rows `begin` to `end` of the demosaic of w x h samples (both at least 2) into `out`, three bytes
// per pixel: `row(above, row, below, green_even, red, out_row)` with the sample rows from
// `sample_row(y)`.
template <typename SampleRow, typename Row>
void demosaic_rows(std::size_t w, std::size_t h, const std::array<BayerColour, 4>& pattern,
                   std::uint8_t* out, std::size_t begin, std::size_t end,
                   const SampleRow& sample_row, const Row& row) {
  for (std::size_t y = begin; y < end; ++y) {
    // The row above row 0 is row 1, the row below the last is the one before it.
    const auto* above = sample_row(y == 0 ? 1 : y - 1);
    const auto* here = sample_row(y);
    const auto* below = sample_row(y + 1 == h ? h - 2 : y + 1);
    const BayerColour first = pattern[(y % 2) * 2];
    const bool green_even = first == BayerColour::Green;
    const BayerColour other = green_even ? pattern[(y % 2) * 2 + 1] : first;
    row(above, here, below, green_even, other == BayerColour::Red, out + y * w * 3);
  }
}

// The whole demosaic, in bands of rows over the pixel threads; every row is worked alone, so the
// result does not depend on the number of threads.
template <typename Rows>
void demosaic_bands(std::size_t h, const Rows& rows) {
  parallel_rows(h, 16, [&](std::size_t begin, std::size_t end) { rows(begin, end); });
}

}  // namespace

PixelVector demosaic_bilinear(std::span<const std::uint16_t> s, std::uint32_t width,
                              std::uint32_t height, const std::array<BayerColour, 4>& pattern,
                              std::uint32_t bits) {
  PixelVector out = take_pixel_buffer(std::size_t{width} * height * 3);
  const std::vector<std::uint8_t> table = reduction_table(bits);
  const auto top = static_cast<std::uint32_t>(table.size() - 1);
  const DemosaicKernels& kernels = demosaic_kernels();
  demosaic_bands(height, [&](std::size_t begin, std::size_t end) {
    demosaic_rows(
        width, height, pattern, out.data(), begin, end,
        [&](std::size_t y) { return s.data() + y * width; },
        [&](const std::uint16_t* above, const std::uint16_t* row, const std::uint16_t* below,
            bool green_even, bool red, std::uint8_t* o) {
          kernels.row16(above, row, below, width, green_even, red, table.data(), top, o);
        });
  });
  return out;
}

void demosaic_bilinear8(std::span<const std::uint8_t> samples, std::uint32_t width,
                        std::uint32_t height, const std::array<BayerColour, 4>& pattern,
                        std::span<std::uint8_t> out) {
  const DemosaicKernels& kernels = demosaic_kernels();
  const std::size_t w = width;
  demosaic_bands(height, [&](std::size_t begin, std::size_t end) {
    demosaic_rows(
        w, height, pattern, out.data(), begin, end,
        [&](std::size_t y) { return samples.data() + y * w; },
        [&](const std::uint8_t* above, const std::uint8_t* row, const std::uint8_t* below,
            bool green_even, bool red,
            std::uint8_t* o) { kernels.row8(above, row, below, w, green_even, red, o); });
  });
}

namespace {

// The demosaic of a frame of samples wider than 8 bits, straight from the payload: each band of
// rows unpacks the sample rows it reads as it first needs them, three at a time (row y in slot y %
// 3; the three rows a row reads always fall in different slots).
PixelVector demosaic_payload(const RawCameraFrame& frame, const PixelFormat& format) {
  const std::size_t w = frame.width;
  PixelVector out = take_pixel_buffer(w * frame.height * 3);
  const std::vector<std::uint8_t> table = reduction_table(format.bits);
  const auto top = static_cast<std::uint32_t>(table.size() - 1);
  const DemosaicKernels& kernels = demosaic_kernels();
  demosaic_bands(frame.height, [&](std::size_t begin, std::size_t end) {
    std::vector<std::uint16_t> rows(3 * w);
    std::array<std::size_t, 3> held = {SIZE_MAX, SIZE_MAX, SIZE_MAX};
    const auto sample_row = [&](std::size_t y) -> const std::uint16_t* {
      std::uint16_t* slot = rows.data() + (y % 3) * w;
      if (held[y % 3] != y) {
        unpack_samples(frame.payload.data(), frame.payload.size(), y * w, w, format.packing,
                       format.bits, slot);
        held[y % 3] = y;
      }
      return slot;
    };
    demosaic_rows(w, frame.height, format.pattern, out.data(), begin, end, sample_row,
                  [&](const std::uint16_t* above, const std::uint16_t* row,
                      const std::uint16_t* below, bool green_even, bool red, std::uint8_t* o) {
                    kernels.row16(above, row, below, w, green_even, red, table.data(), top, o);
                  });
  });
  return out;
}

inline std::uint8_t yuv_channel(float value) {
  const float rounded = std::round(value);  // halves away from zero
  if (rounded < 0.0f) return 0;
  if (rounded > 255.0f) return 255;
  return static_cast<std::uint8_t>(rounded);
}

}  // namespace

Result<Frame> picture_from_camera_pixels(const RawCameraFrame& frame) {
  Result<PixelFormat> checked = pixel_format_info(frame);
  if (!checked.ok()) return std::move(checked).error();
  const PixelFormat& format = *checked;
  const std::size_t n = std::size_t{frame.width} * frame.height;
  const std::uint8_t* p = frame.payload.data();
  PixelVector bytes;  // every path below writes every byte
  FrameFormat layout = FrameFormat::Rgb8;
  switch (format.family) {
    case PixelFamily::Mono: {
      layout = FrameFormat::Mono8;
      if (format.packing == SamplePacking::Bits8) {
        bytes.assign(p, p + n);
      } else {
        const std::vector<std::uint16_t> samples =
            unpack_mono_samples(frame.payload, n, format.packing, format.bits);
        const std::vector<std::uint8_t> table = reduction_table(format.bits);
        bytes.resize(n);
        for (std::size_t i = 0; i < n; ++i) bytes[i] = table[samples[i]];
      }
      break;
    }
    case PixelFamily::Bayer: {
      if (format.packing == SamplePacking::Bits8) {
        // 8-bit samples are the payload bytes themselves, and need no reduction.
        bytes = take_pixel_buffer(3 * n);  // written whole, so never filled first
        demosaic_bilinear8(frame.payload, frame.width, frame.height, format.pattern, bytes);
      } else {
        bytes = demosaic_payload(frame, format);
      }
      break;
    }
    case PixelFamily::Rgb: {
      bytes.assign(p, p + 3 * n);
      if (format.swapped) {
        for (std::size_t i = 0; i < n; ++i) std::swap(bytes[i * 3], bytes[i * 3 + 2]);
      }
      break;
    }
    case PixelFamily::Yuv422: {
      size_picture_buffer(bytes, 3 * n);
      const float kRv = 1.402f, kGu = 0.344136f, kGv = 0.714136f, kBu = 1.772f;
      for (std::size_t pair = 0; pair < n / 2; ++pair) {
        const std::uint8_t* q = p + pair * 4;
        float y0, y1, u, v;
        if (format.swapped) {  // U Y0 V Y1
          u = q[0], y0 = q[1], v = q[2], y1 = q[3];
        } else {  // Y0 U Y1 V
          y0 = q[0], u = q[1], y1 = q[2], v = q[3];
        }
        u -= 128.0f;
        v -= 128.0f;
        const float luma[2] = {y0, y1};
        for (int k = 0; k < 2; ++k) {
          std::uint8_t* o = bytes.data() + (pair * 2 + k) * 3;
          o[0] = yuv_channel(luma[k] + kRv * v);
          o[1] = yuv_channel(luma[k] - kGu * u - kGv * v);
          o[2] = yuv_channel(luma[k] + kBu * u);
        }
      }
      break;
    }
  }
  return Frame::adopt(frame.width, frame.height, layout, std::move(bytes));
}

}  // namespace velmor::imaging
