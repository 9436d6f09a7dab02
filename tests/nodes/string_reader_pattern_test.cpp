/*
 * Checks the small pattern language that describes a string one character place at a time.
 * Compiling turns a pattern into a list of positions, each a class of characters with a least and
 * a greatest count, or into an error whose text is compared word for word. The compiled positions
 * then feed two further checks: whether the pattern's possible lengths meet the allowed size, and
 * whether the font has a glyph for each position. The helpers build the expected positions, a font
 * of digits and compiled models.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodes/string_reader/string_pattern.hpp"

namespace velmor::nodes::string_reader {
namespace {

// Both ends are included, in ascending order. The expected sets are compared as lists, so the
// order of characters and any repeats count as well.
std::vector<char32_t> span(char32_t first, char32_t last) {
  std::vector<char32_t> out;
  for (char32_t c = first; c <= last; ++c) out.push_back(c);
  return out;
}

// The defaults of 1 and 1 stand for a position written without a count.
PatternPosition in_set(std::vector<char32_t> chars, std::uint64_t min = 1, std::uint64_t max = 1) {
  return {ClassKind::InSet, std::move(chars), min, max};
}

TEST(StringPattern, CompilesOneClassPerPosition) {
  struct Case {
    std::string pattern;
    std::vector<PatternPosition> want;
  };
  // The expected order for `\w` is digits, then capitals, then small letters. It has to be built
  // in this order, since the comparison is not one of sets.
  std::vector<char32_t> word = span(U'0', U'9');
  for (char32_t c : span(U'A', U'Z')) word.push_back(c);
  for (char32_t c : span(U'a', U'z')) word.push_back(c);
  // Just one `^` and one `$` are taken as anchors, so `^^A$$` has a literal of each. A position
  // takes at most one count sign: in `a**?` the second `*` is a new literal position with `?` as
  // its count. `{` is literal where no position stands before it. A written count such as 300 may
  // exceed 256, the limit used for open counts. Letters after a backslash other than d, w and s
  // stand for themselves, so `\D` is a plain D.
  const Case cases[] = {
      {"^[A-Z]{2}[0-9]{4}$", {in_set(span(U'A', U'Z'), 2, 2), in_set(span(U'0', U'9'), 4, 4)}},
      {"^[A-Z0-9]+$",
       {in_set(
           [] {
             auto s = span(U'A', U'Z');
             for (char32_t c : span(U'0', U'9')) s.push_back(c);
             return s;
           }(),
           1, kOpenCount)}},
      {"^a)$", {in_set({U'a'}), in_set({U')'})}},
      {"^^A$$", {in_set({U'^'}), in_set({U'A'}), in_set({U'$'})}},
      {"^.$", {{ClassKind::AnyChar, {}, 1, 1}}},
      {"^[^O]$", {{ClassKind::NotInSet, {U'O'}, 1, 1}}},
      {"^[A-A]$", {in_set({U'A'})}},
      {"^A{+3}$", {in_set({U'A'}, 3, 3)}},
      {"^A{300}$", {in_set({U'A'}, 300, 300)}},
      {"^A{0}B{0,0}$", {in_set({U'A'}, 0, 0), in_set({U'B'}, 0, 0)}},
      {"^A{2,}$", {in_set({U'A'}, 2, kOpenCount)}},
      {"^\\d\\w\\s$", {in_set(span(U'0', U'9')), in_set(word), in_set({U' '})}},
      {"^\\D\\.\\n$", {in_set({U'D'}), in_set({U'.'}), in_set({U'n'})}},
      {"^a**?$", {in_set({U'a'}, 0, kOpenCount), in_set({U'*'}, 0, 1)}},
      // No escapes inside a set; the first `]` closes it; `-` first or last is itself.
      {"^[\\d]$", {in_set({U'\\', U'd'})}},
      {"^[\\]]$", {in_set({U'\\'}), in_set({U']'})}},
      {"^[a-b-c]$", {in_set({U'a', U'b', U'-', U'c'})}},
      {"^[-a-]$", {in_set({U'-', U'a', U'-'})}},
      {"^[aa]é+$", {in_set({U'a', U'a'}), in_set({U'é'}, 1, kOpenCount)}},
      {"^{}*]$", {in_set({U'{'}), in_set({U'}'}, 0, kOpenCount), in_set({U']'})}},
  };
  for (const Case& c : cases) {
    const Result<std::vector<PatternPosition>> positions = compile_pattern(c.pattern);
    ASSERT_TRUE(positions.ok()) << c.pattern << ": " << positions.error().text();
    EXPECT_EQ(*positions, c.want) << c.pattern;
  }

  // A range across the surrogate block leaves the block out.
  const auto wide = compile_pattern("^[\uD7FF-\uE000]$");
  ASSERT_TRUE(wide.ok());
  EXPECT_EQ(wide->front().chars, (std::vector<char32_t>{0xD7FF, 0xE000}));
  // The least counts add up to 1 + 0. The greatest add up to 256 for the open count plus 1 for the
  // optional x, hence 257.
  EXPECT_EQ(model_length_range(*compile_pattern("^[A-Z0-9]+x?$")).lo, 1u);
  EXPECT_EQ(model_length_range(*compile_pattern("^[A-Z0-9]+x?$")).hi, 257u);
}

TEST(StringPattern, RefusalsInTheirOrder) {
  const std::string alternation =
      "`|` is not part of this grammar. Alternation would leave a position with no single class "
      "to correct toward, which is what `corrections` reports. Use one `[[string]]` block per "
      "alternative: they are named, so the result says which one matched.";
  const std::string groups =
      "`(` is not part of this grammar. Groups exist to be alternated over or repeated as a "
      "unit, and neither is a per-position character constraint. Write a repeated group out in "
      "full instead.";
  // The body is the pattern with its anchors taken off, so that the message can show it correctly
  // anchored. For `^^A` both leading signs are gone from the suggestion.
  const auto unanchored = [](std::string_view pattern, std::string_view body) {
    return "the pattern `" + std::string(pattern) + "` is not anchored at both ends. Write `^" +
           std::string(body) +
           "$`. A grammar here always describes the *whole* string, because the characters "
           "were segmented before it ran -- an unanchored pattern would mean 'some of these "
           "characters are the string and the rest are not', which is a different tool and one "
           "nobody asked for.";
  };
  struct Case {
    std::string pattern;
    std::string message;
  };
  // `|` and then `(` are looked for in the raw text before anything is parsed, so they are refused
  // even inside a set or after a backslash, and before missing anchors are. The first `]` closes a
  // set, which makes `[]]` an empty one. Counts take no spaces, need a least value and must fit 64
  // bits. An open count ends at 256, so `{300,}` would run from 300 down to 256.
  const Case cases[] = {
      {"^[|]$", alternation},
      {"^\\|$", alternation},
      {"A(|", alternation},  // the bar is looked for first, wherever it stands
      {"^\\($", groups},
      {"(A", groups},
      {"A$", unanchored("A$", "A")},
      {"^A", unanchored("^A", "A")},
      {"^", unanchored("^", "")},
      {"", unanchored("", "")},
      {"^^A", unanchored("^^A", "A")},
      {"^$",
       "the pattern `^$` constrains nothing. Omit `pattern` to read whatever is there -- "
       "an empty grammar that looks like a grammar is worse than none."},
      {"^[]$", "`^[]$` has an empty `[]`."},
      {"^[^]$", "`^[^]$` has an empty `[]`."},
      {"^[]]$", "`^[]]$` has an empty `[]`."},
      {"^[Z-A]$", "`^[Z-A]$` has the range `Z-A`, which runs backwards."},
      {"^[A-Z$", "`^[A-Z$` has a `[` with no `]`"},
      {"^A\\$", "`^A\\$` ends in a `\\`"},
      {"^A{2$", "`^A{2$` has a `{` with no `}`"},
      {"^A{,4}$", "`{,4}` in `^A{,4}$` is not a count"},
      {"^A{2, 4}$", "`{2, 4}` in `^A{2, 4}$` is not a count"},
      {"^A{2,x}$", "`{2,x}` in `^A{2,x}$` is not a count"},
      {"^A{1,2,3}$", "`{1,2,3}` in `^A{1,2,3}$` is not a count"},
      {"^A{}$", "`{}` in `^A{}$` is not a count"},
      {"^A{99999999999999999999}$",
       "`{99999999999999999999}` in `^A{99999999999999999999}$` is not a count"},
      {"^A{4,2}$", "`{4,2}` in `^A{4,2}$` runs backwards."},
      // An open count below its own minimum could never be met.
      {"^A{300,}$", "`{300,}` in `^A{300,}$` runs backwards."},
      // The first faulty position decides.
      {"^[Z-A]{x}$", "`^[Z-A]{x}$` has the range `Z-A`, which runs backwards."},
  };
  for (const Case& c : cases) {
    const auto positions = compile_pattern(c.pattern);
    ASSERT_FALSE(positions.ok()) << c.pattern;
    EXPECT_EQ(positions.error().text(), c.message) << c.pattern;
  }
}

Font digits_font() {
  Font font;
  font.name = "digits";
  font.cell_rows = 7;
  for (char32_t c = U'0'; c <= U'9'; ++c) {
    // Only the character is set, as the glyph check asks which characters the font has and not
    // what they look like.
    Glyph g;
    g.character = c;
    font.glyphs.push_back(g);
  }
  return font;
}

StringModel compiled_model(std::string pattern) {
  StringModel m;
  // The pattern must be compiled before the next line moves its text into the model. The text is
  // kept because the messages quote it.
  m.positions = compile_pattern(pattern).value();
  m.pattern = std::move(pattern);
  return m;
}

TEST(StringPattern, ChecksAgainstTheSizeBandAndTheFont) {
  // The two ranges need only overlap: 1 to 256 from the pattern and 1 to 64 allowed share 1 to 64.
  // From 300 upward they share nothing.
  EXPECT_TRUE(check_model_length("s", 1, 64, compiled_model("^[A-Z0-9]+$")).ok());
  EXPECT_EQ(check_model_length("s", 300, 400, compiled_model("^[A-Z0-9]+$")).error().text(),
            "string 's' allows 300..400 characters and its pattern `^[A-Z0-9]+$` describes "
            "1..256. Nothing satisfies both, so this model can never read.");
  EXPECT_EQ(check_model_length("s", 1, 5, compiled_model("^[A-Z]{2}[0-9]{4}$")).error().text(),
            "string 's' allows 1..5 characters and its pattern `^[A-Z]{2}[0-9]{4}$` describes "
            "6..6. Nothing satisfies both, so this model can never read.");
  // Ranges that touch at one length pass.
  EXPECT_TRUE(check_model_length("s", 6, 9, compiled_model("^[A-Z]{2}[0-9]{4}$")).ok());
  EXPECT_TRUE(check_model_length("s", 1, 6, compiled_model("^[A-Z]{2}[0-9]{4}$")).ok());
  // A model without a pattern has no length of its own to compare, so even a band of 0 to 0
  // passes.
  EXPECT_TRUE(check_model_length("s", 0, 0, StringModel{}).ok());
  // Sums that would pass 64 bits saturate instead of wrapping round into the band.
  const StringModel huge = compiled_model("^A{18446744073709551615}B{2}$");
  EXPECT_EQ(model_length_range(*huge.positions).lo, UINT64_MAX);
  EXPECT_FALSE(check_model_length("s", 1, 64, huge).ok());

  const Font font = digits_font();
  EXPECT_EQ(check_model_glyphs("s", compiled_model("^[A-Z]$"), font).error().text(),
            "string 's' requires one of ['A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', "
            "'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z'] at a "
            "position, and font 'digits' has no glyph for any of them. That position can never "
            "be read.");
  // The 1 has a glyph, so it is the second position that is refused. The quote and the backslash
  // in its set appear escaped in the message.
  EXPECT_EQ(check_model_glyphs("s", compiled_model("^1[Q'\\]$"), font).error().text(),
            "string 's' requires one of ['Q', '\\'', '\\\\'] at a position, and font 'digits' "
            "has no glyph for any of them. That position can never be read.");
  // One character with a glyph is enough for a position, so `[A-Z0-9]` passes on its digits. A
  // space passes without a glyph, which is why `[ A]` is accepted although the font has no A.
  for (const char* passes : {"^[A-Z0-9]$", "^.$", "^[^0]$", "^\\s$", "^[ A]$"}) {
    EXPECT_TRUE(check_model_glyphs("s", compiled_model(passes), font).ok()) << passes;
  }
}

}  // namespace
}  // namespace velmor::nodes::string_reader
