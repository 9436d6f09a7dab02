#include "base/base64.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace velmor {
namespace {

TEST(Base64, PadsTheLastGroup) {
  auto b64 = [](std::string_view text) {
    return base64_encode(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  };
  EXPECT_EQ(b64("abc"), "YWJj");
  EXPECT_EQ(b64("ab"), "YWI=");
  EXPECT_EQ(b64("a"), "YQ==");
  EXPECT_EQ(b64(""), "");
}

}  // namespace
}  // namespace velmor
