// BMP and TIFF reading against the pictures OpenCV writes and reads back itself.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/picture_codec.hpp"

namespace velmor::imaging {
namespace {

// Encodes made-up pictures with OpenCV, decodes the bytes with the project's own decoders, and
// compares size and samples with OpenCV's decoding of the same bytes. Both readers thus start from
// equal input, whatever the encoder did to the source picture. The noise is seeded from the size,
// so a failing case repeats exactly.
cv::Mat pattern(int width, int height, int type) {
  cv::Mat picture(height, width, type);
  cv::RNG random(static_cast<std::uint64_t>(width * 977 + height));
  random.fill(picture, cv::RNG::UNIFORM, 0, 256);
  // Smooth runs too, which the packing schemes shorten.
  picture.rowRange(0, height / 2).setTo(cv::Scalar(40, 120, 200, 255));
  return picture;
}

// The picture as OpenCV reads the encoded bytes itself, in RGB order.
std::vector<std::uint8_t> opencv_samples(const std::vector<std::uint8_t>& encoded, int mode) {
  cv::Mat read = cv::imdecode(encoded, mode);
  // OpenCV keeps colour as BGR while the decoders under test give RGB; a one-channel picture
  // passes both lines unchanged.
  if (read.channels() == 3) cv::cvtColor(read, read, cv::COLOR_BGR2RGB);
  if (read.channels() == 4) cv::cvtColor(read, read, cv::COLOR_BGRA2RGBA);
  // Copying in one piece needs rows without gaps, which a freshly decoded Mat has; total() counts
  // pixels, so it is multiplied by the channels.
  return std::vector<std::uint8_t>(read.data, read.data + read.total() * read.channels());
}

TEST(BmpTiffDecode, ReadsWhatOpenCvWrites) {
  const struct {
    const char* extension;
    int type;
    // Pairs of an imencode parameter and its value; an empty list keeps OpenCV's defaults.
    std::vector<int> settings;
  } cases[] = {
      {".bmp", CV_8UC3, {}},
      {".bmp", CV_8UC1, {}},
      {".bmp", CV_8UC4, {}},
      {".tif", CV_8UC3, {}},
      {".tif", CV_8UC1, {}},
      {".tif", CV_8UC4, {}},
      {".tif", CV_8UC3, {cv::IMWRITE_TIFF_COMPRESSION, 1}},
      {".tif", CV_8UC1, {cv::IMWRITE_TIFF_COMPRESSION, 1}},
      {".tif", CV_8UC3, {cv::IMWRITE_TIFF_COMPRESSION, 32773}},
      {".tif", CV_8UC4, {cv::IMWRITE_TIFF_COMPRESSION, 32773}},
  };
  for (const auto& c : cases) {
    for (const auto& [width, height] : {std::pair{1, 1}, std::pair{33, 17}, std::pair{640, 480}}) {
      std::vector<std::uint8_t> encoded;
      ASSERT_TRUE(cv::imencode(c.extension, pattern(width, height, c.type), encoded, c.settings));
      const PictureCodec codec = *picture_decoder_for_path(std::string("x") + c.extension);
      Result<DecodedPicture> decoded = decode_picture_bytes(codec, encoded);
      const std::string label = std::string(c.extension) + " type " + std::to_string(c.type) + " " +
                                std::to_string(width) + "x" + std::to_string(height);
      ASSERT_TRUE(decoded.ok()) << label << ": " << decoded.error().text();
      EXPECT_EQ(decoded->width, static_cast<std::uint32_t>(width)) << label;
      EXPECT_EQ(decoded->height, static_cast<std::uint32_t>(height)) << label;
      EXPECT_TRUE(decoded_to_rgb8(*decoded) == opencv_samples(encoded, cv::IMREAD_COLOR)) << label;
      // IMREAD_COLOR above drops alpha, so four-channel samples are compared again with the
      // picture read unchanged.
      if (decoded->channels == 4) {
        EXPECT_TRUE(decoded->samples8 == opencv_samples(encoded, cv::IMREAD_UNCHANGED)) << label;
      }
    }
  }
}

TEST(BmpTiffDecode, RefusesCutFiles) {
  std::vector<std::uint8_t> good;
  ASSERT_TRUE(cv::imencode(".bmp", pattern(20, 10, CV_8UC3), good));
  // A row of 20 BGR pixels is 60 bytes, already a multiple of 4, so the 7 missing bytes are pixel
  // data and not padding.
  std::vector<std::uint8_t> cut(good.begin(), good.end() - 7);
  EXPECT_FALSE(decode_bmp(cut).ok());

  std::vector<std::uint8_t> tiff;
  ASSERT_TRUE(cv::imencode(".tif", pattern(64, 64, CV_8UC3), tiff));
  // Four bytes end inside the 8-byte TIFF header, and twelve just after it.
  for (std::size_t keep : {std::size_t{4}, std::size_t{12}, tiff.size() / 2}) {
    EXPECT_FALSE(decode_tiff(std::vector<std::uint8_t>(tiff.begin(), tiff.begin() + keep)).ok())
        << keep;
  }
}

}  // namespace
}  // namespace velmor::imaging
