// Picture buffers: zero-filled whatever they held, at any size the advice applies to or not.
#include "base/picture_buffer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace velmor {
namespace {

TEST(PictureBuffer, SizedBuffersAreZeroFilled) {
  for (std::size_t count : {std::size_t{0}, std::size_t{7}, std::size_t{5} << 20}) {
    SCOPED_TRACE(count);
    std::vector<std::uint8_t> bytes(3, 9);
    size_picture_buffer(bytes, count);
    ASSERT_EQ(bytes.size(), count);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }));
  }
  std::vector<std::uint16_t> samples(100, 7);  // shrinking keeps the memory and clears it
  const std::uint16_t* before = samples.data();
  size_picture_buffer(samples, 50);
  EXPECT_EQ(samples.data(), before);
  EXPECT_EQ(samples, std::vector<std::uint16_t>(50, 0));
}

}  // namespace
}  // namespace velmor
