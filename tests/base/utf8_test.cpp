#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace velmor {
namespace {

// "aé€😀": one to four bytes per character.
const std::string kMixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";

TEST(Utf8, DecodesAndEncodesEveryLength) {
  auto decoded = utf8_decode(kMixed);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, U"a\u00E9\u20AC\U0001F600");
  EXPECT_EQ(utf8_encode(*decoded), kMixed);
  EXPECT_EQ(utf8_length(kMixed), 4u);
  EXPECT_EQ(utf8_decode(""), std::u32string());

  // The boundaries of each encoded length, and the highest scalar value.
  const std::u32string edges = {0x0,    0x7F,   0x80,   0x7FF,   0x800,
                                0xD7FF, 0xE000, 0xFFFF, 0x10000, 0x10FFFF};
  const std::string encoded = utf8_encode(edges);
  EXPECT_EQ(encoded.size(), 2u * 1 + 2 * 2 + 4 * 3 + 2 * 4);
  EXPECT_EQ(utf8_decode(encoded), edges);
}

TEST(Utf8, RejectsIllFormedSequences) {
  const std::vector<std::string> bad = {
      "\x80",              // continuation byte alone
      "\xC0\xAF",          // overlong '/'
      "\xC1\xBF",          // overlong
      "\xE0\x80\xAF",      // overlong three-byte
      "\xF0\x80\x80\xAF",  // overlong four-byte
      "\xED\xA0\x80",      // surrogate U+D800
      "\xED\xBF\xBF",      // surrogate U+DFFF
      "\xF4\x90\x80\x80",  // U+110000
      "\xF5\x80\x80\x80",  // lead byte past U+10FFFF
      "\xFF",              //
      "\xE2\x82",          // cut short
      "a\xF0\x9F\x98",     // cut short at the end
      "\xC3\x28",          // second byte not a continuation
  };
  for (const std::string& s : bad) {
    EXPECT_FALSE(utf8_valid(s)) << testing::PrintToString(s);
    EXPECT_FALSE(utf8_decode(s)) << testing::PrintToString(s);
  }
  EXPECT_TRUE(utf8_valid(kMixed));
  EXPECT_TRUE(utf8_valid(std::string("\0", 1)));
}

TEST(Utf8, PositionsCountScalarValues) {
  struct Case {
    std::size_t char_index;
    std::size_t byte_offset;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 3}, Case{3, 6}, Case{4, 10}}) {
    EXPECT_EQ(utf8_byte_offset(kMixed, c.char_index), c.byte_offset);
    EXPECT_EQ(utf8_char_index(kMixed, c.byte_offset), c.char_index);
  }
  EXPECT_EQ(utf8_byte_offset(kMixed, 99), kMixed.size());
  EXPECT_EQ(utf8_char_index(kMixed, 99), 4u);
  // An offset inside a character belongs to that character.
  EXPECT_EQ(utf8_char_index(kMixed, 2), 1u);
  EXPECT_EQ(utf8_char_index(kMixed, 9), 3u);
}

TEST(Utf8, NextStepsOverBadBytesOneAtATime) {
  const std::string s =
      "a\xE2\x82"
      "b\xF0\x9F\x98\x80";
  std::vector<char32_t> seen;
  std::vector<std::size_t> positions;
  for (std::size_t pos = 0; pos < s.size();) {
    seen.push_back(utf8_next(s, pos));
    positions.push_back(pos);
  }
  EXPECT_EQ(seen, (std::vector<char32_t>{U'a', 0xFFFD, 0xFFFD, U'b', 0x1F600}));
  EXPECT_EQ(positions, (std::vector<std::size_t>{1, 2, 3, 4, 8}));
  EXPECT_EQ(utf8_length(s), 5u);

  std::size_t end = s.size();
  EXPECT_EQ(utf8_next(s, end), 0xFFFDu);
  EXPECT_EQ(end, s.size());
}

TEST(Utf8, AppendReplacesWhatIsNotAScalarValue) {
  for (char32_t cp :
       {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
    std::string out = "x";
    utf8_append(out, cp);
    EXPECT_EQ(out, "x\xEF\xBF\xBD");
  }
}

TEST(Utf8, LossyReplacesEachMaximalBadPart) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {kMixed, kMixed},
      {"a\xF0\x9F\x98z", "a" + fffd + "z"},             // a cut four-byte sequence: one
      {"\xE2\x82\xE2\x82\xAC", fffd + "\xE2\x82\xAC"},  // cut, then a whole '€'
      {"\xC0\xAF", fffd + fffd},                        // C0 never starts a character
      {"\xED\xA0\x80", fffd + fffd + fffd},             // a surrogate: each byte
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF: each byte
      {"\x80\x80", fffd + fffd},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(Utf8, EscapeForTerminalShowsControlsAndBadBytes) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {std::string("a\0b", 3), "a\\u{0}b"},
      {"\x1b[2J", "\\u{1b}[2J"},  // an escape sequence cannot start
      {"\x7f"
       "ELF",
       "\\u{7f}ELF"},
      {"line\nnext\r", "line\\u{a}next\\u{d}"},  // nor can a line be faked or overwritten
      {"a\tb", "a\tb"},                          // a tab moves nothing but the cursor on
      {"\xC2\x9B"
       "31m",
       "\\u{9b}31m"},     // the one-character C1 form of ESC [
      {"\x80", "\\x80"},  // a lone continuation byte
      {"\xE2\x82"
       "A",
       "\\xe2\\x82A"},  // a cut sequence: each of its bytes
      {"\xFF\xFE", "\\xff\\xfe"},
      {kMixed, kMixed},  // well-formed text passes unchanged
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \\u{1b}",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \\u{1b}"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escape_for_terminal(c.in), c.out) << testing::PrintToString(c.in);
    // What comes out is safe already, so escaping twice changes nothing.
    EXPECT_EQ(escape_for_terminal(c.out), c.out) << testing::PrintToString(c.in);
  }
}

}  // namespace
}  // namespace velmor
