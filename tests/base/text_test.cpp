#include "base/text.hpp"

#include <gtest/gtest.h>

#include <array>

namespace velmor {
namespace {

using Views = std::vector<std::string_view>;

TEST(Text, JoinsWithTheSeparatorBetweenEachTwo) {
  EXPECT_EQ(join_texts(std::vector<std::string>{}, ", "), "");
  EXPECT_EQ(join_texts(std::vector<std::string>{"a"}, ", "), "a");
  EXPECT_EQ(join_texts(std::vector<std::string>{"a", "", "c"}, ", "), "a, , c");
  constexpr std::array<std::string_view, 2> words{"x", "y"};
  EXPECT_EQ(join_texts(words, " or "), "x or y");
}

TEST(Text, SplitsKeepingEmptyPieces) {
  EXPECT_EQ(split_text("", '.'), Views{""});
  EXPECT_EQ(split_text("a", '.'), Views{"a"});
  EXPECT_EQ(split_text("a..b.", '.'), (Views{"a", "", "b", ""}));
  EXPECT_EQ(split_text(".a", '.'), (Views{"", "a"}));
  EXPECT_EQ(split_texts("p.q", '.'), (std::vector<std::string>{"p", "q"}));
  EXPECT_EQ(split_ascii_space(" \t\r\n"), Views{});
  EXPECT_EQ(split_ascii_space("Linux  x86_64\r\n"), (Views{"Linux", "x86_64"}));
  EXPECT_EQ(split_ascii_space("a\vb\fc"), (Views{"a", "b", "c"}));
}

TEST(Text, LeadingCommentBlockEndsAtTheFirstOtherLine) {
  struct Case {
    std::string_view text;
    std::string_view block;
  };
  for (const Case& c : std::vector<Case>{
           {"# a\r\n#b\n\n# not kept\n", "# a\n#b\n"},
           {"\n# after a blank line\n", ""},
           {"key = 1\n# c\n", ""},
           {" # indented\n", ""},
           {"# last line without an end", "# last line without an end\n"},
           {"", ""},
       }) {
    EXPECT_EQ(leading_comment_block(c.text), c.block) << c.text;
  }
}

TEST(Text, AsciiCaseLeavesOtherBytes) {
  EXPECT_EQ(ascii_lower("PNG Jpeg_9@[`{"), "png jpeg_9@[`{");
  EXPECT_EQ(ascii_lower("\xC3\x89"), "\xC3\x89");  // "É" is not ASCII and stays
  EXPECT_TRUE(ascii_equal_ignoring_case("InFinity", "infinity"));
  EXPECT_FALSE(ascii_equal_ignoring_case("inf", "infinity"));
  EXPECT_FALSE(ascii_equal_ignoring_case("\xC3\x89", "\xC3\xA9"));
}

TEST(Text, PercentEncodesAllButTheUnreservedBytes) {
  EXPECT_EQ(percent_encode("a&b.pkg"), "a%26b.pkg");
  EXPECT_EQ(percent_encode("caf\xC3\xA9"), "caf%C3%A9");
  EXPECT_EQ(percent_encode("a b/c"), "a%20b%2Fc");
  EXPECT_EQ(percent_encode("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(percent_encode(std::string_view("%\0\xFF", 3)), "%25%00%FF");
}

TEST(Text, TrimsAsciiSpaceOnly) {
  EXPECT_EQ(trim_ascii_space(" \t\n\r\f\va b\v "), "a b");
  EXPECT_EQ(trim_ascii_space("   "), "");
  EXPECT_EQ(trim_ascii_space("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");  // no-break space stays
  EXPECT_EQ(trim_ascii_space_end("  a \n"), "  a");
}

TEST(Text, QuotesAnArgumentOnlyForASpace) {
  EXPECT_EQ(quote_arg("/usr/bin/claude"), "/usr/bin/claude");
  EXPECT_EQ(quote_arg("C:\\Program Files\\x.exe"), "\"C:\\Program Files\\x.exe\"");
  EXPECT_EQ(quote_arg("say \"hi\" now"), "\"say \"hi\" now\"");  // nothing inside is escaped
  EXPECT_EQ(quote_arg("tab\there"), "tab\there");
  EXPECT_EQ(quote_arg(""), "");
}

TEST(Text, ReplacesEveryOccurrenceOnce) {
  EXPECT_EQ(replace_all("a-b-c", "-", "--"), "a--b--c");  // what was put in is not looked at again
  EXPECT_EQ(replace_all("aaa", "aa", "b"), "ba");
  EXPECT_EQ(replace_all("x", "", "y"), "x");  // nothing to look for changes nothing
  EXPECT_EQ(replace_all("", "a", "b"), "");
}

}  // namespace
}  // namespace velmor
