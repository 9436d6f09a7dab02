#include "os/console_text.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace velmor::os {
namespace {

TEST(ConsoleText, WholeCharactersEndWhereNoSequenceIsCut) {
  struct Case {
    std::string_view bytes;
    std::size_t whole;
  };
  const Case cases[] = {
      {"", 0},
      {"plain", 5},
      {"K\xc3\xb6ln", 5},       // ö whole
      {"K\xc3", 1},             // ö's first byte of two
      {"\xe6\x97\xa5", 3},      // 日 whole
      {"a\xe6\x97", 1},         // 日 cut after two of three
      {"a\xe6", 1},             // and after one
      {"\xf0\x9f\x98\x80", 4},  // an emoji of four
      {"ab\xf0\x9f\x98", 2},    // cut after three of four
      {"\x80\x80\x80\x80", 4},  // continuation bytes with no start: not UTF-8, not held
      {"\xc3\xb6\xc3\xb6\xc3", 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(whole_utf8_prefix(c.bytes), c.whole) << testing::PrintToString(std::string(c.bytes));
  }
}

}  // namespace
}  // namespace velmor::os
