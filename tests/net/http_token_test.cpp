// Access tokens: their form, that each is new, and the comparison.
#include "net/http_token.hpp"

#include <gtest/gtest.h>

#include <set>

namespace velmor::net {
namespace {

TEST(HttpToken, ANewTokenIs32LowerCaseHexDigitsAndEachDiffers) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const Result<std::string> token = new_access_token();
    ASSERT_TRUE(token.ok());
    EXPECT_EQ(token->size(), 32u);
    EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos) << *token;
    seen.insert(*token);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(HttpToken, OnlyTheSameBytesOfTheSameLengthAreEqual) {
  EXPECT_TRUE(tokens_equal("abc", "abc"));
  EXPECT_TRUE(tokens_equal("", ""));
  EXPECT_FALSE(tokens_equal("abd", "abc"));
  EXPECT_FALSE(tokens_equal("ab", "abc"));
  EXPECT_FALSE(tokens_equal("abcd", "abc"));
  EXPECT_FALSE(tokens_equal("Abc", "abc"));
}

}  // namespace
}  // namespace velmor::net
