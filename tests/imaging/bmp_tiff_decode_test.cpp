// BMP and TIFF reading of hand-made files: the layouts OpenCV does not write, damaged headers and
// declared sizes beyond the limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "imaging/picture_codec.hpp"

namespace velmor::imaging {
namespace {

void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// A BMP with a 40-byte header: `extra` (palette or masks) and then the rows, as given.
std::vector<std::uint8_t> bmp(std::int32_t width, std::int32_t height, int depth,
                              std::uint32_t compression, const std::vector<std::uint8_t>& extra,
                              const std::vector<std::uint8_t>& rows) {
  std::vector<std::uint8_t> bytes(54);
  bytes[0] = 'B';
  bytes[1] = 'M';
  put32(bytes, 10, static_cast<std::uint32_t>(54 + extra.size()));
  put32(bytes, 14, 40);
  put32(bytes, 18, static_cast<std::uint32_t>(width));
  put32(bytes, 22, static_cast<std::uint32_t>(height));
  put16(bytes, 26, 1);
  put16(bytes, 28, static_cast<std::uint32_t>(depth));
  put32(bytes, 30, compression);
  bytes.insert(bytes.end(), extra.begin(), extra.end());
  bytes.insert(bytes.end(), rows.begin(), rows.end());
  put32(bytes, 2, static_cast<std::uint32_t>(bytes.size()));
  return bytes;
}

TEST(BmpTiffDecode, ReadsPalettesBitFieldsAndTopDownRows) {
  // 1 bit a pixel, two rows stored top-down: black white / white black.
  const std::vector<std::uint8_t> two_colours = {0, 0, 0, 0, 255, 255, 255, 0};
  Result<DecodedPicture> one_bit =
      decode_bmp(bmp(2, -2, 1, 0, two_colours, {0b01000000, 0, 0, 0, 0b10000000, 0, 0, 0}));
  ASSERT_TRUE(one_bit.ok()) << one_bit.error().text();
  EXPECT_TRUE(one_bit->samples8 ==
              std::vector<std::uint8_t>({0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0}));

  // 4 bits a pixel, bottom-up: the first stored row is the last row of the picture.
  const std::vector<std::uint8_t> palette = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
  std::vector<std::uint8_t> three_colours =
      bmp(3, 2, 4, 0, palette, {0x01, 0x20, 0, 0, 0x22, 0x10, 0, 0});
  put32(three_colours, 46, 3);  // a palette of three colours, not sixteen
  Result<DecodedPicture> four_bit = decode_bmp(three_colours);
  ASSERT_TRUE(four_bit.ok()) << four_bit.error().text();
  EXPECT_TRUE(four_bit->samples8 == std::vector<std::uint8_t>({0, 0, 255, 0, 0, 255, 0, 255, 0, 255,
                                                               0, 0, 0, 255, 0, 0, 0, 255}));

  // 16 bits a pixel in 5-6-5 fields, and 32 bits with an alpha field.
  std::vector<std::uint8_t> masks565(12);
  put32(masks565, 0, 0xF800);
  put32(masks565, 4, 0x07E0);
  put32(masks565, 8, 0x001F);
  Result<DecodedPicture> fields = decode_bmp(bmp(1, 1, 16, 3, masks565, {0xE0, 0x07, 0, 0}));
  ASSERT_TRUE(fields.ok()) << fields.error().text();
  EXPECT_TRUE(fields->samples8 == std::vector<std::uint8_t>({0, 255, 0}));

  std::vector<std::uint8_t> header = bmp(1, 1, 32, 6, {}, {});
  header.resize(14 + 56);
  put32(header, 14, 56);
  put32(header, 54, 0x00FF0000);
  put32(header, 58, 0x0000FF00);
  put32(header, 62, 0x000000FF);
  put32(header, 66, 0xFF000000);
  put32(header, 10, 14 + 56);
  header.insert(header.end(), {1, 2, 3, 4});
  Result<DecodedPicture> alpha = decode_bmp(header);
  ASSERT_TRUE(alpha.ok()) << alpha.error().text();
  EXPECT_EQ(alpha->channels, 4u);
  EXPECT_TRUE(alpha->samples8 == std::vector<std::uint8_t>({3, 2, 1, 4}));
}

TEST(BmpTiffDecode, RefusesDamagedAndOversizedFiles) {
  // 20 x 10 pixels of 24 bits: rows of 60 bytes, no padding.
  const std::vector<std::uint8_t> good = bmp(20, 10, 24, 0, {}, std::vector<std::uint8_t>(600, 7));
  ASSERT_TRUE(decode_bmp(good).ok());
  std::vector<std::uint8_t> cut(good.begin(), good.end() - 7);
  EXPECT_FALSE(decode_bmp(cut).ok());
  EXPECT_FALSE(decode_bmp(std::vector<std::uint8_t>{'B', 'M'}).ok());
  Result<DecodedPicture> huge = decode_bmp(bmp(0x7FFFFFFF, 0x7FFFFFFF, 24, 0, {}, {}));
  ASSERT_FALSE(huge.ok());
  EXPECT_NE(huge.error().text().find("more than the 512 MiB"), std::string::npos);
  EXPECT_FALSE(decode_bmp(bmp(4, std::numeric_limits<std::int32_t>::min(), 24, 0, {}, {})).ok());

  // A directory declaring 4294967295 x 4294967295 pixels.
  std::vector<std::uint8_t> declared = {'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0};
  for (std::uint16_t tag : {256, 257}) {
    std::vector<std::uint8_t> entry(12);
    put16(entry, 0, tag);
    put16(entry, 2, 4);
    put32(entry, 4, 1);
    put32(entry, 8, 0xFFFFFFFF);
    declared.insert(declared.end(), entry.begin(), entry.end());
  }
  declared.insert(declared.end(), {0, 0, 0, 0});
  Result<DecodedPicture> oversized = decode_tiff(declared);
  ASSERT_FALSE(oversized.ok());
  EXPECT_NE(oversized.error().text().find("more than the 512 MiB"), std::string::npos);
  EXPECT_FALSE(decode_tiff(std::vector<std::uint8_t>{'M', 'M', 0, 42}).ok());
}

}  // namespace
}  // namespace velmor::imaging
