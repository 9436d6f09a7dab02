// The size a picture file declares, read from its header alone: PNG and JPEG told by their first
// bytes, JPEG metadata before the frame passed over by its lengths, and files that are no picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/picture_codec.hpp"
#include "imaging/picture_header.hpp"
#include "support/temp_folder.hpp"

namespace velmor::imaging {
namespace {

std::vector<std::uint8_t> encoded(bool jpeg, std::uint32_t width, std::uint32_t height) {
  const std::vector<std::uint8_t> grey(std::size_t{width} * height, 90);
  Result<std::vector<std::uint8_t>> bytes =
      jpeg ? encode_jpeg(grey, width, height, 1, 75) : encode_png(grey, width, height, 1);
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? *bytes : std::vector<std::uint8_t>{};
}

TEST(PictureHeaderSize, ReadsPngAndJpegWhateverTheirNames) {
  test::TempFolder temp("picture-header");
  const auto png = temp.write_bytes("a.jpg", encoded(false, 64, 48));
  EXPECT_EQ(picture_header_size(png), (PictureSide{64, 48}));

  // A JPEG with two large metadata segments before its frame.
  std::vector<std::uint8_t> jpeg = encoded(true, 33, 17);
  std::vector<std::uint8_t> metadata;
  for (int i = 0; i < 2; ++i) {
    metadata.insert(metadata.end(), {0xFF, 0xE1, 0xFD, 0xE8});  // APP1 of 65000 bytes
    metadata.insert(metadata.end(), 64998, 0xFF);
  }
  jpeg.insert(jpeg.begin() + 2, metadata.begin(), metadata.end());
  EXPECT_EQ(picture_header_size(temp.write_bytes("b.png", jpeg)), (PictureSide{33, 17}));
  EXPECT_EQ(decode_jpeg(jpeg)->width, 33u);

  std::vector<std::uint8_t> cut = encoded(true, 33, 17);
  cut.resize(4);
  std::vector<std::uint8_t> short_png = encoded(false, 4, 4);
  short_png.resize(20);
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> unreadable = {
      {"text.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'}},
      {"cut.jpg", cut},
      {"short.png", short_png},
      {"empty.png", {}},
  };
  for (const auto& [name, bytes] : unreadable) {
    EXPECT_FALSE(picture_header_size(temp.write_bytes(name, bytes)).has_value()) << name;
  }
  EXPECT_FALSE(picture_header_size(temp / "missing.png").has_value());
  EXPECT_FALSE(picture_header_size(temp.path()).has_value());
}

}  // namespace
}  // namespace velmor::imaging
