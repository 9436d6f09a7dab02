/*
 * Turns the raw bytes of a camera frame into an 8-bit grey or RGB picture.
 * picture_from_camera_pixels first has pixel_format_info look the format code up in a fixed table
 * and check the frame's size and payload, because the conversions after it index the payload with
 * few bounds checks of their own. The format's family then picks the path: mono and Bayer samples
 * are unpacked to 16 bits and scaled down to 8, Bayer ones being interpolated to three colours in
 * between, while RGB is copied and YUV 4:2:2 is computed pair by pair.
 */
#include "nodes/pixel_format.hpp"

#include <cmath>
#include <cstdio>
#include <string>

namespace velmor::nodes {
namespace {

constexpr BayerColour R = BayerColour::Red;
constexpr BayerColour G = BayerColour::Green;
constexpr BayerColour B = BayerColour::Blue;
// The four entries are a 2x2 block row by row, so the colour at (x, y) is entry (y % 2) * 2 + (x %
// 2). Here even rows run G R and odd rows B G.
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
// The last field depends on the family: for Rgb it means blue comes first, for Yuv422 that U comes
// before the first Y. Mono and Bayer formats leave it false.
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
  // Adding half the divisor rounds to nearest: 512 of 10 bits gives (130560 + 511) / 1023 = 128,
  // and the full 1023 gives 255. The cap below matters only for samples above the maximum for
  // their bit depth.
  const std::uint32_t out = (v * 255 + m / 2) / m;
  return static_cast<std::uint8_t>(out > 255 ? 255 : out);
}

}  // namespace

std::span<const PixelFormat> supported_pixel_formats() {
  // The table has static storage, so the span stays valid for the whole run.
  return kFormats;
}

std::optional<PixelFormat> pixel_format_name(std::uint32_t code) {
  for (const PixelFormat& f : kFormats) {
    if (f.code == code) return f;
  }
  return std::nullopt;
}

std::uint64_t pixel_format_bytes_needed(const PixelFormat& format, std::uint64_t n) {
  switch (format.family) {
    case PixelFamily::Rgb:
      return 3 * n;
    case PixelFamily::Yuv422:
      return 2 * n;
    case PixelFamily::Mono:
    case PixelFamily::Bayer:
      break;
  }
  switch (format.packing) {
    case SamplePacking::Bits8:
      return n;
    case SamplePacking::Container16:
      return 2 * n;
    case SamplePacking::BitPacked:
      // Samples run on across byte borders and only the end is padded: 5 samples of 10 bits are 50
      // bits, so 7 bytes.
      return (n * format.bits + 7) / 8;
    case SamplePacking::Packed12:
      // Two samples share 3 bytes, and an odd last one still needs 2: 3 samples take (9 + 1) / 2 =
      // 5 bytes.
      return (3 * n + 1) / 2;
  }
  return n;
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
  // An empty frame needs 0 bytes, so the payload check below would let it through.
  if (frame.width == 0 || frame.height == 0) {
    return Error("camera reported a " + dims(frame.width, frame.height) + " frame");
  }
  const std::uint64_t needed =
      pixel_format_bytes_needed(*format, std::uint64_t{frame.width} * frame.height);
  // A longer payload is accepted; the conversions read from its start and ignore the rest.
  if (frame.payload.size() < needed) {
    return Error("frame payload is " + std::to_string(frame.payload.size()) +
                 " bytes, too short for a " + dims(frame.width, frame.height) + " " +
                 std::string(format->name) + " frame (" + std::to_string(needed) + " bytes)");
  }
  // demosaic_bilinear mirrors at the borders, which takes at least two rows and two columns: with
  // one column, the neighbour at -1 would become column 1, outside the frame.
  if (format->family == PixelFamily::Bayer && (frame.width < 2 || frame.height < 2)) {
    return Error("a " + dims(frame.width, frame.height) +
                 " Bayer frame is smaller than one 2x2 block");
  }
  // Two neighbouring pixels share one U and one V. An even width keeps each pair within a row and
  // makes n / 2 in the conversion exact.
  if (format->family == PixelFamily::Yuv422 && frame.width % 2 != 0) {
    return Error("a YUV 4:2:2 frame " + std::to_string(frame.width) +
                 " pixels wide splits a pixel pair");
  }
  return *format;
}

// The payload must hold the bytes pixel_format_bytes_needed gives for count samples: the Bits8 and
// Container16 branches read without checking its end.
std::vector<std::uint16_t> unpack_mono_samples(std::span<const std::uint8_t> payload,
                                               std::size_t count, SamplePacking packing,
                                               std::uint32_t bits) {
  std::vector<std::uint16_t> out(count);
  const std::uint8_t* p = payload.data();
  const std::size_t size = payload.size();
  switch (packing) {
    case SamplePacking::Bits8:
      for (std::size_t k = 0; k < count; ++k) out[k] = p[k];
      break;
    case SamplePacking::Container16: {
      // The low byte comes first, and the mask clears whatever the container holds above the
      // sample's own bits.
      const std::uint16_t mask = static_cast<std::uint16_t>((1u << bits) - 1);
      for (std::size_t k = 0; k < count; ++k) {
        out[k] = static_cast<std::uint16_t>((p[2 * k] | (p[2 * k + 1] << 8)) & mask);
      }
      break;
    }
    case SamplePacking::BitPacked: {
      const std::uint32_t mask = (1u << bits) - 1;
      for (std::size_t k = 0; k < count; ++k) {
        // Sample 3 of 10 bits starts at bit 30: byte 3, shift 6. It takes the top 2 bits of byte 3
        // and all 8 of byte 4. Three bytes are enough for 12 bits too, since a shift of at most 7
        // leaves 17 bits or more.
        const std::size_t bit = k * bits;
        const std::size_t at = bit / 8;
        std::uint32_t word = p[at];  // the callers guarantee the first byte is there
        // The last sample may end before these bytes, so they are read only if present; bits
        // beyond the sample are masked off anyway.
        if (at + 1 < size) word |= std::uint32_t{p[at + 1]} << 8;
        if (at + 2 < size) word |= std::uint32_t{p[at + 2]} << 16;
        out[k] = static_cast<std::uint16_t>((word >> (bit % 8)) & mask);
      }
      break;
    }
    case SamplePacking::Packed12: {
      for (std::size_t k = 0; k < count; k += 2) {
        const std::size_t at = (k / 2) * 3;
        const std::uint32_t b0 = at < size ? p[at] : 0;
        const std::uint32_t b1 = at + 1 < size ? p[at + 1] : 0;
        const std::uint32_t b2 = at + 2 < size ? p[at + 2] : 0;
        // The outer bytes hold the high 8 bits of each sample and the middle byte both low halves:
        // AB 3C 12 gives 0xABC and 0x123. BitPacked would read the first sample of the same bytes
        // as 0xCAB, so the two 12-bit layouts can't be exchanged.
        out[k] = static_cast<std::uint16_t>(b0 * 16 + (b1 & 0x0F));
        // With an odd count the last sample has no partner, and writing one would run past the end
        // of out.
        if (k + 1 < count) out[k + 1] = static_cast<std::uint16_t>(b2 * 16 + (b1 >> 4));
      }
      break;
    }
  }
  return out;
}

// Each pixel keeps the colour measured at its site and gets the other two as averages of its
// neighbours. The averages are taken at the full sample depth and reduced to 8 bits only at the
// end. s must hold width x height samples, and both sides must be at least 2.
std::vector<std::uint8_t> demosaic_bilinear(std::span<const std::uint16_t> s, std::uint32_t width,
                                            std::uint32_t height,
                                            const std::array<BayerColour, 4>& pattern,
                                            std::uint32_t bits) {
  const std::size_t w = width;
  std::vector<std::uint8_t> out(w * height * 3);
  // Mirrors a neighbour outside the frame without repeating the edge.
  auto mirror = [](std::int64_t i, std::int64_t n) -> std::size_t {
    // Index -1 becomes 1 and index n becomes n - 2. Both moves are by two, so the mirrored sample
    // has the colour the missing neighbour would have had; repeating the edge would mix colours.
    if (i < 0) return static_cast<std::size_t>(-i);
    if (i >= n) return static_cast<std::size_t>(2 * (n - 1) - i);
    return static_cast<std::size_t>(i);
  };
  auto avg4 = [](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return (a + b + c + d + 2) / 4;
  };
  // A half rounds up, as in avg4: 3 and 4 give 7 - 3 = 4.
  auto avg2 = [](std::uint32_t a, std::uint32_t b) { return a + b - (a + b) / 2; };
  for (std::uint32_t y = 0; y < height; ++y) {
    // up, down and row are offsets of row starts in s, while left and right below are plain column
    // numbers, hence sums such as s[up + left].
    const std::size_t up = mirror(std::int64_t{y} - 1, height) * w;
    const std::size_t down = mirror(std::int64_t{y} + 1, height) * w;
    const std::size_t row = std::size_t{y} * w;
    // The colour sharing the row of a green site in this row of the pattern.
    const BayerColour row_colour = pattern[(y % 2) * 2] == BayerColour::Green
                                       ? pattern[(y % 2) * 2 + 1]
                                       : pattern[(y % 2) * 2];
    std::uint8_t* o = out.data() + row * 3;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t left = mirror(std::int64_t{x} - 1, width);
      const std::size_t right = mirror(std::int64_t{x} + 1, width);
      const BayerColour site = pattern[(y % 2) * 2 + (x % 2)];
      const std::uint32_t own = s[row + x];
      std::uint32_t r, g, b;
      if (site == BayerColour::Green) {
        // A green site has one of the missing colours on its left and right and the other above
        // and below; row_colour tells which is which.
        const std::uint32_t across = avg2(s[row + left], s[row + right]);
        const std::uint32_t vertical = avg2(s[up + x], s[down + x]);
        g = own;
        if (row_colour == BayerColour::Red) {
          r = across, b = vertical;
        } else {
          b = across, r = vertical;
        }
      } else {
        // Around a red or blue site the four edge neighbours are green and the four diagonal ones
        // have the remaining colour.
        const std::uint32_t edge = avg4(s[up + x], s[down + x], s[row + left], s[row + right]);
        const std::uint32_t diagonal =
            avg4(s[up + left], s[up + right], s[down + left], s[down + right]);
        g = edge;
        if (site == BayerColour::Red) {
          r = own, b = diagonal;
        } else {
          b = own, r = diagonal;
        }
      }
      o[x * 3] = reduce(r, bits);
      o[x * 3 + 1] = reduce(g, bits);
      o[x * 3 + 2] = reduce(b, bits);
    }
  }
  return out;
}

namespace {

inline std::uint8_t yuv_channel(float value) {
  const float rounded = std::round(value);  // halves away from zero
  // The limits are applied before the cast, because converting a float outside the range of a byte
  // is undefined.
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
  std::vector<std::uint8_t> bytes;
  // Only the mono branch changes this; the other families produce three bytes a pixel.
  FrameFormat layout = FrameFormat::Rgb8;
  switch (format.family) {
    case PixelFamily::Mono: {
      layout = FrameFormat::Mono8;
      if (format.packing == SamplePacking::Bits8) {
        // 8-bit grey is already in the picture's layout, so it is copied without unpacking.
        bytes.assign(p, p + n);
      } else {
        const std::vector<std::uint16_t> samples =
            unpack_mono_samples(frame.payload, n, format.packing, format.bits);
        bytes.resize(n);
        for (std::size_t i = 0; i < n; ++i) bytes[i] = reduce(samples[i], format.bits);
      }
      break;
    }
    case PixelFamily::Bayer: {
      const std::vector<std::uint16_t> samples =
          unpack_mono_samples(frame.payload, n, format.packing, format.bits);
      bytes = demosaic_bilinear(samples, frame.width, frame.height, format.pattern, format.bits);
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
      bytes.resize(3 * n);
      const float kRv = 1.402f, kGu = 0.344136f, kGv = 0.714136f, kBu = 1.772f;
      // Four bytes make two pixels. Pairs are counted through the whole frame, not row by row, so
      // rows must follow each other without padding.
      for (std::size_t pair = 0; pair < n / 2; ++pair) {
        const std::uint8_t* q = p + pair * 4;
        float y0, y1, u, v;
        if (format.swapped) {  // U Y0 V Y1
          u = q[0], y0 = q[1], v = q[2], y1 = q[3];
        } else {  // Y0 U Y1 V
          y0 = q[0], u = q[1], y1 = q[2], v = q[3];
        }
        // U and V are stored around 128, which means no colour. With Y 100, U 128 and V 228, u is
        // 0 and v is 100, giving red 240, green 29 and blue 100.
        u -= 128.0f;
        v -= 128.0f;
        const float luma[2] = {y0, y1};
        for (int k = 0; k < 2; ++k) {
          // The second pixel of pair 5 is pixel 11, so its red byte is at 33.
          std::uint8_t* o = bytes.data() + (pair * 2 + k) * 3;
          o[0] = yuv_channel(luma[k] + kRv * v);
          o[1] = yuv_channel(luma[k] - kGu * u - kGv * v);
          o[2] = yuv_channel(luma[k] + kBu * u);
        }
      }
      break;
    }
  }
  return Frame::create(frame.width, frame.height, layout, std::move(bytes));
}

}  // namespace velmor::nodes
