#include "base/unicode.hpp"

#include <gtest/gtest.h>

#include <unicode/uloc.h>

namespace velmor {
namespace {

// First in the file, so that no case mapping has run before the default locale is Turkish.
TEST(Unicode, CaseMappingIgnoresTheDefaultLocale) {
  UErrorCode status = U_ZERO_ERROR;
  uloc_setDefault("tr_TR", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  EXPECT_EQ(to_upper("i"), "I");
  EXPECT_EQ(to_lower("I"), "i");
  uloc_setDefault("en_US", &status);
}

TEST(Unicode, CharacterClasses) {
  struct Case {
    char32_t cp;
    bool white, alpha, numeric, lower, upper;
  };
  const Case cases[] = {
      {U' ', true, false, false, false, false},
      {U'\t', true, false, false, false, false},
      {U'\n', true, false, false, false, false},
      {0x85, true, false, false, false, false},     // next line
      {0xA0, true, false, false, false, false},     // no-break space
      {0x2028, true, false, false, false, false},   // line separator
      {0x3000, true, false, false, false, false},   // ideographic space
      {0x200B, false, false, false, false, false},  // zero width space is not white space
      {0x1F, false, false, false, false, false},    // unit separator is not either
      {U'a', false, true, false, true, false},
      {U'Z', false, true, false, false, true},
      {0xDF, false, true, false, true, false},     // ß
      {0x3A3, false, true, false, false, true},    // Σ
      {0x4E2D, false, true, false, false, false},  // 中: a letter without case
      {0xAA, false, true, false, true, false},     // ª: Lowercase without being Ll
      {0x2160, false, true, true, false, true},    // Ⅰ roman numeral: Nl, Uppercase
      {U'7', false, false, true, false, false},
      {0x663, false, false, true, false, false},  // Arabic-Indic three (Nd)
      {0xBD, false, false, true, false, false},   // ½ (No)
      {0xB2, false, false, true, false, false},   // ² (No)
      {U'_', false, false, false, false, false},
      {U'-', false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c.cp));
    EXPECT_EQ(is_white_space(c.cp), c.white);
    EXPECT_EQ(is_alphabetic(c.cp), c.alpha);
    EXPECT_EQ(is_numeric(c.cp), c.numeric);
    EXPECT_EQ(is_alphanumeric(c.cp), c.alpha || c.numeric);
    EXPECT_EQ(is_lowercase(c.cp), c.lower);
    EXPECT_EQ(is_uppercase(c.cp), c.upper);
  }
}

TEST(Unicode, FullCaseMapping) {
  struct Case {
    const char* in;
    const char* lower;
    const char* upper;
  };
  const Case cases[] = {
      {"Hello, World 42", "hello, world 42", "HELLO, WORLD 42"},
      {"", "", ""},
      {"stra\xC3\x9F"
       "e",
       "stra\xC3\x9F"
       "e",
       "STRASSE"},                                                              // ß -> SS
      {"\xEF\xAC\x81", "\xEF\xAC\x81", "FI"},                                   // ﬁ ligature
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82",  // ΟΔΟΣ -> οδος
       "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"},
      {"\xCE\xA3\xCE\x91 \xCE\x91\xCE\xA3.", "\xCF\x83\xCE\xB1 \xCE\xB1\xCF\x82.",  // ΣΑ ΑΣ.
       "\xCE\xA3\xCE\x91 \xCE\x91\xCE\xA3."},
      {"\xCE\xA3", "\xCF\x83", "\xCE\xA3"},   // a lone Σ is no word end
      {"\xC4\xB0", "i\xCC\x87", "\xC4\xB0"},  // İ -> i + combining dot above
      {"i", "i", "I"},                        // no Turkish dotted capital
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},  // Été
      {"a\xFF"
       "B",
       "a\xEF\xBF\xBD"
       "b",
       "A\xEF\xBF\xBD"
       "B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_lower(c.in), c.lower) << c.in;
    EXPECT_EQ(to_upper(c.in), c.upper) << c.in;
  }
}

TEST(Unicode, TrimsUnicodeWhiteSpace) {
  struct Case {
    const char* in;
    const char* both;
    const char* start;
    const char* end;
  };
  const Case cases[] = {
      {"  a b  ", "a b", "a b  ", "  a b"},
      {"", "", "", ""},
      {" \t\r\n ", "", "", ""},
      {"\xC2\xA0\xE3\x80\x80x\xE2\x80\xA8", "x", "x\xE2\x80\xA8", "\xC2\xA0\xE3\x80\x80x"},
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B",
       "\xE2\x80\x8Bx\xE2\x80\x8B"},         // zero width space stays
      {" \xFF ", "\xFF", "\xFF ", " \xFF"},  // a bad byte is kept as it is
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim(c.in), c.both) << c.in;
    EXPECT_EQ(trim_start(c.in), c.start) << c.in;
    EXPECT_EQ(trim_end(c.in), c.end) << c.in;
  }
}

TEST(Unicode, FirstWordEndsAtUnicodeWhiteSpace) {
  EXPECT_EQ(first_word("  sha256:ab | note"), "sha256:ab");
  EXPECT_EQ(first_word("\xE3\x80\x80word\xC2\xA0rest"), "word");  // ideographic, no-break space
  EXPECT_EQ(first_word("one"), "one");
  EXPECT_EQ(first_word(" \t "), "");
  EXPECT_EQ(first_word("a\xE2\x80\x8B"
                       "b c"),
            "a\xE2\x80\x8B"
            "b");  // zero width: no space
}

}  // namespace
}  // namespace velmor
