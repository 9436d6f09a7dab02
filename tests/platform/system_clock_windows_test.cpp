// The Windows clock itself, as far as a test may touch it: read, set to the time it already has
// (the system-time privilege enabled first), and a time past what the system converts refused.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "platform/system_clock.hpp"

namespace velmor::platform {
namespace {

std::int64_t chrono_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST(WindowsSystemClock, IsReadAndSetToTheTimeItHas) {
  const std::unique_ptr<SystemClock> clock = this_computer_clock();
  EXPECT_LT(std::llabs(clock->now_ms() - chrono_now_ms()), 5'000);

  const Result<bool> set = clock->set(clock->now_ms());
  ASSERT_TRUE(set) << set.error().text();
  EXPECT_TRUE(*set);
  EXPECT_LT(std::llabs(clock->now_ms() - chrono_now_ms()), 5'000);

  // Year 292 million: no file time, refused in the system's words for an invalid parameter
  // (ERROR_INVALID_PARAMETER, 87) before anything is set.
  const Result<bool> far_future = clock->set(INT64_MAX);
  ASSERT_FALSE(far_future);
  EXPECT_EQ(far_future.error().text(), std::system_category().message(87));
}

}  // namespace
}  // namespace velmor::platform
