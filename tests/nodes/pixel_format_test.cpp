// Camera payloads to pictures, on synthetic payloads.
#include "nodes/pixel_format.hpp"

#include <gtest/gtest.h>

namespace velmor::nodes {
namespace {

Result<Frame> convert(std::vector<std::uint8_t> payload, std::uint32_t w, std::uint32_t h,
                      std::uint32_t code) {
  return picture_from_camera_pixels(RawCameraFrame{payload, w, h, code});
}

std::vector<std::uint8_t> bytes_of(const Frame& f) {
  return {f.data().begin(), f.data().end()};
}

TEST(PixelFormat, BayerDemosaicMatchesWorkedValues) {
  // Red is 200, the greens are 100 and 50, and blue is 10. The first pixel averages the two greens
  // beside it to 75, while a pixel that holds a green sample keeps its own value, as with 100 and
  // 50.
  Result<Frame> small = convert({200, 100, 50, 10}, 2, 2, 0x01080009);  // BayerRG8
  ASSERT_TRUE(small.ok());
  EXPECT_EQ(bytes_of(*small),
            (std::vector<std::uint8_t>{200, 75, 10, 200, 100, 10, 200, 50, 10, 200, 75, 10}));
  Result<Frame> three = convert({10, 20, 30, 40, 50, 60, 70, 80, 90}, 3, 3, 0x01080009);
  ASSERT_TRUE(three.ok());
  // Only neighbours inside the picture count. Along the top row, red in the middle is (10 + 30) /
  // 2 = 20, green at the left is (20 + 40) / 2 = 30 and at the right (20 + 60) / 2 = 40.
  EXPECT_EQ(std::vector<std::uint8_t>(three->data().begin(), three->data().begin() + 9),
            (std::vector<std::uint8_t>{10, 30, 50, 20, 20, 50, 30, 40, 50}));
}

TEST(PixelFormat, UnpacksAndReducesMonoSamples) {
  // The middle byte is shared: its low half D ends the first sample, 0xABD, and its high half C
  // ends the second, 0xEFC.
  EXPECT_EQ(unpack_mono_samples(std::vector<std::uint8_t>{0xAB, 0xCD, 0xEF}, 2,
                                SamplePacking::Packed12, 12),
            (std::vector<std::uint16_t>{0xABD, 0xEFC}));
  // Samples are packed from the lowest bit up, so the first ten bits, 0xFF and the low two bits of
  // 0x03, make 1023. Four samples fill exactly five bytes.
  EXPECT_EQ(unpack_mono_samples(std::vector<std::uint8_t>{0xFF, 0x03, 0, 0, 0}, 4,
                                SamplePacking::BitPacked, 10),
            (std::vector<std::uint16_t>{1023, 0, 0, 0}));
  // Mono10 words 1023, 512, 1, and 512 with bits above bit 9 set (cut, not limited).
  Result<Frame> mono10 =
      convert({0xFF, 0x03, 0x00, 0x02, 0x01, 0x00, 0x00, 0xFE}, 4, 1, 0x01100003);
  ASSERT_TRUE(mono10.ok());
  EXPECT_EQ(mono10->pixel_format(), FrameFormat::Mono8);
  // Words are low byte first, and the last is 0xFE00. Keeping its low ten bits gives 512 and so
  // 128; limiting it to 1023 would give 255.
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
  // In the second pair, V is 127 above its middle. Red, 255 + 1.402 x 127, is held at 255, and
  // green is 255 - 0.714 x 127, about 164.
  EXPECT_EQ(bytes_of(*uyvy),
            (std::vector<std::uint8_t>{128, 128, 128, 0, 0, 0, 255, 164, 255, 255, 164, 255}));
  Result<Frame> yuyv = convert({0, 0, 0, 0}, 2, 1, 0x02100032);
  ASSERT_TRUE(yuyv.ok());
  // With U and V both 128 below their middle, green gains 0.344 x 128 + 0.714 x 128, about 135,
  // while red and blue go negative and are held at 0.
  EXPECT_EQ(bytes_of(*yuyv), (std::vector<std::uint8_t>{0, 135, 0, 0, 135, 0}));
}

TEST(PixelFormat, RefusalsInCheckOrder) {
  struct Case {
    std::vector<std::uint8_t> payload;
    std::uint32_t w, h, code;
    std::string message;
  };
  // Sizes are rounded up to whole bytes: three 10-bit samples need 30 bits, so 4 bytes, and three
  // 12-bit samples need 36 bits, so 5. The last two payloads are long enough, so those frames are
  // refused for their shape alone.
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
  // The same shape and payload pass as Mono8, so the 2x2 minimum belongs to Bayer formats only.
  EXPECT_TRUE(convert({0, 0, 0, 0, 0}, 1, 5, 0x01080001).ok());
  Result<Frame> mono16 = convert({0, 0}, 1, 1, 0x01100007);
  ASSERT_FALSE(mono16.ok());
  EXPECT_EQ(mono16.error().text().rfind("camera_source cannot read pixel format 0x01100007. Set "
                                        "the camera's PixelFormat to one of: Mono8, Mono10, ",
                                        0),
            0u);
  EXPECT_NE(mono16.error().text().find(", YUV422_YUYV_Packed"), std::string::npos);
}

}  // namespace
}  // namespace velmor::nodes
