// The run matcher and the pattern's choice of characters, on hand-made marks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodes/string_reader/run_matcher.hpp"

namespace velmor::nodes::string_reader {
namespace {

// A 5 by 7 cell: four tall letters, a bar in the middle row and one in the bottom row.
Font test_font() {
  // The tall glyphs share the same ink, so what tells A, O, 0 and Q apart in these tests is the
  // scores set by hand on the marks, not the pictures in the font.
  Font font;
  font.name = "test";
  font.cell_rows = 7;
  auto tall = [](char32_t c) {
    Glyph g;
    g.character = c;
    g.ink_width = 5;
    g.ink_height = 7;
    g.ink.assign(35, 1.0);
    // Index 17 is the middle of the 35 cells, row 3 and column 2, so a tall glyph is not one full
    // block of ink as the bars are.
    g.ink[17] = 0;
    return g;
  };
  auto bar = [](char32_t c, std::size_t top) {
    Glyph g;
    g.character = c;
    g.ink_width = 5;
    g.ink_height = 1;
    g.ink_top = top;
    g.ink.assign(5, 1.0);
    g.solid = true;
    return g;
  };
  // The order matters: a glyph's index here is also its index in a mark's scores and its value in
  // the enum below. The tests of equal scores rely on O standing before 0.
  font.glyphs = {tall(U'A'), tall(U'O'), tall(U'0'), tall(U'Q'), bar(U'-', 3), bar(U'_', 6)};
  return font;
}

// Z is the digit 0. The enum is unscoped so that its values can index the scores and fill a list
// of sizes without a cast.
enum G : std::size_t { A, O, Z, Q, Dash, Under };

// A mark of the test font whose similarity to `best` is `score` and 10 to every other glyph.
Mark mark(std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height,
          std::size_t best, double score = 90) {
  Mark m;
  m.left = left;
  m.top = top;
  // Right and bottom are the last pixels inside the mark, so left 18 and width 5 give right 22.
  m.right = left + width - 1;
  m.bottom = top + height - 1;
  // One score for each glyph of the test font. A glyph added to the font needs a longer list here.
  m.scores.assign(6, 10.0);
  m.scores[best] = score;
  m.contrast = 100;
  return m;
}

// Letters of the font at `scale` in a row, one cell column of paper between them.
std::vector<Mark> letters(const std::vector<std::size_t>& glyphs, std::int64_t scale = 1) {
  std::vector<Mark> marks;
  for (std::size_t k = 0; k < glyphs.size(); ++k) {
    marks.push_back(
        mark(static_cast<std::int64_t>(k) * 6 * scale, 0, 5 * scale, 7 * scale, glyphs[k]));
  }
  return marks;
}

// Takes the first n marks in order, each with 0 spaces before it. A test that wants a gap raises
// the second number of a pair afterwards.
MarkRun run_of(std::size_t n) {
  MarkRun run;
  for (std::size_t k = 0; k < n; ++k) {
    run.emplace_back(k, 0);
  }
  return run;
}

StringSpec spec() {
  StringSpec s;
  s.name = "code";
  return s;
}

// An empty pattern leaves the positions unset, which is how a model without a pattern is written.
// Other patterns must compile, as the result is unwrapped without a check.
StringModel model(std::string_view pattern) {
  StringModel m;
  m.pattern = std::string(pattern);
  if (!pattern.empty()) {
    m.positions = compile_pattern(pattern).value();
  }
  return m;
}

struct Outcome {
  std::vector<StringRead> strings;
  std::vector<Refusal> refusals;
};

// Runs the matcher on one run and checks that it ended in exactly one string or one refusal, never
// both or neither, so every test going through here also tests that rule.
Outcome match(const std::vector<Mark>& marks, const MarkRun& run, const StringSpec& s,
              const StringModel& m = model("")) {
  Outcome out;
  match_run(marks, run, s, m, test_font(), out.strings, out.refusals);
  EXPECT_EQ(out.strings.size() + out.refusals.size(), 1U);
  return out;
}

// Folds both outcomes into one text, the reason of a refusal or the string as read "...", so a
// single comparison also shows what was read when a refusal was expected.
std::string refusal_of(const std::vector<Mark>& marks, const MarkRun& run, const StringSpec& s,
                       const StringModel& m = model("")) {
  const Outcome out = match(marks, run, s, m);
  return out.refusals.empty()
             ? std::string("read \"") + (out.strings.empty() ? "" : out.strings[0].text) + "\""
             : out.refusals[0].reason;
}

// Each case is built to pass the checks that come before the one it is meant to fail, except the
// first, which fails two at once to show which is reported.
TEST(StringMatcher, RefusalsInOrder) {
  struct Case {
    const char* what;
    std::vector<Mark> marks;
    StringSpec spec;
    std::string reason;
  };
  std::vector<Case> cases;
  {
    std::vector<Mark> m = letters({A, A, A});
    m[1].touches_edge = true;
    StringSpec s = spec();
    // The letters are at scale 1, far below the band of 50 to 200 that this nominal gives, yet the
    // expected reason is the edge.
    s.scale.nominal = 100;  // the edge is tested before the scale
    cases.push_back({"cut off", m, s,
                     "a character touches the edge of the region or of the picture, so it may be "
                     "cut off, and a string with part of a character in it is not read"});
  }
  // The bars are 1 row high and half the cell is 3.5 rows, so neither can set the scale or the
  // line for the run.
  cases.push_back({"only bars",
                   {mark(0, 3, 5, 1, Dash), mark(6, 6, 5, 1, Under)},
                   spec(),
                   "no character in the run is as tall as half the font's cell, so there is no "
                   "line to read its marks against"});
  {
    StringSpec s = spec();
    s.scale.nominal = 4;  // band 2 to 8
    // 56 rows over a cell of 7 is exactly 8, and the bound itself is allowed. One more row gives
    // 57 / 7 = 8.14 and a refusal.
    cases.push_back({"scale exactly at the upper bound", {mark(0, 0, 40, 56, A)}, s, "read \"A\""});
    cases.push_back({"scale above the band",
                     {mark(0, 0, 40, 57, A)},
                     s,
                     "the characters are printed at 8.14 times the font, outside `scale.nominal` "
                     "4 times `scale.min` 0.5 to `scale.max` 2"});
  }
  {
    // The second letter sits 4 rows higher: the string climbs to the right.
    std::vector<Mark> m = {mark(0, 4, 5, 7, A), mark(6, 0, 5, 7, A)};
    // The letters are 6 columns apart and 4 rows apart in height, and atan(4 / 6) is 33.7 degrees.
    // Climbing to the right counts as positive, falling as negative.
    cases.push_back({"climbing", m, spec(),
                     "the string runs 33.7 degrees crooked to the region, which moves a stroke by "
                     "more than half a row of the font across one character. Hang the region on "
                     "a fixture that turns with the label"});
    std::vector<Mark> down = {mark(0, 0, 5, 7, A), mark(6, 4, 5, 7, A)};
    cases.push_back({"falling", down, spec(),
                     "the string runs -33.7 degrees crooked to the region, which moves a stroke "
                     "by more than half a row of the font across one character. Hang the region "
                     "on a fixture that turns with the label"});
    // A slope needs two tall marks, so a single one is read wherever it sits.
    cases.push_back(
        {"one tall mark is never crooked", {mark(0, 4, 5, 7, A)}, spec(), "read \"A\""});
  }
  {
    // At scale 5 the fourth letter is 42 rows tall where the rest are 35.
    std::vector<Mark> big = letters({A, A, A, A}, 5);
    // 42 / 35 is 1.20. The top of -7 keeps the bottom at row 34, level with the other letters, so
    // only the height is out of line.
    big[3] = mark(90, -7, 25, 42, A);
    StringSpec s = spec();
    // Without this the whole string, at scale 5, would be outside the default band of 0.5 to 2 and
    // the single tall mark would not be what is refused.
    s.scale.nominal = 5;
    cases.push_back({"tall mark too big", big, s,
                     "character 3, shaped like 'A', is 1.20 times the size of the rest, outside "
                     "`scale.char` 0.9 to 1.1"});
  }
  {
    std::vector<Mark> m = letters({A, A, A});
    m.push_back(mark(18, 3, 5, 4, Dash));  // both across and along out of the band
    cases.push_back({"short mark out of both bands", m, spec(),
                     "character 3, shaped like '-', is 4.00 times the size of the rest across the "
                     "line and 1.00 along it, and a mark this short needs one of the two inside "
                     "`scale.char` 0.9 to 1.1"});
    std::vector<Mark> high = letters({A, A, A});
    // The font puts '-' at row 3 and '_' at row 6, so a bar at row 0 is 3 rows from the nearer of
    // them.
    high.push_back(mark(18, 0, 5, 1, Dash));  // a bar at the cell's top: neither - nor _
    cases.push_back({"bar in the wrong row", high, spec(),
                     "character 3 is shaped like '-' and sits 3.0 rows of the font from where the "
                     "font puts one, so it is not a character of this line"});
  }
  {
    StringSpec s = spec();
    s.size.max = 2;
    cases.push_back(
        {"too many", letters({A, A, A}), s, "3 characters were read where `size` allows 1 to 2"});
  }
  {
    std::vector<Mark> m = letters({A, A});
    // 49.5 is under the floor of 50 but is rounded in the message, which therefore says 50 under a
    // floor of 50.
    m[1].scores[A] = 49.5;
    cases.push_back({"under the similarity floor", m, spec(),
                     "character 1 reads as 'A' at similarity 50 and homogeneity 100, under the "
                     "floors of 50 and 40"});
    std::vector<Mark> at_floor = letters({A, A});
    at_floor[1].scores[A] = 50;
    StringSpec s = spec();
    // A low acceptance leaves the similarity floor as the only point at issue: a similarity equal
    // to the floor passes.
    s.score.acceptance = 20;
    cases.push_back({"at the similarity floor", at_floor, s, "read \"AA\""});
    StringSpec strict = spec();
    // Both letters have similarity 90 and homogeneity 100 and the string scores 95, so 95.5 is
    // just out of reach.
    strict.score.acceptance = 95.5;
    cases.push_back({"under the acceptance", letters({A, A}), strict,
                     "the string scores 95, under `score.acceptance` 95.5"});
  }
  {
    std::vector<Mark> m = letters({A, A});
    m[1].contrast = 30;  // homogeneity (1 + 1 + 0.3) / 3
    StringSpec s = spec();
    // 2.3 / 3 is 0.767, shown as 77. The default floor of 40 would let it pass, so the floor is
    // raised to 80.
    s.score.homogeneity = 80;
    cases.push_back({"under the homogeneity floor", m, s,
                     "character 1 reads as 'A' at similarity 90 and homogeneity 77, under the "
                     "floors of 50 and 80"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome out = match(c.marks, run_of(c.marks.size()), c.spec);
    const std::string got =
        out.refusals.empty() ? "read \"" + out.strings.at(0).text + "\"" : out.refusals[0].reason;
    EXPECT_EQ(got, c.reason);
    // A refusal weighs as much as the number of marks in its run, whichever check refused it.
    if (!out.refusals.empty()) {
      EXPECT_EQ(out.refusals[0].weight, c.marks.size());
    }
  }
}

TEST(StringMatcher, SpacesArePositionsWhenReported) {
  const std::vector<Mark> marks = {mark(0, 0, 5, 7, A), mark(6, 0, 5, 7, A), mark(12, 0, 5, 7, A),
                                   mark(18, 0, 5, 7, A), mark(30, 0, 5, 7, O)};
  MarkRun run = run_of(5);
  // Puts one space before the fifth mark, which starts at column 30 while the fourth ends at 22.
  run[4].second = 1;
  StringSpec s = spec();
  const Outcome out = match(marks, run, s);
  ASSERT_EQ(out.strings.size(), 1U);
  const StringRead& read = out.strings[0];
  EXPECT_EQ(read.text, "AAAA O");
  ASSERT_EQ(read.chars.size(), 6U);
  // The space fills the gap between its neighbours, from column 23 up to but not including 30 and
  // over the 7 rows of the line. It has no ink to compare, so both of its marks are a full 100.
  EXPECT_EQ(read.chars[4], (CharRead{100, 100, 23, 0, 30, 7, U' '}));
  EXPECT_EQ(read.chars[5].left, 30);
  EXPECT_DOUBLE_EQ(read.scale, 1);

  // A reported space counts toward the size, so five letters and one space are 6 characters. With
  // spaces not reported the same run has 5 and fits.
  s.size.max = 5;
  EXPECT_EQ(refusal_of(marks, run, s), "6 characters were read where `size` allows 1 to 5");
  s.report_spaces = false;
  EXPECT_EQ(refusal_of(marks, run, s), "read \"AAAAO\"");
  // Reported spaces weigh nothing in a refusal.
  s.report_spaces = true;
  EXPECT_EQ(match(marks, run, s).refusals.at(0).weight, 5U);
}

TEST(StringMatcher, BarsAreReadByTheRowTheySitIn) {
  struct Case {
    Mark bar;
    const char* text;
  };
  const std::vector<Case> cases = {
      {mark(18, 3, 5, 1, Dash), "AAA-"},
      {mark(18, 6, 5, 1, Dash), "AAA_"},   // shaped like '-', but in the bottom row
      {mark(18, 3, 10, 1, Dash), "AAA-"},  // twice as long, right thickness
      {mark(18, 3, 5, 2, Dash), "AAA-"},   // one pixel of blur
  };
  for (const Case& c : cases) {
    std::vector<Mark> marks = letters({A, A, A});
    marks.push_back(c.bar);
    // Gives '-' and '_' the same similarity, so only the row can decide between them.
    marks.back().scores[Under] = marks.back().scores[Dash];
    EXPECT_EQ(refusal_of(marks, run_of(4), spec()), std::string("read \"") + c.text + "\"");
  }
  // At scale 3: a bar of the right length but three times too thick.
  std::vector<Mark> thick = letters({A, A, A}, 3);
  // At scale 3 the font's dash is 15 by 3, and this bar is 15 by 9, hence 3.00 across and 1.00
  // along. Rows 6 to 14 are centred on row 10, as the dash's own rows 9 to 11 are, so its place is
  // not at fault.
  thick.push_back(mark(54, 6, 15, 9, Dash));
  StringSpec at3 = spec();
  at3.scale.nominal = 3;
  EXPECT_EQ(refusal_of(thick, run_of(4), at3),
            "character 3, shaped like '-', is 3.00 times the size of the rest across the line and "
            "1.00 along it, and a mark this short needs one of the two inside `scale.char` 0.9 to "
            "1.1");
}

TEST(StringMatcher, EqualSimilaritiesSettleByFontOrder) {
  // O and 0 score the same: the later glyph (0) is the best glyph, the earlier (O) the reading.
  std::vector<Mark> marks = letters({A, A, O});
  marks[2].scores[Z] = marks[2].scores[O];
  // Rows -1 to 8 make 10 rows, and 10 / 7 is 1.43.
  marks[2].top = -1;  // 10 rows: too tall, and the message names the best glyph
  marks[2].bottom = 8;
  EXPECT_EQ(refusal_of(marks, run_of(3), spec()),
            "character 2, shaped like '0', is 1.43 times the size of the rest, outside "
            "`scale.char` 0.9 to 1.1");
  marks[2].top = 0;
  marks[2].bottom = 6;
  const Outcome out = match(marks, run_of(3), spec());
  ASSERT_EQ(out.strings.size(), 1U);
  EXPECT_EQ(out.strings[0].text, "AAO");
  // With no pattern there is nothing to correct toward, so settling a tie is not reported as a
  // correction.
  EXPECT_TRUE(out.strings[0].corrections.empty());
}

TEST(StringMatcher, PatternCorrectsLookalikes) {
  std::vector<Mark> marks = letters({A, A, Z, Z, O, Z});
  // Only this place needs correcting: the pattern wants a digit, so the 0 at 85 is taken over the
  // better O, and the result carries the similarity of the character chosen. The other digits
  // already read as 0 and leave no entry.
  marks[4].scores[Z] = 85;  // O 90 then 0 85
  const Outcome out = match(marks, run_of(6), spec(), model("^[A-Z]{2}[0-9]{4}$"));
  ASSERT_EQ(out.strings.size(), 1U);
  EXPECT_EQ(out.strings[0].text, "AA0000");
  ASSERT_EQ(out.strings[0].corrections.size(), 1U);
  EXPECT_EQ(out.strings[0].corrections[0], (Correction{4, U'O', U'0'}));
  EXPECT_DOUBLE_EQ(out.strings[0].chars[4].similarity, 85);

  // A last place that only a 1 fills, which the font does not have.
  EXPECT_EQ(refusal_of(marks, run_of(6), spec(), model("^[A-Z]{2}[0-9]{3}1$")),
            "the characters read as \"AA00O0\", and no reading of them satisfies the pattern "
            "`^[A-Z]{2}[0-9]{3}1$`");
}

// Gives every place a single candidate, so the pattern can only accept or refuse the text, not
// change it.
std::vector<StringPosition> positions(const std::u32string& chars) {
  std::vector<StringPosition> out;
  for (const char32_t c : chars) {
    out.push_back({{{c, 90}}, 80});
  }
  return out;
}

TEST(StringChooser, PatternCases) {
  struct Case {
    const char* pattern;
    std::vector<StringPosition> positions;
    // Nothing means that no reading fits, which is not the same as an empty string: `^A*B*$` over
    // no places is a fit of length 0.
    std::optional<std::u32string> chosen;
  };
  const std::vector<StringPosition> o_then_zero = {{{{U'O', 90}, {U'0', 85}}, 50}};
  const std::vector<StringPosition> tie = {{{{U'O', 90}, {U'0', 90}}, 50}};
  std::vector<StringPosition> with_space = positions(U"AB");
  with_space.insert(with_space.begin() + 1, StringPosition{{{U' ', 100}}, 100});
  // Candidates that the class does not admit are skipped even when they score best, so `[^O]`
  // yields 0. A space is a character like the others and needs a class that admits it. An open
  // count stops at 256, so 257 letters no longer fit `A*`.
  const std::vector<Case> cases = {
      {"^[^O]$", o_then_zero, U"0"},
      {"^.$", o_then_zero, U"O"},
      {"^[O0]$", tie, U"0"},  // the later of equals
      {"^A?B$", positions(U"B"), U"B"},
      {"^A?B$", positions(U"AB"), U"AB"},
      {"^A*B*$", {}, U""},
      {"^[A-Z]+$", with_space, std::nullopt},
      {"^[A-Z]\\s[A-Z]$", with_space, U"A B"},
      {"^.+$", with_space, U"A B"},
      {"^[A-Z ]+$", with_space, U"A B"},
      {"^A*$", positions(std::u32string(256, U'A')), std::u32string(256, U'A')},
      {"^A*$", positions(std::u32string(257, U'A')), std::nullopt},
      {"^A{2}$", positions(U"A"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(choose_characters(c.positions, compile_pattern(c.pattern).value()), c.chosen);
  }
}

TEST(StringChooser, PositionWhoseMinExceedsItsMaxNeverFills) {
  // Built by hand because the compiler refuses a count that runs backwards. Neither 2 nor 1
  // characters can satisfy at least 2 and at most 1.
  const std::vector<PatternPosition> pattern = {{ClassKind::AnyChar, {}, 2, 1}};
  EXPECT_EQ(choose_characters(positions(U"AA"), pattern), std::nullopt);
  EXPECT_EQ(choose_characters(positions(U"A"), pattern), std::nullopt);
}

}  // namespace
}  // namespace velmor::nodes::string_reader
