// PNG pictures decoded row by row straight into a small size: the same pixels as decoding the
// whole picture and scaling it, for every colour type, depth and interlacing; refusals from the
// header; and a picture of 12000 x 12000 made into a thumbnail in a few megabytes.
#include "imaging/scaled_decode.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "imaging/area_resize.hpp"
#include "imaging/picture_codec.hpp"
#include "imaging/thumbnail_cache.hpp"
#include "support/png_file.hpp"
#include "support/temp_folder.hpp"

namespace velmor::imaging {
namespace {

namespace fs = std::filesystem;

// A PNG layout: colour type, bit depth and interlacing.
struct PngKind {
  int color_type = PNG_COLOR_TYPE_RGB;
  int bit_depth = 8;
  int interlace = PNG_INTERLACE_NONE;
};

constexpr DecodeBounds kWide{1u << 16, 1ull << 28};

ScaledSizeFor fixed(std::uint32_t width, std::uint32_t height) {
  return [=](std::uint32_t, std::uint32_t) { return ScaledSide{width, height}; };
}

// Samples that change along both axes and between channels, in the file's own layout.
void pattern_row(const PngKind& kind, std::uint32_t width, std::uint32_t y, std::uint8_t* row) {
  int samples = 1;
  if (kind.color_type == PNG_COLOR_TYPE_RGB) samples = 3;
  if (kind.color_type == PNG_COLOR_TYPE_RGB_ALPHA) samples = 4;
  if (kind.color_type == PNG_COLOR_TYPE_GRAY_ALPHA) samples = 2;
  if (kind.bit_depth == 1) {
    for (std::uint32_t x = 0; x < (width + 7) / 8; ++x) {
      row[x] = static_cast<std::uint8_t>(((x + y / 3) % 3 == 0) ? 0xF0 : 0x3C);
    }
    return;
  }
  std::size_t at = 0;
  for (std::uint32_t x = 0; x < width; ++x) {
    for (int s = 0; s < samples; ++s) {
      const auto level = static_cast<std::uint8_t>((x * 7 + y * 3 + s * 50) % 251);
      row[at++] = level;
      if (kind.bit_depth == 16) row[at++] = static_cast<std::uint8_t>(x * 13 + y);
    }
  }
}

// Writes the picture of `pattern_row`, a palette of 256 colours for a palette picture.
void write_pattern(const fs::path& file, const PngKind& kind, std::uint32_t width,
                   std::uint32_t height) {
  int samples = 1;
  if (kind.color_type == PNG_COLOR_TYPE_RGB) samples = 3;
  if (kind.color_type == PNG_COLOR_TYPE_RGB_ALPHA) samples = 4;
  if (kind.color_type == PNG_COLOR_TYPE_GRAY_ALPHA) samples = 2;
  const std::size_t stride =
      kind.bit_depth == 1 ? (width + 7) / 8 : std::size_t{width} * samples * (kind.bit_depth / 8);
  std::vector<std::uint8_t> bytes(stride * height);
  for (std::uint32_t y = 0; y < height; ++y) pattern_row(kind, width, y, bytes.data() + y * stride);
  std::vector<std::array<std::uint8_t, 3>> palette;
  if (kind.color_type == PNG_COLOR_TYPE_PALETTE) {
    for (int i = 0; i < 256; ++i) {
      const auto level = static_cast<std::uint8_t>(i);
      palette.push_back({level, static_cast<std::uint8_t>(255 - level), level});
    }
  }
  velmor::test::write_png(file, width, height, kind.color_type, kind.bit_depth, bytes,
                          kind.interlace, palette);
}

// The reference: the whole picture decoded, brought to 8-bit RGB and scaled by area, from its
// odd rows alone when `odd_rows` says so.
std::vector<std::uint8_t> whole_then_scaled(const fs::path& file, std::uint32_t new_width,
                                            std::uint32_t new_height, bool odd_rows) {
  const std::string bytes = read_file(file).value();
  DecodedPicture decoded =
      decode_png({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}).value();
  const std::uint32_t width = decoded.width, height = decoded.height;
  PixelVector rgb = decoded_to_rgb8(std::move(decoded));
  std::vector<std::uint8_t> rows(rgb.begin(), rgb.end());
  std::uint32_t kept = height;
  if (odd_rows) {
    const std::size_t stride = std::size_t{width} * 3;
    std::vector<std::uint8_t> odd;
    for (std::uint32_t y = 1; y < height; y += 2) {
      odd.insert(odd.end(), rows.begin() + y * stride, rows.begin() + (y + 1) * stride);
    }
    rows = std::move(odd);
    kept = height / 2;
  }
  return resize_by_area(rows, width, kept, 3, new_width, new_height);
}

TEST(PngScaledDecode, GivesTheWholeDecodeScaledForEveryKind) {
  const velmor::test::TempFolder folder("png-scaled");
  const struct {
    const char* name;
    PngKind kind;
    std::uint32_t width, height;
    int tolerance;  // 16-bit samples are rounded to 8 bits by two different formulas
  } cases[] = {
      {"grey8", {PNG_COLOR_TYPE_GRAY, 8}, 257, 131, 0},
      {"grey1", {PNG_COLOR_TYPE_GRAY, 1}, 203, 97, 0},
      {"grey16", {PNG_COLOR_TYPE_GRAY, 16}, 150, 150, 1},
      {"grey-alpha", {PNG_COLOR_TYPE_GRAY_ALPHA, 8}, 120, 90, 0},
      {"rgb8", {PNG_COLOR_TYPE_RGB, 8}, 301, 77, 0},
      {"rgb16", {PNG_COLOR_TYPE_RGB, 16}, 99, 140, 1},
      {"rgba8", {PNG_COLOR_TYPE_RGB_ALPHA, 8}, 64, 200, 0},
      {"palette", {PNG_COLOR_TYPE_PALETTE, 8}, 180, 60, 0},
      {"interlaced", {PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_ADAM7}, 211, 123, 0},
      {"interlaced-grey16", {PNG_COLOR_TYPE_GRAY, 16, PNG_INTERLACE_ADAM7}, 64, 64, 1},
      {"interlaced-one-row", {PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_ADAM7}, 100, 1, 0},
      {"one-pixel", {PNG_COLOR_TYPE_RGB, 8}, 1, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = folder / (std::string(c.name) + ".png");
    write_pattern(file, c.kind, c.width, c.height);
    // Smaller and larger than the picture, so both reduction and enlargement are fed by rows.
    for (const ScaledSide side : {ScaledSide{37, 19}, ScaledSide{c.width * 2, c.height + 3}}) {
      const Result<ScaledPicture> scaled =
          decode_png_file_scaled(file, fixed(side.width, side.height), kWide);
      ASSERT_TRUE(scaled.ok()) << scaled.error().text();
      EXPECT_EQ(scaled->width, side.width);
      EXPECT_EQ(scaled->height, side.height);
      const bool odd_rows = c.kind.interlace != PNG_INTERLACE_NONE && c.height > 1;
      const std::vector<std::uint8_t> want =
          whole_then_scaled(file, side.width, side.height, odd_rows);
      ASSERT_EQ(scaled->rgb.size(), want.size());
      int worst = 0;
      for (std::size_t i = 0; i < want.size(); ++i) {
        worst = std::max(worst, std::abs(int{scaled->rgb[i]} - int{want[i]}));
      }
      EXPECT_LE(worst, c.tolerance);
    }
  }
}

// Only the signature and the header chunk of a PNG declaring `width` x `height`.
std::string png_header_only(std::uint32_t width, std::uint32_t height) {
  std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (const std::uint32_t side : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(side >> shift);
  }
  bytes += std::string("\x08\x02\0\0\0", 5);
  const uLong check =
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), static_cast<uInt>(17));
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(check >> shift);
  return bytes;
}

TEST(PngScaledDecode, RefusesFromTheHeaderWhatIsPastTheBounds) {
  const velmor::test::TempFolder folder("png-bounds");
  std::ofstream(folder / "wide.png", std::ios::binary) << png_header_only(20000, 20000);
  const Result<ScaledPicture> refused =
      decode_png_file_scaled(folder / "wide.png", fixed(480, 360), DecodeBounds{16384, 1ull << 28});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            "a 20000x20000 picture is larger than this takes (at most 268435456 pixels, 16384 on "
            "a side)");

  // The thumbnail refuses it, and a JPEG declaring as much, before reading on.
  std::string jpeg("\xFF\xD8\xFF\xC0\x00\x11\x08\x4E\x20\x4E\x20\x03", 12);
  std::ofstream(folder / "wide.jpg", std::ios::binary) << jpeg;
  for (const char* name : {"wide.png", "wide.jpg"}) {
    const Result<std::vector<std::uint8_t>> thumbnail = make_thumbnail(folder / name);
    ASSERT_FALSE(thumbnail.ok()) << name;
    EXPECT_TRUE(thumbnail.error().text().starts_with("a 20000x20000 picture is larger"))
        << thumbnail.error().text();
  }
  std::ofstream(folder / "not.png", std::ios::binary) << "not a picture";
  EXPECT_EQ(decode_png_file_scaled(folder / "not.png", fixed(4, 4), kWide).error().text(),
            "not a PNG file");
}

// The growth of this process's peak resident memory while `work` runs, in bytes; none where the
// system does not tell (no /proc).
template <typename Work>
std::optional<std::int64_t> peak_growth(Work work) {
  const auto read_kib = [](const char* field) -> std::optional<std::int64_t> {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with(field)) return std::stoll(line.substr(std::string(field).size()));
    }
    return std::nullopt;
  };
  // Writing 5 to clear_refs starts the peak again from the present size.
  if (!(std::ofstream("/proc/self/clear_refs") << "5")) return std::nullopt;
  const std::optional<std::int64_t> before = read_kib("VmRSS:");
  work();
  const std::optional<std::int64_t> peak = read_kib("VmHWM:");
  if (!before || !peak) return std::nullopt;
  return (*peak - *before) * 1024;
}

TEST(PngScaledDecode, ATwelveThousandSquarePictureTakesAFewMegabytes) {
  const velmor::test::TempFolder folder("png-huge");
  // Cut short after its header: refused as damaged, with nothing allocated for its pixels.
  std::ofstream(folder / "cut.png", std::ios::binary) << png_header_only(12000, 12000);
  std::optional<Result<std::vector<std::uint8_t>>> cut;
  const std::optional<std::int64_t> cut_growth =
      peak_growth([&] { cut.emplace(make_thumbnail(folder / "cut.png")); });
  ASSERT_FALSE(cut->ok());
  EXPECT_EQ(cut->error().text(), "damaged PNG: the file ends before the picture does");

  // Whole and real: 1-bit bands a third white, which compress to little on disk.
  {
    std::vector<std::uint8_t> rows(std::size_t{1500} * 12000, 0);
    for (std::size_t y = 0; y < 12000; ++y) std::fill_n(rows.begin() + y * 1500, 500, 0xFF);
    velmor::test::write_png(folder / "huge.png", 12000, 12000, PNG_COLOR_TYPE_GRAY, 1, rows);
  }
  std::optional<Result<std::vector<std::uint8_t>>> made;
  const std::optional<std::int64_t> made_growth =
      peak_growth([&] { made.emplace(make_thumbnail(folder / "huge.png")); });
  ASSERT_TRUE(made->ok()) << made->error().text();
  DecodedPicture thumbnail = decode_jpeg(**made).value();
  EXPECT_EQ(thumbnail.width, 360u);
  EXPECT_EQ(thumbnail.height, 360u);
  const PixelVector grey = decoded_to_gray8(std::move(thumbnail));
  EXPECT_GT(grey[180 * 360 + 60], 240);  // the white third
  EXPECT_LT(grey[180 * 360 + 300], 15);

  if (!cut_growth || !made_growth) GTEST_SKIP() << "this system does not tell a peak memory";
  // The picture whole would take 432 MB as RGB.
  EXPECT_LT(*cut_growth, 32 << 20);
  EXPECT_LT(*made_growth, 32 << 20);
}

}  // namespace
}  // namespace velmor::imaging
