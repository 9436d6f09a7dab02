/*
 * Checks the reading of seven-segment displays at three levels: `read_display` on drawn pictures,
 * the face and split steps it has beneath it, and the node with its settings. Most reading tests
 * draw text on a `Canvas`, hand its frame to the reader with a region made by `box_region`, and
 * compare kinds, tokens, margins and outlines. The face median is checked against a slow
 * recomputation over random pixels. The node tests go through settings text, `configure` and
 * `run`, where `configure` has to succeed before `run` can answer. Expected numbers follow from
 * the drawing's own geometry, so a change to `Style`'s defaults moves many of them.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "node_test_support.hpp"
#include "nodes/builtin_registry.hpp"
#include "nodes/seven_segment/seven_segment_node.hpp"
#include "reader_cases.hpp"
#include "seven_segment_pictures.hpp"

namespace velmor::nodes::seven_segment {
namespace {

// Turns corner coordinates into the centre and size a `Rect` is held by, unrotated. Corners (59,
// 39) and (70, 50) become centre (64.5, 44.5) and size 11 by 11.
Region box_region(double x0, double y0, double x1, double y1) {
  Region region;
  region.shapes.emplace_back(ShapeOp::Add,
                             Rect{{(x0 + x1) / 2, (y0 + y1) / 2}, x1 - x0, y1 - y0, 0});
  return region;
}

// The text the tokens spell; for an outcome that is not a reading, "?" and its kind.
std::string text_of(const DisplayReading& r) {
  std::string text;
  for (const CellToken& t : r.tokens) {
    // A small digit falls through to its character just as a full-size one does, so the text alone
    // cannot tell them apart; tests that care compare the token kinds.
    text += t.kind == TokenKind::decimal_point ? '.' : t.kind == TokenKind::minus ? '-' : t.digit;
  }
  // The tokens are spelled before the kind is looked at because an unreadable cell also reports
  // what came with it. The leading "?" keeps a failed outcome from ever equalling a plain expected
  // text.
  switch (r.kind) {
    case ReadingKind::off_picture:
      return "? off the picture";
    case ReadingKind::no_display:
      return "? no display";
    case ReadingKind::unreadable_cell:
      return "? unreadable cell " + std::to_string(r.unread_at) + " after " + text;
    case ReadingKind::read:
      break;
  }
  return text;
}

// Sets the two settings the drawings depend on; the others stay at the defaults of `Params`, among
// them the certainty.
Params with(DisplayForeground fg, double skew = 0) {
  Params p;
  p.foreground = fg;
  p.skew = skew;
  return p;
}

// The running median of `auto` wants face on both sides of the digits: at least its reach.
constexpr int kSide = 48;

// `text` drawn with a face margin of kSide columns and 12 rows, read in a region of the whole
// picture.
DisplayReading read_drawn(std::string_view text, const Params& p, Style s = {}, bool lcd = false,
                          double small = 1.0) {
  // The first drawing only measures. `put` drops pixels that fall outside the canvas, so ten rows
  // are enough to learn the end column. For "-12.5" the column goes 48, 96, 144, 192, 208, 256,
  // and the right margin makes the picture 304 wide.
  Canvas probe(2000, 10, 0);
  const int width = draw_text(probe, text, kSide, 0, s, small) + kSide;
  Canvas c(width, s.h + 24, 30);
  // An LCD is dark digits on an uneven light face. `ramp` writes every pixel, so it must come
  // before the digits are drawn. With level 40 on a face from 150 to 210, the digits are at least
  // 110 levels darker everywhere.
  if (lcd) {
    c.ramp(150, 210);
    s.lit = 40;
  }
  // Text, start column, style and `small` have to match the measuring call, or the picture would
  // no longer fit what is drawn.
  draw_text(c, text, kSide, 12, s, small);
  return read_display(c.frame(), box_region(0, 0, width, c.height), p);
}

// Bright digits on a dark face and dark digits on a ramp must both read, whether the foreground is
// named or left to `auto_`. The ten-digit case covers every entry of `digit_bits`.
TEST(SevenSegmentRead, DrawnDisplaysReadBack) {
  struct Case {
    std::string_view text;
    DisplayForeground fg;
    bool lcd;
    double margin;
  };
  const Case cases[] = {
      {"-12.5", DisplayForeground::auto_, false, 1},
      {"-12.5", DisplayForeground::white, false, 1},
      {"12.5", DisplayForeground::auto_, true, 1},
      {"-12.5", DisplayForeground::black, true, 1},
      {"0123456789", DisplayForeground::auto_, false, 1},
      // Without bars the band is the uprights' 36 rows, and the lower test's 14 rows reach one
      // row into the gap at the middle.
      {"1111", DisplayForeground::white, false, 12.0 / 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.lcd ? " lcd" : " led"));
    const DisplayReading r = read_drawn(c.text, with(c.fg), {}, c.lcd);
    EXPECT_EQ(text_of(r), c.text);
    // The margin is how far a segment's lit share lies from one half, doubled. Fully lit or unlit
    // segments give 1; the "1111" case has 13 of 14 rows lit, and 2 x 13/14 - 1 is 12/14.
    EXPECT_DOUBLE_EQ(r.margin, c.margin);
    // The minus and the point have outlines of their own, so "-12.5" gives five.
    EXPECT_EQ(r.outlines.shapes.size(), c.text.size());
  }
}

TEST(SevenSegmentRead, TokensOfMinusDigitsPointAndSmallDigits) {
  const DisplayReading r = read_drawn("-12.5", {});
  ASSERT_EQ(r.kind, ReadingKind::read);
  const std::vector<CellToken> expected = {{TokenKind::minus, 0},
                                           {TokenKind::digit, '1'},
                                           {TokenKind::digit, '2'},
                                           {TokenKind::decimal_point, 0},
                                           {TokenKind::digit, '5'}};
  EXPECT_EQ(r.tokens, expected);

  // At 0.6 the digits after the point are 14 wide, 26 high and 2 thick, standing on the same
  // bottom line as the 3. The point keeps its full 4 by 4 size.
  const DisplayReading caliper = read_drawn("3.25", {}, {}, false, 0.6);
  EXPECT_EQ(text_of(caliper), "3.25");
  ASSERT_EQ(caliper.tokens.size(), 4U);
  EXPECT_EQ(caliper.tokens[2].kind, TokenKind::small_digit);
  EXPECT_EQ(caliper.tokens[3].kind, TokenKind::small_digit);
}

// Every sum of segments the pattern table names, drawn as it stands.
TEST(SevenSegmentRead, PatternTableAlternates) {
  struct Case {
    int bits;
    std::string_view text;
  };
  // 124 is the 6 without its top bar, 103 the 9 without its bottom bar, and 39 the 7 with its
  // upper left upright (7 + 32). Both forms of a digit must give the same character.
  const Case cases[] = {{125, "6"}, {124, "6"}, {111, "9"}, {103, "9"},
                        {7, "7"},   {39, "7"},  {63, "0"}};  // 63: an 8 without its middle bar
  for (const Case& k : cases) {
    SCOPED_TRACE(k.bits);
    Style s;
    // Room for two digits, the gap between them and a full `kSide` of face at either end: 168
    // columns, with the second digit ending at column 120.
    Canvas c(2 * s.w + s.gap + 2 * kSide, s.h + 24, 30);
    draw_bits(c, 127, kSide, 12, s);  // an 8 beside it gives the reference width
    draw_bits(c, k.bits, kSide + s.w + s.gap, 12, s);
    const DisplayReading r = read_display(c.frame(), box_region(0, 0, c.width, c.height), {});
    EXPECT_EQ(text_of(r), "8" + std::string(k.text));
  }
  // Sums outside the table are no digit.
  Style s;
  Canvas c(s.w + 24, s.h + 24, 30);
  // The sum 75 is a 3 (79) without its lower right upright. Each segment is clearly lit or unlit
  // here, so the refusal comes from the pattern and not from a low margin.
  draw_bits(c, 1 + 2 + 64 + 8, 12, 12, s);
  const DisplayReading r = read_display(c.frame(), box_region(0, 0, c.width, c.height), {});
  EXPECT_EQ(r.kind, ReadingKind::unreadable_cell);
  // Cells are counted from 1, starting at the left.
  EXPECT_EQ(r.unread_at, 1U);
}

// An 8 whose middle bar is unlit in columns [gap_from, gap_to) of the digit.
DisplayReading partly_lit_eight(const Style& s, int gap_from, int gap_to, double certainty) {
  Canvas c(s.w + 24, s.h + 24, 30);
  draw_bits(c, 127, 12, 12, s);
  // The gap is painted with the face level 30 over the finished digit, so it has to follow
  // `draw_bits`. Its rows repeat that function's formula for the middle bar: for a height of 44
  // and a stroke of 4 they are 32 to 35.
  c.fill(12 + gap_from, 12 + s.h / 2 - s.t / 2, 12 + gap_to, 12 + s.h / 2 - s.t / 2 + s.t, 30);
  Params p = with(DisplayForeground::white);  // one digit alone: its bars fill most of a row
  p.certainty = certainty;
  return read_display(c.frame(), box_region(0, 0, c.width, c.height), p);
}

TEST(SevenSegmentRead, MarginOfASegmentLitAlongSeventyAndSixtyNinePercent) {
  // 24 wide: the middle bar's rectangle is columns 7 to 16, ten of them; 7 lit is 70%.
  const DisplayReading seventy = partly_lit_eight({.w = 24, .h = 44, .t = 4}, 14, 17, 0.4);
  EXPECT_EQ(text_of(seventy), "8");
  // Columns 14 to 16 are dark, which leaves 7 of 10 lit and a margin of 2 x 0.7 - 1 = 0.4. That
  // equals the certainty asked for and still reads, so the limit itself is accepted; the exact
  // comparison guards against rounding just below it.
  EXPECT_EQ(seventy.margin, 0.4);
  // 250 wide: columns 75 to 174, a hundred of them; 69 lit.
  const Style big{.w = 250, .h = 400, .t = 40};
  const DisplayReading sixty_nine = partly_lit_eight(big, 144, 175, 0.4);
  // With 31 of the hundred columns dark the margin is 2 x 0.69 - 1 = 0.38, just short of 0.4. The
  // margin is reported for a refused cell too, and lowering the certainty to that figure lets the
  // same picture read.
  EXPECT_EQ(sixty_nine.kind, ReadingKind::unreadable_cell);
  EXPECT_EQ(sixty_nine.unread_at, 1U);
  EXPECT_DOUBLE_EQ(sixty_nine.margin, 0.38);
  EXPECT_EQ(text_of(partly_lit_eight(big, 144, 175, 0.38)), "8");
}

TEST(SevenSegmentRead, LeaningDigitsReadWithTheirSkewAndOutlinesLean) {
  Style s;
  // Reserves a full character cell for the point as well, though it takes only 16 columns; the
  // spare columns leave room for the lean.
  Canvas c(3 * (s.w + s.gap) + s.w + 2 * kSide, s.h + 24, 30);
  c.lean = std::tan(8 * std::numbers::pi / 180);
  // The still row is 33.5, the middle of the digit's rows 12 to 55. The tops therefore move about
  // 3 columns right and the bottoms 3 left, and the text stays centred where an upright one would
  // stand.
  c.lean_row = 12 + (s.h - 1) / 2.0;
  draw_text(c, "4.07", kSide, 12, s);
  const Region whole = box_region(0, 0, c.width, c.height);
  // The skew given to the reader is the same 8 degrees the drawing leans by.
  const DisplayReading leaning = read_display(c.frame(), whole, with(DisplayForeground::auto_, 8));
  ASSERT_EQ(text_of(leaning), "4.07");
  // Points 0 and 1 are the top left and top right of the cell, and point 3 is its bottom left.
  const auto& first = std::get<Polygon>(leaning.outlines.shapes[0].second).points;
  // The 4 has no top bar: its cell runs from its uprights' first row to one past its last, and
  // its top left lies right of its bottom left by the lean over those 36 rows.
  EXPECT_EQ(first[0].y, 12 + 4);
  EXPECT_EQ(first[3].y, 12 + 40);
  // `put` rounds each row's shift to whole columns, but the outline keeps the exact lean, about
  // 5.06 columns over 36 rows; hence the tight tolerance.
  EXPECT_NEAR(first[0].x - first[3].x, 36 * c.lean, 1e-9);
  // Both points lie on one row and shift by the same amount, so leaning leaves the cell's width at
  // 24.
  EXPECT_EQ(first[1].x - first[0].x, 24);
}

TEST(SevenSegmentRead, BezelEdgesTouchingTheOutline) {
  struct Case {
    int x0, x1;  // the bright edge's columns, rows 0 to 30
    std::string expected;
  };
  // The digits stand in columns 100 to 160; the band is 44 rows.
  const Case cases[] = {
      {0, 9, "12"},              // big, but more than 44 columns from the digits
      {90, 97, "? no display"},  // at least 0.15 x 44 wide and high, beside the digits
      {94, 97, "12"},            // too narrow to matter
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.x0);
    Style s;
    Canvas c(180, s.h + 24, 30);
    draw_text(c, "12", 100, 12, s);
    // The edge is as bright as the digits, so level alone cannot separate them. The size limit is
    // 0.15 x 44 = 6.6: the edge of 7 columns beside the digits exceeds it and spoils the reading,
    // while the one of 3 columns does not.
    c.fill(k.x0, 0, k.x1, 30, 220);
    // The region starts at the edge's first column and at row 0, so the edge touches the region's
    // outline.
    const Region region = box_region(k.x0, 0, 180, c.height);
    const DisplayReading r = read_display(c.frame(), region, {});
    EXPECT_EQ(text_of(r), k.expected);
  }
}

TEST(SevenSegmentRead, NothingToRead) {
  Canvas grey(60, 40, 90);
  // A uniform picture has one grey level and so nothing to split into digits and face.
  EXPECT_EQ(read_display(grey.frame(), box_region(0, 0, 60, 40), {}).kind, ReadingKind::no_display);
  // One pixel on the picture: no variance.
  EXPECT_EQ(read_display(grey.frame(), box_region(59, 39, 70, 50), {}).kind,
            ReadingKind::no_display);
  // Column 60 is the first one past the picture. A region with no pixel on it is told apart from
  // one that holds pixels but no display.
  EXPECT_EQ(read_display(grey.frame(), box_region(60, 0, 80, 40), {}).kind,
            ReadingKind::off_picture);
  // Faint marks: a contrast of 3 levels on a face noisy by 2.
  Canvas faint(60, 40, 90);
  // The noise runs through 88, 90, 92, 89 and 91, around a mean of 90; the block at 93 is then 3
  // levels above that mean.
  for (int i = 0; i < 60 * 40; ++i) faint.grey[i] = static_cast<std::uint8_t>(88 + (i * 7) % 5);
  faint.fill(20, 10, 30, 30, 93);
  EXPECT_EQ(read_display(faint.frame(), box_region(0, 0, 60, 40), {}).kind,
            ReadingKind::no_display);
  // Marks only 9 rows high.
  Canvas low(60, 40, 30);
  // The contrast is 190 levels, so only the height of 9 rows can be what makes this no display.
  low.fill(20, 15, 40, 24, 220);
  EXPECT_EQ(read_display(low.frame(), box_region(0, 0, 60, 40), {}).kind, ReadingKind::no_display);
}

TEST(SevenSegmentRead, TokenOrderAndRefusedKinds) {
  struct Case {
    std::string_view text;
    bool point, minus;
    std::size_t unread_at;
  };
  // The first three texts break the order of tokens: a point with no digit before it, a second
  // point, and a minus that is not first. The last two are well formed, but the setting switches
  // off the kind at cell 4 or cell 1.
  const Case cases[] = {
      {".5", true, true, 1},     {"1.2.3", true, true, 4},  {"1-2", true, true, 2},
      {"-12.5", false, true, 4}, {"-12.5", true, false, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.text));
    Params p;
    p.decimal_point = k.point;
    p.minus = k.minus;
    const DisplayReading r = read_drawn(k.text, p);
    EXPECT_EQ(r.kind, ReadingKind::unreadable_cell);
    EXPECT_EQ(r.unread_at, k.unread_at);
  }
  // A point after a small digit.
  const DisplayReading r = read_drawn("1.2.3", {}, {}, false, 0.6);
  EXPECT_EQ(r.kind, ReadingKind::unreadable_cell);
  // The first point makes the 2 a small digit, so the second point, cell 4, follows a small one.
  EXPECT_EQ(r.unread_at, 4U);
  // The order is judged after the last cell: every outline is there.
  EXPECT_EQ(r.outlines.shapes.size(), 5U);
}

// --- oracles ---------------------------------------------------------------------------------

TEST(SevenSegmentFace, RunningMedianMatchesBruteForce) {
  const DisplayBox box = random_box(90, 12, 7, true);
  const std::vector<std::int16_t> face = face_level(box, DisplayForeground::auto_);
  const int r = 15;  // max(15, trunc(0.7 x 12))
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 90; ++x) {
      // Rebuilds each pixel's window from nothing. It is cut off at the ends of the row, so at x =
      // 0 it covers columns 0 to 15, and pixels outside the region are left out rather than
      // counted as 0.
      std::vector<int> window;
      for (int xx = std::max(0, x - r); xx <= std::min(89, x + r); ++xx) {
        if (box.inside[y * 90 + xx]) window.push_back(box.grey[y * 90 + xx]);
      }
      std::sort(window.begin(), window.end());
      // With an even number of pixels the upper of the two middle values counts: of four sorted
      // values, the third.
      const int want = window.empty() ? 128 : window[window.size() / 2];
      ASSERT_EQ(face[y * 90 + x], want) << x << "," << y;
    }
  }
  // A row without region pixels keeps 128.
  DisplayBox empty = box;
  // Clears the region from row 0 only, whose 90 pixels come first in the row-by-row layout; index
  // 45 below lies in that row.
  std::fill(empty.inside.begin(), empty.inside.begin() + 90, 0);
  EXPECT_EQ(face_level(empty, DisplayForeground::auto_)[45], 128);
}

TEST(SevenSegmentFace, SplitTiesGoLowAndOneLevelHasNone) {
  // Ties go to the lowest k; one level has no split.
  std::array<std::uint64_t, 256> two{};
  two[10] = 5;
  two[20] = 5;
  // Every k from 10 to 19 parts the two levels equally well, since k itself belongs to the lower
  // side. The lowest of these ten is expected.
  EXPECT_EQ(split_levels(two)->k, 10);
  std::array<std::uint64_t, 256> one{};
  one[40] = 9;
  EXPECT_FALSE(split_levels(one));
}

// --- settings and the node -------------------------------------------------------------------

TEST(SevenSegmentParams, DefaultsAndRefusals) {
  // Reading the settings does not look into `region`, so any value passes here; `configure` is
  // what resolves it. A whole number is accepted for the fractional `skew`.
  Result<Params> p = Params::deserialize(params("region = 'anything'\nskew = 8"));
  ASSERT_TRUE(p.ok()) << p.error().root();
  EXPECT_EQ(p.value().foreground, DisplayForeground::auto_);
  EXPECT_EQ(p.value().digits, 0);
  EXPECT_EQ(p.value().skew, 8.0);
  EXPECT_TRUE(p.value().decimal_point && p.value().minus);
  EXPECT_EQ(p.value().unit, DisplayUnit::none);
  EXPECT_EQ(p.value().certainty, 0.4);
  // Both values are beyond what `configure` allows. Types and names are checked while reading,
  // ranges only afterwards.
  EXPECT_TRUE(Params::deserialize(params("region = 1\ncertainty = 0.95\ndigits = 40")).ok());
  for (const char* black : {"foreground = {black = {}}", "foreground = {black = []}"}) {
    Result<Params> b = Params::deserialize(params(std::string("region = 1\n") + black));
    ASSERT_TRUE(b.ok()) << black;
    EXPECT_EQ(b.value().foreground, DisplayForeground::black);
  }
  const std::string all =
      "one of `region`, `foreground`, `digits`, `skew`, `decimal_point`, `minus`, `unit`, "
      "`certainty`";
  const std::string stray = "unknown field `decimal_points`, expected " + all;
  // Each entry holds the settings, the root message and the field it concerns. A fraction is
  // refused for the whole number `digits`, even 4.0, although the reverse is accepted for `skew`.
  const SettingRefusal cases[] = {
      {"", "missing field `region`", ""},
      {"region = 1\ndigits = 4.0", "invalid type: floating point `4.0`, expected i64", "digits"},
      {"region = 1\nforeground = 'Black'",
       "unknown variant `Black`, expected one of `auto`, `white`, `black`", "foreground"},
      {"region = 1\nforeground = {}", "wanted exactly 1 element, found 0 elements", "foreground"},
      {"region = 1\nunit = 'inch'", "unknown variant `inch`, expected one of `none`, `mm`, `in`",
       "unit"},
      {"region = 1\ndecimal_points = true", stray, ""},
  };
  for (const SettingRefusal& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const Result<Params> read = Params::deserialize(params(c.text));
    ASSERT_FALSE(read.ok());
    // A refusal inside a field adds a second line naming it, such as "in `digits`". Missing and
    // unknown fields belong to the whole table and have no such line.
    const std::string under = c.path.empty() ? "" : "\nin `" + std::string(c.path) + "`";
    EXPECT_EQ(read.error().root(), std::string(c.message) + under);
    EXPECT_NE(read.error().message().find("parsing seven_segment params"), std::string::npos);
  }
}

// The brace is left open so that a test can add keys to the region before closing it.
const std::string kRect = "region = {kind = 'rect', center = [40, 30], size = [60, 40]";

TEST(SevenSegmentNode, ConfigureRefusals) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Certainty is checked before skew, as the case with both out of range shows. The last case sets
  // certainty, skew and digits exactly at their limits, so only `replicate` is left to be refused.
  const Case cases[] = {
      {kRect + "}\ncertainty = 0.95", "certainty is from 0 to 0.9, and 0.95 is not"},
      {kRect + "}\ncertainty = nan", "certainty is from 0 to 0.9, and NaN is not"},
      {kRect + "}\nskew = 20.5", "skew is a lean from -20° to 20°, and 20.5° is not"},
      {kRect + "}\nskew = -inf", "skew is a lean from -20° to 20°, and -inf° is not"},
      {kRect + "}\ndigits = 17",
       "digits is how many the display shows, from 1 to 16, or 0 for any; 17 is neither"},
      {kRect + "}\ndigits = -1",
       "digits is how many the display shows, from 1 to 16, or 0 for any; -1 is neither"},
      {kRect + "}\ncertainty = 2\nskew = 30", "certainty is from 0 to 0.9, and 2 is not"},
      {kRect + ", replicate = 'r.list'}\ncertainty = 0.9\nskew = -20\ndigits = 16",
       "`region.replicate` is not available to seven_segment: one display per node."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SevenSegmentNode node;
    // A good configuration comes first, so that the refused one has something it could wrongly
    // replace.
    ASSERT_TRUE(node.configure(params(kRect + "}\ndigits = 3")).ok());
    const Result<NodePorts> ports = node.configure(params(c.text));
    ASSERT_FALSE(ports.ok());
    EXPECT_EQ(ports.error().root(), c.message);
    EXPECT_EQ(node.state()->params.digits, 3);  // the earlier configuration stays
  }
  SevenSegmentNode node;
  const Result<NodePorts> bad_region = node.configure(params("region = 'nowhere'"));
  ASSERT_FALSE(bad_region.ok());
  EXPECT_NE(bad_region.error().message().find("parameter `region`"), std::string::npos)
      << bad_region.error().message();
  const Result<NodePorts> unparsed = node.configure(params("digits = 2"));
  ASSERT_FALSE(unparsed.ok());
  EXPECT_NE(unparsed.error().message().find("parsing seven_segment params"), std::string::npos);
  // Neither attempt on this node succeeded, so it holds no state at all.
  EXPECT_FALSE(node.state());
}

TEST(SevenSegmentNode, PortsFollowTheRegion) {
  const auto names = [](const std::vector<PortDecl>& ports) {
    std::vector<std::string> out;
    for (const PortDecl& p : ports) out.push_back(p.name);
    return out;
  };
  SevenSegmentNode node;
  // `image` wires an input and is not one of the fields of `Params`, yet `configure` accepts it
  // next to them.
  Result<NodePorts> plain = node.configure(params(kRect + "}\nimage = 'cam.image'"));
  ASSERT_TRUE(plain.ok()) << plain.error().message();
  EXPECT_EQ(names(plain.value().inputs), std::vector<std::string>{"image"});
  EXPECT_EQ(names(plain.value().outputs),
            (std::vector<std::string>{"text", "value", "length", "digits_read", "margin",
                                      "unread_at", "cells"}));
  // Naming a fixture in the region adds a second input after `image`.
  Result<NodePorts> placed = node.configure(params(kRect + ", relative_to = 'f.fixture'}"));
  ASSERT_TRUE(placed.ok());
  EXPECT_EQ(names(placed.value().inputs),
            (std::vector<std::string>{"image", "region.relative_to"}));
}

struct Answer {
  AnswerReader reader;
  bool present(std::string_view port) const { return !reader.out(port).is_absent(); }
};

// Draws and measures like `read_drawn`, but sends the picture through the node, with the region
// written out as settings text. The settings passed in follow the region's line, so they may hold
// several top-level keys.
Answer run_on(std::string_view text, const std::string& settings) {
  Style s;
  Canvas probe(2000, 10, 0);
  const int width = draw_text(probe, text, kSide, 0, s) + kSide;
  Canvas c(width, s.h + 24, 30);
  draw_text(c, text, kSide, 12, s);
  SevenSegmentNode node;
  const std::string region = "region = {kind = 'rect', center = [" + std::to_string(width / 2.0) +
                             ", " + std::to_string(c.height / 2.0) + "], size = [" +
                             std::to_string(width) + ", " + std::to_string(c.height) + "]}\n";
  // A fatal assertion cannot be used in a function that returns a value. A failed run is reported
  // and leaves an empty answer behind.
  EXPECT_TRUE(node.configure(params(region + settings)).ok());
  Image image;
  image.frame = c.frame();
  NodeInputs inputs;
  inputs.values.push_back({"image", Value(image)});
  Result<NodeAnswer> answer = node.run(inputs);
  EXPECT_TRUE(answer.ok());
  return Answer{AnswerReader{answer.value_or(NodeAnswer{})}};
}

TEST(SevenSegmentNode, OutcomeTable) {
  const Answer inch = run_on("-3.5", "unit = 'in'");
  EXPECT_EQ(std::get<std::string>(inch.reader.out("text").variant()), "-3.5");
  EXPECT_EQ(inch.reader.number("value"), -3.5);
  // 3.5 inches are 88.9 mm; the sign carries over to the length.
  EXPECT_NEAR(inch.reader.number("length"), -88.9, 1e-12);
  EXPECT_EQ(std::get<Scalar>(inch.reader.out("length").variant()).dim, Dimension{.length = 1});
  // The minus and the point are not counted among the digits.
  EXPECT_EQ(inch.reader.number("digits_read"), 2);
  EXPECT_EQ(inch.reader.number("margin"), 1);
  EXPECT_EQ(inch.reader.detail("unread_at"), "every digit was read");

  const Answer none = run_on("-3.5", "");
  EXPECT_EQ(none.reader.detail("length"), "`unit` is none, so the reading is not a length");
  // Without a unit, `unread_at` gives the unit as its reason too, not that every digit was read.
  EXPECT_EQ(none.reader.detail("unread_at"), "`unit` is none, so the reading is not a length");
  EXPECT_TRUE(none.present("value"));

  const Answer count = run_on("12.5", "digits = 4\nunit = 'mm'");
  // A wrong count withholds the reading and its count, but margin and cells stay present, so the
  // user can see what was found.
  for (const char* port : {"text", "value", "length", "digits_read", "unread_at"}) {
    EXPECT_EQ(count.reader.detail(port), "3 digits were read and the display shows 4") << port;
  }
  EXPECT_TRUE(count.present("margin") && count.present("cells"));

  // Only a minus among the tokens (drawn alone, a minus is its own band and reads as a digit
  // cell, so the reading is made up).
  DisplayReading only_minus;
  only_minus.kind = ReadingKind::read;
  only_minus.tokens = {{TokenKind::minus, 0}};
  const Region placed = box_region(0, 0, 10, 10);
  only_minus.outlines = placed;
  const AnswerReader minus{reading_answer(only_minus, placed, {})};
  EXPECT_EQ(minus.detail("text"), "no digit was read");
  EXPECT_EQ(minus.number("margin"), 1);
  EXPECT_EQ(value_get<Region>(minus.out("cells").variant()), placed);

  const Answer point = run_on("12.", "unit = 'mm'");
  // A point at the end is allowed and adds nothing to the value; in mm the length is the same
  // number.
  EXPECT_EQ(point.reader.number("value"), 12);
  EXPECT_EQ(point.reader.number("length"), 12);

  const Answer unread = run_on("1-2", "");
  EXPECT_EQ(unread.reader.number("unread_at"), 2);
  EXPECT_EQ(unread.reader.detail("text"),
            "digit 2 from the left is not a digit, a point or a minus that can be read");
  EXPECT_EQ(value_get<Region>(unread.reader.out("cells").variant()).shapes.size(), 3U);
}

TEST(SevenSegmentNode, OffThePictureAndNoDisplay) {
  SevenSegmentNode node;
  ASSERT_TRUE(node.configure(params("region = {kind = 'rect', center = [500, 500], size = [10, "
                                    "10], relative_to = 'f.fixture'}"))
                  .ok());
  Image image;
  image.frame = Canvas(40, 30, 80).frame();
  NodeInputs inputs;
  inputs.values.push_back({"image", Value(image)});
  // The region names a fixture but none is among the inputs, so it is used where it was drawn, far
  // off the 40 by 30 picture.
  const AnswerReader off{node.run(inputs).value_or(NodeAnswer{})};
  ASSERT_EQ(off.answer.size(), 7U);
  for (const NamedValue& v : off.answer) {
    EXPECT_EQ(off.detail(v.name), "the region is off the picture, so nothing was read") << v.name;
  }
  // Placed on a fixture, the region comes onto the uniform picture: no display, and the placed
  // region stands for the cells.
  inputs.values.push_back({"region.relative_to", Value(Fixture{-480, -485, 0, false, {}})});
  // The fixture moves the centre from (500, 500) to (20, 15), the middle of the picture.
  const AnswerReader blank{node.run(inputs).value_or(NodeAnswer{})};
  EXPECT_EQ(blank.detail("text"),
            "the region holds no display: one grey level, or digits too faint or too small to "
            "tell from the face");
  const auto& cells = value_get<Region>(blank.out("cells").variant());
  EXPECT_NEAR(cells.pose.m[0][2], -480, 1e-9);
  // A node that was never configured refuses to run.
  EXPECT_FALSE(SevenSegmentNode().run(NodeInputs{}).ok());
}

TEST(SevenSegmentNode, RegisteredWithItsManifest) {
  const std::string manifest = builtin_manifest_text("seven_segment");
  EXPECT_NE(manifest.find("a_certainty_that_accepts_a_guess"), std::string::npos);
  // Starts as false, so a type absent from the list fails the test just like one that is listed
  // but not built.
  bool built = false;
  for (const BuiltinType& t : builtin_types()) {
    if (t.type_id == "seven_segment") built = t.built;
  }
  EXPECT_TRUE(built);
}

}  // namespace
}  // namespace velmor::nodes::seven_segment
