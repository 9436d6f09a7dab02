// Camera payloads to pictures, on synthetic payloads.
#include "imaging/pixel_format.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>

#include "base/parallel_rows.hpp"
#include "imaging/demosaic_kernels.hpp"
#include "imaging/row_kernels.hpp"
#include "noise_pictures.hpp"

namespace velmor::imaging {
namespace {

Result<Frame> convert(std::vector<std::uint8_t> payload, std::uint32_t w, std::uint32_t h,
                      std::uint32_t code) {
  return picture_from_camera_pixels(RawCameraFrame{payload, w, h, code});
}

using testing::bytes_of;

TEST(PixelFormat, BayerDemosaicMatchesWorkedValues) {
  Result<Frame> small = convert({200, 100, 50, 10}, 2, 2, 0x01080009);  // BayerRG8
  ASSERT_TRUE(small.ok());
  EXPECT_EQ(bytes_of(*small),
            (std::vector<std::uint8_t>{200, 75, 10, 200, 100, 10, 200, 50, 10, 200, 75, 10}));
  Result<Frame> three = convert({10, 20, 30, 40, 50, 60, 70, 80, 90}, 3, 3, 0x01080009);
  ASSERT_TRUE(three.ok());
  EXPECT_EQ(std::vector<std::uint8_t>(three->data().begin(), three->data().begin() + 9),
            (std::vector<std::uint8_t>{10, 30, 50, 20, 20, 50, 30, 40, 50}));
}

TEST(PixelFormat, UnpacksAndReducesMonoSamples) {
  EXPECT_EQ(unpack_mono_samples(std::vector<std::uint8_t>{0xAB, 0xCD, 0xEF}, 2,
                                SamplePacking::Packed12, 12),
            (std::vector<std::uint16_t>{0xABD, 0xEFC}));
  EXPECT_EQ(unpack_mono_samples(std::vector<std::uint8_t>{0xFF, 0x03, 0, 0, 0}, 4,
                                SamplePacking::BitPacked, 10),
            (std::vector<std::uint16_t>{1023, 0, 0, 0}));
  // Mono10 words 1023, 512, 1, and 512 with bits above bit 9 set (cut, not limited).
  Result<Frame> mono10 =
      convert({0xFF, 0x03, 0x00, 0x02, 0x01, 0x00, 0x00, 0xFE}, 4, 1, 0x01100003);
  ASSERT_TRUE(mono10.ok());
  EXPECT_EQ(mono10->pixel_format(), FrameFormat::Mono8);
  EXPECT_EQ(bytes_of(*mono10), (std::vector<std::uint8_t>{255, 128, 0, 128}));
  // A longer payload converts as the exact one.
  Result<Frame> longer = convert({1, 2, 3, 4, 5}, 2, 1, 0x01080001);
  ASSERT_TRUE(longer.ok());
  EXPECT_EQ(bytes_of(*longer), (std::vector<std::uint8_t>{1, 2}));
}

TEST(PixelFormat, RgbAndYuv) {
  Result<Frame> bgr = convert({1, 2, 3}, 1, 1, 0x02180015);
  ASSERT_TRUE(bgr.ok());
  EXPECT_EQ(bytes_of(*bgr), (std::vector<std::uint8_t>{3, 2, 1}));
  // UYVY: (U 128, Y 128, V 128, Y 0) and overflow (Y 255, U 128, V 255).
  Result<Frame> uyvy = convert({128, 128, 128, 0, 128, 255, 255, 255}, 4, 1, 0x0210001F);
  ASSERT_TRUE(uyvy.ok());
  EXPECT_EQ(bytes_of(*uyvy),
            (std::vector<std::uint8_t>{128, 128, 128, 0, 0, 0, 255, 164, 255, 255, 164, 255}));
  Result<Frame> yuyv = convert({0, 0, 0, 0}, 2, 1, 0x02100032);
  ASSERT_TRUE(yuyv.ok());
  EXPECT_EQ(bytes_of(*yuyv), (std::vector<std::uint8_t>{0, 135, 0, 0, 135, 0}));
}

TEST(PixelFormat, RefusalsInCheckOrder) {
  struct Case {
    std::vector<std::uint8_t> payload;
    std::uint32_t w, h, code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{0}, 0, 1, 0x01080001, "camera reported a 0x1 frame"},
      {{0, 0, 0},
       3,
       1,
       0x010A0046,
       "frame payload is 3 bytes, too short for a 3x1 Mono10p frame (4 bytes)"},
      {{0, 0, 0, 0},
       3,
       1,
       0x010C0006,
       "frame payload is 4 bytes, too short for a 3x1 Mono12Packed frame (5 bytes)"},
      {{0, 0, 0, 0, 0},
       2,
       2,
       0x010C002B,
       "frame payload is 5 bytes, too short for a 2x2 BayerRG12Packed frame (6 bytes)"},
      {{0, 0, 0, 0, 0}, 1, 5, 0x01080009, "a 1x5 Bayer frame is smaller than one 2x2 block"},
      {std::vector<std::uint8_t>(6), 3, 1, 0x0210001F,
       "a YUV 4:2:2 frame 3 pixels wide splits a pixel pair"},
  };
  for (const Case& c : cases) {
    Result<Frame> r = convert(c.payload, c.w, c.h, c.code);
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.error().text(), c.message);
  }
  EXPECT_TRUE(convert({0, 0, 0, 0, 0}, 1, 5, 0x01080001).ok());
  Result<Frame> mono16 = convert({0, 0}, 1, 1, 0x01100007);
  ASSERT_FALSE(mono16.ok());
  EXPECT_EQ(mono16.error().text().rfind("camera_source cannot read pixel format 0x01100007. Set "
                                        "the camera's PixelFormat to one of: Mono8, Mono10, ",
                                        0),
            0u);
  EXPECT_NE(mono16.error().text().find(", YUV422_YUYV_Packed"), std::string::npos);
}

// What a format's name says of it, read from the name alone so that the format table is checked
// against the names: the packing, the significant bits and, for Bayer formats, the pattern.
struct NamedLayout {
  SamplePacking packing = SamplePacking::Bits8;
  std::uint32_t bits = 8;
  std::string pattern;  // "RGGB" style, top row then bottom row; empty for mono
};

NamedLayout layout_from_name(std::string_view name) {
  NamedLayout layout;
  std::string_view rest;
  if (name.substr(0, 4) == "Mono") {
    rest = name.substr(4);
  } else {
    const std::string top(name.substr(5, 2));
    std::string bottom(top.rbegin(), top.rend());
    for (char& c : bottom) c = c == 'R' ? 'B' : c == 'B' ? 'R' : c;
    layout.pattern = top + bottom;
    rest = name.substr(7);
  }
  layout.bits = rest.substr(0, 1) == "8"
                    ? 8
                    : static_cast<std::uint32_t>(std::stoi(std::string(rest.substr(0, 2))));
  if (rest.ends_with("Packed")) {
    layout.packing = SamplePacking::Packed12;
  } else if (rest.ends_with("p")) {
    layout.packing = SamplePacking::BitPacked;
  } else if (layout.bits > 8) {
    layout.packing = SamplePacking::Container16;
  }
  return layout;
}

// Lays samples out as a camera would. Words of a 16-bit container carry noise above the
// significant bits, which a reader must cut off.
std::vector<std::uint8_t> pack(const std::vector<std::uint16_t>& samples, const NamedLayout& l,
                               std::mt19937& noise) {
  std::vector<std::uint8_t> out;
  switch (l.packing) {
    case SamplePacking::Bits8:
      for (std::uint16_t v : samples) out.push_back(static_cast<std::uint8_t>(v));
      break;
    case SamplePacking::Container16:
      for (std::uint16_t v : samples) {
        const auto word = static_cast<std::uint16_t>(v | (noise() << l.bits));
        out.push_back(static_cast<std::uint8_t>(word));
        out.push_back(static_cast<std::uint8_t>(word >> 8));
      }
      break;
    case SamplePacking::BitPacked:
      out.assign((samples.size() * l.bits + 7) / 8, 0);
      for (std::size_t k = 0; k < samples.size(); ++k) {
        for (std::uint32_t b = 0; b < l.bits; ++b) {
          if ((samples[k] >> b) & 1) {
            const std::size_t bit = k * l.bits + b;
            out[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
          }
        }
      }
      break;
    case SamplePacking::Packed12:
      for (std::size_t k = 0; k < samples.size(); k += 2) {
        const std::uint16_t first = samples[k];
        const std::uint16_t second = k + 1 < samples.size() ? samples[k + 1] : 0;
        out.push_back(static_cast<std::uint8_t>(first >> 4));
        out.push_back(static_cast<std::uint8_t>((first & 0x0F) | ((second & 0x0F) << 4)));
        if (k + 1 < samples.size()) out.push_back(static_cast<std::uint8_t>(second >> 4));
      }
      break;
  }
  return out;
}

std::uint8_t reduce_to_8(std::uint32_t v, std::uint32_t bits) {
  const std::uint32_t m = (1u << bits) - 1;
  return static_cast<std::uint8_t>(std::min<std::uint32_t>((v * 255 + m / 2) / m, 255));
}

// The bilinear demosaic written out pixel by pixel, with the mirrored neighbours.
std::vector<std::uint8_t> reference_demosaic(const std::vector<std::uint16_t>& s, int w, int h,
                                             const std::string& pattern, std::uint32_t bits) {
  auto mirror = [](int i, int n) { return i < 0 ? -i : i >= n ? 2 * (n - 1) - i : i; };
  auto at = [&](int y, int x) -> std::uint32_t { return s[mirror(y, h) * w + mirror(x, w)]; };
  auto colour = [&](int y, int x) { return pattern[(y % 2) * 2 + (x % 2)]; };
  std::vector<std::uint8_t> out;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint32_t rgb[3];
      auto slot = [](char c) { return c == 'R' ? 0 : c == 'G' ? 1 : 2; };
      const char site = colour(y, x);
      rgb[slot(site)] = at(y, x);
      if (site == 'G') {
        const std::uint32_t a = at(y, x - 1) + at(y, x + 1), b = at(y - 1, x) + at(y + 1, x);
        const char across = colour(y, x + 1);  // the row's other colour
        rgb[slot(across)] = a - a / 2;
        rgb[slot(across == 'R' ? 'B' : 'R')] = b - b / 2;
      } else {
        rgb[1] = (at(y - 1, x) + at(y + 1, x) + at(y, x - 1) + at(y, x + 1) + 2) / 4;
        rgb[slot(site == 'R' ? 'B' : 'R')] =
            (at(y - 1, x - 1) + at(y - 1, x + 1) + at(y + 1, x - 1) + at(y + 1, x + 1) + 2) / 4;
      }
      for (std::uint32_t c : rgb) out.push_back(reduce_to_8(c, bits));
    }
  }
  return out;
}

// Every mono and Bayer format, on random samples in frames of odd and even sides, against the
// arithmetic written out plainly.
TEST(PixelFormat, EveryMonoAndBayerFormatMatchesThePlainArithmetic) {
  std::mt19937 random(7);
  for (const PixelFormat& format : supported_pixel_formats()) {
    if (format.family != PixelFamily::Mono && format.family != PixelFamily::Bayer) continue;
    const NamedLayout layout = layout_from_name(format.name);
    for (const auto& [w, h] :
         {std::pair{5, 3}, std::pair{2, 2}, std::pair{6, 4}, std::pair{1, 3}, std::pair{37, 5}}) {
      if (format.family == PixelFamily::Bayer && (w < 2 || h < 2)) continue;
      SCOPED_TRACE(std::string(format.name) + " " + std::to_string(w) + "x" + std::to_string(h));
      std::vector<std::uint16_t> samples(w * h);
      for (std::uint16_t& v : samples)
        v = static_cast<std::uint16_t>(random() % (1u << layout.bits));
      samples[0] = static_cast<std::uint16_t>((1u << layout.bits) - 1);  // the top value
      const std::vector<std::uint8_t> payload = pack(samples, layout, random);
      EXPECT_EQ(payload.size(), pixel_format_bytes_needed(format, samples.size()));
      Result<Frame> frame = convert(payload, w, h, format.code);
      ASSERT_TRUE(frame.ok()) << frame.error().text();
      if (format.family == PixelFamily::Mono) {
        std::vector<std::uint8_t> grey;
        for (std::uint16_t v : samples) grey.push_back(reduce_to_8(v, layout.bits));
        EXPECT_EQ(frame->pixel_format(), FrameFormat::Mono8);
        EXPECT_EQ(bytes_of(*frame), grey);
      } else {
        EXPECT_EQ(frame->pixel_format(), FrameFormat::Rgb8);
        EXPECT_EQ(bytes_of(*frame), reference_demosaic(samples, w, h, layout.pattern, layout.bits));
      }
      // One byte short is refused.
      std::vector<std::uint8_t> cut(payload.begin(), payload.end() - 1);
      EXPECT_FALSE(convert(cut, w, h, format.code).ok());
    }
  }
}

// The demosaic works blocks of columns in vector registers and the rest one by one: every 8-bit
// layout and two wider ones, at every width round the block sizes of both kernel sets, against the
// plain arithmetic, with no byte written outside a row's own.
TEST(PixelFormat, DemosaicOfEveryLayoutAndWidthMatchesThePlainArithmetic) {
  std::mt19937 random(11);
  std::vector<int> widths;
  for (int w = 2; w <= 72; ++w) widths.push_back(w);
  widths.push_back(203);
  for (const std::uint32_t code :
       {0x01080008u, 0x01080009u, 0x0108000Au, 0x0108000Bu, 0x01100010u, 0x0110000Fu}) {
    const PixelFormat format = *pixel_format_name(code);
    const NamedLayout layout = layout_from_name(format.name);
    const std::uint32_t top = (1u << layout.bits) - 1;
    for (const int w : widths) {
      for (const int h : {2, 3, 6}) {
        SCOPED_TRACE(std::string(format.name) + " " + std::to_string(w) + "x" + std::to_string(h));
        // Noise with many samples at the ends of the range, where sums are largest.
        std::vector<std::uint16_t> samples(w * h);
        for (std::uint16_t& v : samples) {
          const unsigned pick = random() % 4;
          v = static_cast<std::uint16_t>(pick == 0 ? 0 : pick == 1 ? top : random() % (top + 1));
        }
        const std::vector<std::uint8_t> payload = pack(samples, layout, random);
        const std::vector<std::uint8_t> expected =
            reference_demosaic(samples, w, h, layout.pattern, layout.bits);
        for (const bool forced : {false, true}) {
          std::optional<BaselineKernelsOverride> baseline;
          if (forced) baseline.emplace();
          EXPECT_EQ(bytes_of(convert(payload, w, h, code).value()), expected) << forced;
        }
      }
    }
  }
  // Tall enough for bands of rows on threads, which unpack the rows of the packed formats on
  // their own, starting inside a byte or a three-byte group.
  for (const std::uint32_t code : {0x010C002Bu, 0x010A0052u, 0x010C0059u, 0x01100010u}) {
    const PixelFormat format = *pixel_format_name(code);
    const NamedLayout layout = layout_from_name(format.name);
    SCOPED_TRACE(format.name);
    std::vector<std::uint16_t> samples(37 * 101);
    for (std::uint16_t& v : samples) v = static_cast<std::uint16_t>(random() % (1u << layout.bits));
    const std::vector<std::uint8_t> payload = pack(samples, layout, random);
    const ThreadCountOverride threads(5);
    EXPECT_EQ(bytes_of(convert(payload, 37, 101, code).value()),
              reference_demosaic(samples, 37, 101, layout.pattern, layout.bits));
  }
  // Each kernel set writes exactly the 3 w bytes of a row.
  const std::vector<std::uint8_t> table(4096);
  for (const DemosaicKernels* kernels : {&sse2_demosaic_kernels(), &demosaic_kernels()}) {
    for (const int w : widths) {
      std::vector<std::uint8_t> rows(3 * w), out(3 * w + 64, 0xA5);
      for (std::uint8_t& v : rows) v = static_cast<std::uint8_t>(random());
      kernels->row8(rows.data(), rows.data() + w, rows.data() + 2 * w, w, true, false, out.data());
      EXPECT_EQ(std::count(out.begin() + 3 * w, out.end(), 0xA5), 64) << w;
      const std::vector<std::uint16_t> wide(rows.begin(), rows.end());
      std::fill(out.begin(), out.end(), 0xA5);
      kernels->row16(wide.data(), wide.data() + w, wide.data() + 2 * w, w, false, true,
                     table.data(), 4095, out.data());
      EXPECT_EQ(std::count(out.begin() + 3 * w, out.end(), 0xA5), 64) << w;
    }
  }
}

// Wider samples are reduced to 8 bits in vector registers by a multiplication that must agree
// with the reduction table for every sample value of the 10- and 12-bit formats.
TEST(PixelFormat, WideSamplesReduceAsTheTableForEveryValue) {
  constexpr std::size_t kWidth = 53;
  for (const std::uint32_t bits : {10u, 12u}) {
    const std::uint32_t top = (1u << bits) - 1;
    std::vector<std::uint8_t> table(top + 1);
    for (std::uint32_t v = 0; v <= top; ++v) table[v] = reduce_to_8(v, bits);
    for (const DemosaicKernels* kernels : {&sse2_demosaic_kernels(), &demosaic_kernels()}) {
      int wrong = 0;
      std::vector<std::uint8_t> out(3 * kWidth);
      for (std::uint32_t v = 0; v <= top; ++v) {
        const std::vector<std::uint16_t> flat(kWidth, static_cast<std::uint16_t>(v));
        kernels->row16(flat.data(), flat.data(), flat.data(), kWidth, true, true, table.data(), top,
                       out.data());
        wrong += static_cast<int>(kWidth * 3 - std::count(out.begin(), out.end(), table[v]));
      }
      EXPECT_EQ(wrong, 0) << bits;
    }
  }
}

TEST(PixelFormat, ReducesTwelveBitSamplesAsWorked) {
  // Mono12 words 4095, 2048, 0.
  Result<Frame> mono12 = convert({0xFF, 0x0F, 0x00, 0x08, 0x00, 0x00}, 3, 1, 0x01100005);
  ASSERT_TRUE(mono12.ok());
  EXPECT_EQ(bytes_of(*mono12), (std::vector<std::uint8_t>{255, 128, 0}));
}

// The demosaic works in bands of rows over threads; the bytes must not depend on how many.
TEST(PixelFormat, DemosaicIsTheSameOnAnyNumberOfThreads) {
  const std::uint32_t w = 97, h = 301;
  std::mt19937 random(3);
  std::vector<std::uint8_t> eight(w * h), twelve(w * h * 2);
  for (std::uint8_t& v : eight) v = static_cast<std::uint8_t>(random());
  for (std::size_t i = 0; i < twelve.size(); i += 2) {
    twelve[i] = static_cast<std::uint8_t>(random());
    twelve[i + 1] = static_cast<std::uint8_t>(random() & 0x0F);
  }
  for (const auto& [payload, code] :
       {std::pair{&eight, 0x0108000Bu}, std::pair{&twelve, 0x01100010u}}) {
    std::vector<std::uint8_t> one, many;
    {
      ThreadCountOverride threads(1);
      one = bytes_of(convert(*payload, w, h, code).value());
    }
    {
      ThreadCountOverride threads(7);
      many = bytes_of(convert(*payload, w, h, code).value());
    }
    EXPECT_EQ(one, many) << code;
  }
}

// Sides near the 32-bit limit: the bytes such a frame needs are counted without wrapping round,
// so a short payload is refused instead of read past its end.
TEST(PixelFormat, HugeSidesAreCountedWithoutWrapping) {
  // 3 x 4294853786 x 1431693603 is 2^64 + 41258.
  const std::vector<std::uint8_t> payload(41258);
  Result<Frame> rgb = convert(payload, 4294853786u, 1431693603u, 0x02180014);
  ASSERT_FALSE(rgb.ok());
  EXPECT_EQ(rgb.error().text(),
            "frame payload is 41258 bytes, too short for a 4294853786x1431693603 RGB8Packed frame "
            "(18446744073709592874 bytes)");
  const PixelFormat format = *pixel_format_name(0x02180014);
  EXPECT_EQ(pixel_format_bytes_needed(format, std::uint64_t{4294853786u} * 1431693603u),
            std::numeric_limits<std::uint64_t>::max());
  // The packings that divide: (2^32 - 1)^2 samples of 10 bits, and of 12 bits two to 3 bytes.
  constexpr std::uint32_t kSide = 4294967295u;
  for (const auto& [code, name, bytes] :
       {std::tuple{0x010A0046u, "Mono10p", "23058430081399521282"},
        std::tuple{0x010C0006u, "Mono12Packed", "27670116097679425538"}}) {
    Result<Frame> packed = convert({}, kSide, kSide, code);
    ASSERT_FALSE(packed.ok());
    EXPECT_EQ(packed.error().text(), std::string("frame payload is 0 bytes, too short for a ") +
                                         "4294967295x4294967295 " + name + " frame (" + bytes +
                                         " bytes)");
  }
  Result<Frame> yuv = convert(std::vector<std::uint8_t>(15), 4, 2, 0x0210001F);
  ASSERT_FALSE(yuv.ok());
  EXPECT_EQ(yuv.error().text(),
            "frame payload is 15 bytes, too short for a 4x2 YUV422Packed frame (16 bytes)");
}

}  // namespace
}  // namespace velmor::imaging
