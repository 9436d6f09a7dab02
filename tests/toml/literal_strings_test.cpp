// Strings with a backslash written as TOML literal strings where TOML allows one, and read back
// as the same text.
#include <gtest/gtest.h>

#include <string>

#include "toml/document.hpp"
#include "toml/parse.hpp"

namespace velmor::toml {
namespace {

TEST(LiteralStrings, ABackslashTakesSingleQuotesOnlyWhereTheyCanHoldTheText) {
  struct Case {
    std::string text;
    bool tab_allowed;
    std::string written;
  };
  const Case cases[] = {
      {"C:/plain", false, "\"C:/plain\""},
      {"C:\\inspections\\seat", false, "'C:\\inspections\\seat'"},
      {"it's\\here", true, "\"it's\\\\here\""},
      {"a\\b\tc", true, "'a\\b\tc'"},
      {"a\\b\tc", false, "\"a\\\\b\\tc\""},
      {"a\\b\nc", true, "\"a\\\\b\\nc\""},
      {"a\\b\x7f", true, "\"a\\\\b\\u007F\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string written = quote_string_literal_for_backslashes(c.text, c.tab_allowed);
    EXPECT_EQ(written, c.written);
    Result<Value> read = parse_value("k = " + written + "\n");
    ASSERT_TRUE(read.ok()) << read.error().text();
    EXPECT_EQ(read->as_table().find("k")->as_string(), c.text);
  }
}

}  // namespace
}  // namespace velmor::toml
