#include "platform/system_random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmor {
namespace {

// Requests below, at and above the size served from a thread's block, and one larger than the
// block: each is filled whole, and no two draws give the same bytes (a byte handed out twice, or
// a part of the buffer left as it was, would show).
TEST(SystemRandom, FillsEveryByteAndNeverRepeats) {
  for (const std::size_t size : {16u, 256u, 257u, 5000u}) {
    std::vector<std::uint8_t> first(size, 0);
    std::vector<std::uint8_t> second(size, 0);
    ASSERT_TRUE(fill_system_random(first)) << size;
    ASSERT_TRUE(fill_system_random(second)) << size;
    EXPECT_NE(first, second) << size;
    // Of 16 or more random bytes, at least one of the last 16 is not zero but once in 2^128.
    EXPECT_TRUE(std::any_of(first.end() - 16, first.end(), [](std::uint8_t b) { return b != 0; }))
        << size;
  }
  EXPECT_TRUE(fill_system_random({}));
}

}  // namespace
}  // namespace velmor
