// PNG and JPEG reading and writing, on small pictures the tests write with libpng themselves.
#include "imaging/picture_codec.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/png_file.hpp"
#include "support/temp_folder.hpp"

namespace velmor::imaging {
namespace {

namespace fs = std::filesystem;

using test::write_png;

class PictureCodecTest : public ::testing::Test {
 protected:
  test::TempFolder folder_{"codec"};
  const fs::path dir_ = folder_.path();
};

TEST_F(PictureCodecTest, PngLayoutsBecomeRgbAndGrey) {
  struct Case {
    const char* name;
    int colour_type;
    int depth;
    std::vector<std::uint8_t> bytes;  // one 2x1 picture
    std::vector<std::uint8_t> rgb;
    std::vector<std::uint8_t> grey;
  };
  const std::vector<Case> cases = {
      {"grey8", PNG_COLOR_TYPE_GRAY, 8, {10, 200}, {10, 10, 10, 200, 200, 200}, {10, 200}},
      {"grey16",
       PNG_COLOR_TYPE_GRAY,
       16,
       {0xFF, 0xFF, 0x80, 0x00},
       {255, 255, 255, 128, 128, 128},
       {255, 128}},
      {"grey_alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, {7, 0, 9, 255}, {7, 7, 7, 9, 9, 9}, {7, 9}},
      {"rgb8", PNG_COLOR_TYPE_RGB, 8, {255, 0, 0, 0, 0, 255}, {255, 0, 0, 0, 0, 255}, {76, 29}},
      {"rgba8",
       PNG_COLOR_TYPE_RGB_ALPHA,
       8,
       {0, 255, 0, 0, 1, 2, 3, 99},
       {0, 255, 0, 1, 2, 3},
       {149, 1}},
      {"rgb16",
       PNG_COLOR_TYPE_RGB,
       16,
       {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF},
       {255, 0, 0, 0, 0, 255},
       {76, 29}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir_ / (std::string(c.name) + ".PNG");
    write_png(path, 2, 1, c.colour_type, c.depth, c.bytes);
    Result<DecodedPicture> decoded = decode_picture_file(path);
    ASSERT_TRUE(decoded.ok()) << decoded.error().text();
    EXPECT_EQ(decoded->width, 2u);
    EXPECT_EQ(decoded_to_rgb8(*decoded), c.rgb);
    EXPECT_EQ(decoded_to_gray8(*decoded), c.grey);
    // The frame of a picture file is always Rgb8; a grey file's keeps its levels as its plane.
    const bool grey_file = decoded->channels <= 2;
    const Frame frame = decoded_to_frame(std::move(*decoded)).value();
    EXPECT_EQ(frame, Frame::create(2, 1, FrameFormat::Rgb8, c.rgb).value());
    EXPECT_EQ(frame.grey_plane() != nullptr, grey_file);
  }
}

// Pictures are decoded into buffers other pictures left behind, never cleared first: every byte
// must still come from the file, interlaced or not.
TEST_F(PictureCodecTest, DecodesIntoAReusedBufferExactly) {
  constexpr std::uint32_t w = 301, h = 239;  // odd sides, over the smallest buffer kept
  for (const int channels : {1, 3}) {
    for (const int interlace : {PNG_INTERLACE_NONE, PNG_INTERLACE_ADAM7}) {
      SCOPED_TRACE(std::to_string(channels) + " channel(s), interlace " +
                   std::to_string(interlace));
      std::vector<std::uint8_t> bytes(std::size_t{w} * h * channels);
      for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 5));
      const fs::path path = dir_ / "reused.png";
      write_png(path, w, h, channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, 8, bytes,
                interlace);
      ASSERT_TRUE(decode_picture_file(path).ok());
      // A dying frame of the same size leaves its bytes, all 0xA5, for the next picture.
      const std::uint8_t* left = nullptr;
      {
        auto poisoned = Frame::adopt(w, h, channels == 1 ? FrameFormat::Mono8 : FrameFormat::Rgb8,
                                     PixelVector(bytes.size(), 0xA5));
        ASSERT_TRUE(poisoned.ok());
        left = poisoned->data().data();
      }
      Result<DecodedPicture> decoded = decode_picture_file(path);
      ASSERT_TRUE(decoded.ok()) << decoded.error().text();
      EXPECT_EQ(decoded->samples8.data(), left);
      EXPECT_EQ(decoded->samples8, bytes);
    }
  }
}

TEST_F(PictureCodecTest, RefusesDamagedAndOversizedPicturesFromTheHeader) {
  const fs::path good = dir_ / "good.png";
  write_png(good, 4, 4, PNG_COLOR_TYPE_GRAY, 8, std::vector<std::uint8_t>(16, 3));
  std::ifstream in(good, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  // Cut short.
  EXPECT_FALSE(decode_png(std::span(bytes).first(bytes.size() - 20)).ok());
  // A header that declares 30000 x 30000 RGBA (3.6 GB) is refused before anything is allocated;
  // the file holds no pixel data at all.
  std::vector<std::uint8_t> huge(bytes.begin(), bytes.begin() + 33);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    huge[at] = v >> 24, huge[at + 1] = v >> 16, huge[at + 2] = v >> 8, huge[at + 3] = v;
  };
  put32(16, 30000);
  put32(20, 30000);
  huge[24] = 8, huge[25] = 6;  // depth 8, RGBA
  const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, huge.data() + 12, 17));
  put32(29, crc);
  // An empty IDAT chunk, so the reader reaches the pixel data and asks for room for it.
  const std::uint8_t idat[] = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E};
  huge.insert(huge.end(), std::begin(idat), std::end(idat));
  Result<DecodedPicture> refused = decode_png(huge);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().text().find("512 MiB"), std::string::npos) << refused.error().text();
  EXPECT_FALSE(decode_picture_file(dir_ / "missing.png").ok());
  const Result<Image> other = decode_picture_hook(dir_ / "picture.bmp");
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().message(),
            "the extension of " + (dir_ / "picture.bmp").string() + " is not .png, .jpg or .jpeg");
}

TEST_F(PictureCodecTest, SavedPicturesReadBack) {
  std::vector<std::uint8_t> rgb(8 * 8 * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_TRUE(save_picture_file(dir_ / "a.png", rgb, 8, 8, PixelLayout::Rgb8).ok());
  Result<DecodedPicture> png = decode_picture_file(dir_ / "a.png");
  ASSERT_TRUE(png.ok());
  EXPECT_EQ(decoded_to_rgb8(*png), rgb);
  // A decoded picture that is given away hands over its bytes: a camera picture is not copied.
  const std::uint8_t* decoded_bytes = png->samples8.data();
  EXPECT_EQ(decoded_to_rgb8(std::move(*png)).data(), decoded_bytes);

  std::vector<std::uint8_t> grey(16 * 16, 120);
  ASSERT_TRUE(save_picture_file(dir_ / "b.JPEG", grey, 16, 16, PixelLayout::Gray8).ok());
  Result<DecodedPicture> jpeg = decode_picture_file(dir_ / "b.JPEG");
  ASSERT_TRUE(jpeg.ok()) << jpeg.error().text();
  EXPECT_EQ(jpeg->channels, 1u);
  for (std::uint8_t v : jpeg->samples8) EXPECT_NEAR(v, 120, 2);

  // A cut-short JPEG gives no picture rather than one padded with grey.
  std::ifstream in(dir_ / "b.JPEG", std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_FALSE(decode_jpeg(std::span(bytes).first(bytes.size() / 2)).ok());

  EXPECT_FALSE(save_picture_file(dir_ / "c.bmp", grey, 16, 16, PixelLayout::Gray8).ok());
  EXPECT_FALSE(fs::exists(dir_ / "c.bmp"));
}

TEST_F(PictureCodecTest, HookGivesGreyFrameWithAlphaIgnored) {
  const fs::path path = dir_ / "alpha.png";
  write_png(path, 2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {255, 0, 0, 0, 10, 10, 10, 255});
  Result<Image> image = decode_picture_hook(path);
  ASSERT_TRUE(image.ok()) << image.error().text();
  EXPECT_EQ(image->frame.pixel_format(), FrameFormat::Mono8);
  EXPECT_EQ(image->frame.gray_at(0, 0), 76);
  EXPECT_EQ(image->frame.gray_at(1, 0), 10);
}

}  // namespace
}  // namespace velmor::imaging
