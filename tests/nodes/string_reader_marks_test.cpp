// Resampling a region and cutting its print into marks, on pictures drawn from a font's glyphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "geometry/region_geometry.hpp"
#include "nodes/string_reader/region_grid.hpp"
#include "string_reader_pictures.hpp"

namespace velmor::nodes::string_reader {
namespace {

// H, O and L fill the 5 by 7 cell, while the dash is a solid 5 by 1 bar on row 3. At scale 3 a
// full glyph therefore measures 15 by 21 pixels, a size several tests count on.
constexpr std::string_view kFont = R"(font_version = 1
name = "marks"
[[glyph]]
char = "H"
rows = ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"]
[[glyph]]
char = "O"
rows = [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."]
[[glyph]]
char = "L"
rows = ["#....", "#....", "#....", "#....", "#....", "#....", "#####"]
[[glyph]]
char = "-"
rows = [".....", ".....", ".....", "#####", ".....", ".....", "....."]
)";

// Compiled once, at the first call, and kept for the whole run. A mark's scores are indexed by
// glyph position, so the order of the blocks in kFont fixes the indices used throughout.
const Font& font() {
  static const Font f = compile_font(kFont, "marks.toml").value();
  return f;
}

// These greys are 190 levels apart, with the midpoint at 125 and a quarter of the span at 47.5.
// The 150 of the bridge cells and the 125 of the ink mask further down depend on both values.
constexpr std::uint8_t kPaper = 220;
constexpr std::uint8_t kInk = 30;

// A character the font lacks falls through to index 0, the H, so callers must ask only for
// characters of kFont.
std::size_t glyph_of(char32_t c) {
  for (std::size_t g = 0; g < font().glyphs.size(); ++g) {
    if (font().glyphs[g].character == c) {
      return g;
    }
  }
  return 0;
}

// A grey picture of paper with text drawn from the font's cells at `scale` from (x, y); each
// character advances by 6 cells (5 with `touching`).
cv::Mat draw(int width, int height, const std::u32string& text, int scale, int x, int y,
             bool touching = false) {
  cv::Mat picture(height, width, CV_8UC1, cv::Scalar(kPaper));
  int left = x;
  for (const char32_t c : text) {
    const std::size_t g = glyph_of(c);
    const Glyph& glyph = font().glyphs[g];
    // The loop covers the cropped ink box, so ink_top is added back to place the rows. Columns get
    // no such offset: ink starts at `left`, which fits these glyphs because all four reach column
    // 0 of their cell.
    for (std::size_t r = 0; r < glyph.ink_height; ++r) {
      for (std::size_t col = 0; col < glyph.ink_width; ++col) {
        if (glyph.ink[r * glyph.ink_width + col] > 0.5) {
          cv::rectangle(picture,
                        cv::Rect(left + static_cast<int>(col) * scale,
                                 y + static_cast<int>(r + glyph.ink_top) * scale, scale, scale),
                        cv::Scalar(kInk), cv::FILLED);
        }
      }
    }
    // Five cells of advance put a glyph's last column right beside the next one's first, so two
    // O's join. Six leave a gap of paper `scale` pixels wide.
    left += (touching ? 5 : 6) * scale;
  }
  return picture;
}

SampledRegion sampled(const cv::Mat& picture, const Region& region) {
  SampleOutcome outcome = sample_region(frame_of(picture), region, 20);
  // EXPECT records the failure and carries on; std::get then throws on the wrong alternative, so
  // no caller works with a region that was not sampled.
  EXPECT_TRUE(std::holds_alternative<SampledRegion>(outcome));
  return std::get<SampledRegion>(std::move(outcome));
}

// The threshold and the quarter must come from the same sampling as the grid, since both derive
// from the greys of that region.
std::vector<Mark> marks_of(const cv::Mat& picture, const Region& region,
                           Polarity polarity = Polarity::dark, const Font& f = font()) {
  const SampledRegion s = sampled(picture, region);
  return segment_marks(s.grid, s.threshold, s.quarter, polarity, f);
}

std::vector<Mark> marks_of(const cv::Mat& picture) {
  return marks_of(picture, whole_picture(picture));
}

// The indices are looked up in font(), so this suits only marks scored against that font, not
// those cut with the bars-only font further down.
std::u32string best_text(const std::vector<Mark>& marks) {
  std::u32string text;
  for (const Mark& mark : marks) {
    text.push_back(font().glyphs[best_glyph(mark)].character);
  }
  return text;
}

TEST(StringMarks, DrawnGlyphsScoreExactly100) {
  // At a whole-number scale each font cell becomes a flat 3 by 3 block, so shrinking a mark's box
  // to 5 by 7 gives back the glyph itself and the score is 100 up to rounding.
  const cv::Mat picture = draw(80, 40, U"HOL-", 3, 4, 6);
  const std::vector<Mark> marks = marks_of(picture);
  ASSERT_EQ(best_text(marks), U"HOL-");
  for (std::size_t k = 0; k < marks.size(); ++k) {
    EXPECT_NEAR(marks[k].scores[best_glyph(marks[k])], 100, 1e-9);
    // The bar's box holds no paper, so it has no contrast to measure.
    EXPECT_DOUBLE_EQ(marks[k].contrast, k < 3 ? kPaper - kInk : 0);
    EXPECT_FALSE(marks[k].touches_edge);
  }
  // The O is the second character: left is 4 + 6 * 3 = 22 and right 22 + 15 - 1 = 36; top is 6 and
  // bottom 6 + 21 - 1 = 26. Right and bottom are thus inclusive.
  EXPECT_EQ(std::tie(marks[1].left, marks[1].top, marks[1].right, marks[1].bottom),
            std::make_tuple(22, 6, 36, 26));
  EXPECT_EQ(marks[3].top, 6 + 3 * 3);  // the bar, solid, scores by its proportions
  // Light print finds none of it: the paper is one component touching the edge.
  const std::vector<Mark> light = marks_of(picture, whole_picture(picture), Polarity::light);
  // The O's counter is no second component: its corner pixel (25, 9) meets the outside paper at
  // (24, 8) diagonally, and components join across corners.
  ASSERT_EQ(light.size(), 1U);
  EXPECT_TRUE(light[0].touches_edge);
}

TEST(StringMarks, BlurAndNoiseStillRead) {
  cv::Mat picture = draw(100, 50, U"HOL", 4, 6, 8);
  cv::GaussianBlur(picture, picture, cv::Size(5, 5), 1.0);
  // The seed fixes the generator's sequence, but how the distribution maps it is left to the
  // standard library, so the greys can differ between platforms. The blurred greys lie in 30..220
  // and the noisy ones in 15..235, so the cast below clips nothing.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> noise(-15, 15);
  for (int y = 0; y < picture.rows; ++y) {
    for (int x = 0; x < picture.cols; ++x) {
      picture.at<std::uint8_t>(y, x) =
          cv::saturate_cast<std::uint8_t>(picture.at<std::uint8_t>(y, x) + noise(random));
    }
  }
  const std::vector<Mark> marks = marks_of(picture);
  ASSERT_EQ(best_text(marks), U"HOL");
  for (const Mark& mark : marks) {
    EXPECT_GT(mark.scores[best_glyph(mark)], 80);
  }
}

// Rotates about the origin first and then shifts by (tx, ty). Because y points down in a picture,
// positive degrees turn clockwise as seen.
Transform turned(double degrees, double tx, double ty) {
  const double a = degrees * std::numbers::pi / 180;
  Transform t;
  t.m = {{{std::cos(a), -std::sin(a), tx}, {std::sin(a), std::cos(a), ty}, {0, 0, 1}}};
  return t;
}

TEST(StringMarks, TurnedRegionReadsSquareOn) {
  // The text is drawn in the region's frame, then carried into the picture by a 30 degree pose.
  const cv::Mat flat = draw(90, 40, U"HOL", 4, 5, 6);
  // This pose carries the 90 by 40 region to about x 40..138 and y 10..90, inside the 140 by 120
  // picture, so no print is lost at the border.
  const Transform pose = turned(30, 60, 10);
  cv::Mat picture(120, 140, CV_8UC1, cv::Scalar(kPaper));
  // Looking each picture pixel up through the inverse leaves no holes, which carrying the flat
  // pixels forward would do after a turn. Adding 0.5 takes the pixel's centre, and floor turns the
  // resulting point into an index.
  const Transform back = transform_inverse(pose).value();
  for (int y = 0; y < picture.rows; ++y) {
    for (int x = 0; x < picture.cols; ++x) {
      const Point p = transform_apply(back, Point{x + 0.5, y + 0.5});
      const int fx = static_cast<int>(std::floor(p.x));
      const int fy = static_cast<int>(std::floor(p.y));
      if (fx >= 0 && fy >= 0 && fx < flat.cols && fy < flat.rows) {
        picture.at<std::uint8_t>(y, x) = flat.at<std::uint8_t>(fy, fx);
      }
    }
  }
  // The shape is given in the flat picture's own frame, centred at (45, 20); the pose alone places
  // it. Nearest-pixel lookup has roughened the glyph edges, so the scores are held to 85 and not
  // to 100.
  Region region = region_from_shape(Rect{{45, 20}, 90, 40, 0});
  region.pose = pose;
  const std::vector<Mark> marks = marks_of(picture, region);
  ASSERT_EQ(best_text(marks), U"HOL");
  for (const Mark& mark : marks) {
    EXPECT_GT(mark.scores[best_glyph(mark)], 85);
  }
}

// A picture with an H for contrast and hand-set cells.
cv::Mat with_cells(const std::vector<std::tuple<int, int, std::uint8_t>>& cells) {
  // The H covers columns 2..16 and rows 2..22, clear of the cells set from column 40 on. It also
  // supplies ink to measure the grey span from when the cells are few. Tuples hold x first, while
  // at() takes the row first.
  cv::Mat picture = draw(60, 40, U"H", 3, 2, 2);
  for (const auto& [x, y, grey] : cells) {
    picture.at<std::uint8_t>(y, x) = grey;
  }
  return picture;
}

TEST(StringMarks, SpecksAndBridges) {
  struct Case {
    const char* what;
    std::vector<std::tuple<int, int, std::uint8_t>> cells;
    std::size_t marks;  // the H included
  };
  // Grey 150 is on the paper side of the 125 midpoint but within a quarter span, 47.5, of it. It
  // can therefore link the strokes in columns 40 and 42 into one mark, whereas plain paper in
  // column 41 leaves them as two.
  const std::vector<Case> cases = {
      {"a 2-cell speck is dropped", {{40, 10, kInk}, {41, 10, kInk}}, 1},
      {"a 3-cell speck is a mark", {{40, 10, kInk}, {41, 10, kInk}, {41, 11, kInk}}, 2},
      {"strokes joined by a near-ink cell are one mark",
       {{40, 10, kInk},
        {40, 11, kInk},
        {40, 12, kInk},
        {41, 11, 150},
        {42, 10, kInk},
        {42, 11, kInk},
        {42, 12, kInk}},
       2},
      {"strokes one paper cell apart are two marks",
       {{40, 10, kInk},
        {40, 11, kInk},
        {40, 12, kInk},
        {42, 10, kInk},
        {42, 11, kInk},
        {42, 12, kInk}},
       3},
      {"a bridge joins no speck of its own",
       {{40, 10, kInk}, {40, 11, kInk}, {40, 12, kInk}, {41, 11, 150}, {41, 12, 150}},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Mark> marks = marks_of(with_cells(c.cells));
    EXPECT_EQ(marks.size(), c.marks);
    // The number of cells identifies the case. Seven is the joined pair, whose box runs across the
    // bridge column; five is the stroke with a loose bridge, whose box must stay in column 40. A
    // new case with two marks and five or seven cells would meet these checks as well.
    if (marks.size() == 2 && c.cells.size() == 7) {
      EXPECT_EQ(std::tie(marks[1].left, marks[1].right), std::make_tuple(40, 42));
    }
    if (marks.size() == 2 && c.cells.size() == 5) {
      EXPECT_EQ(std::tie(marks[1].left, marks[1].right), std::make_tuple(40, 40));
    }
  }
}

TEST(StringMarks, SpeckInACounterIsDropped) {
  cv::Mat picture = draw(60, 50, U"O", 5, 4, 4);
  // The O spans columns 4..28 and rows 4..38; its counter is columns 9..23, rows 9..33.
  for (const auto& [x, y] : {std::pair{15, 20}, {16, 20}, {16, 21}}) {
    picture.at<std::uint8_t>(y, x) = kInk;
  }
  for (const auto& [x, y] : {std::pair{40, 4}, {41, 4}, {41, 5}}) {
    picture.at<std::uint8_t>(y, x) = kInk;  // beside the O, on its top row
  }
  const std::vector<Mark> marks = marks_of(picture);
  ASSERT_EQ(marks.size(), 2U);
  EXPECT_EQ(marks[0].left, 4);
  EXPECT_EQ(marks[1].left, 40);
}

TEST(StringMarks, WideComponentsSplitOrStay) {
  {
    // The joined pair covers columns 6..35, so it is 30 by 21, two glyph widths for its height,
    // and has to come apart into two O's.
    const std::vector<Mark> marks = marks_of(draw(60, 40, U"OO", 3, 6, 6, true));
    EXPECT_EQ(best_text(marks), U"OO");
    for (const Mark& mark : marks) {
      EXPECT_GT(mark.scores[glyph_of(U'O')], 80);
      EXPECT_FALSE(mark.touches_edge);
    }
  }
  {
    cv::Mat blob(40, 80, CV_8UC1, cv::Scalar(kPaper));
    // At 60 by 21 this is four glyph widths for its height, but it holds no paper, so width alone
    // must not cause a split.
    cv::rectangle(blob, cv::Rect(6, 6, 60, 21), cv::Scalar(kInk), cv::FILLED);
    const std::vector<Mark> marks = marks_of(blob);
    ASSERT_EQ(marks.size(), 1U);
    EXPECT_EQ(marks[0].right - marks[0].left + 1, 60);
  }
  {
    // The same pair running into the region's edge is never split.
    const cv::Mat picture = draw(60, 40, U"OO", 3, 6, 6, true);
    // The region covers columns 10..49 while the pair starts at column 6, so the left edge cuts
    // through the first O.
    const Region region = region_from_shape(Rect{{30, 20}, 40, 40, 0});
    const std::vector<Mark> marks = marks_of(picture, region);
    ASSERT_EQ(marks.size(), 1U);
    EXPECT_TRUE(marks[0].touches_edge);
  }
  {
    // A font of bars alone splits nothing.
    Font bars = font();
    // The font is copied before its glyphs are replaced, so the shared one stays intact for other
    // tests. The one glyph left is solid.
    bars.glyphs = {font().glyphs[glyph_of(U'-')]};
    const cv::Mat picture = draw(60, 40, U"OO", 3, 6, 6, true);
    EXPECT_EQ(marks_of(picture, whole_picture(picture), Polarity::dark, bars).size(), 1U);
  }
}

TEST(StringMarks, RegionEnds) {
  const cv::Mat picture = draw(40, 30, U"H", 2, 4, 4);
  auto end_of = [&](const cv::Mat& pic, const Region& region, double min_contrast) {
    SampleOutcome outcome = sample_region(frame_of(pic), region, min_contrast);
    EXPECT_TRUE(std::holds_alternative<RegionEnd>(outcome));
    return std::get<RegionEnd>(std::move(outcome));
  };
  // With its first shape subtracted the region is empty and no grid comes back. The region after
  // it lies outside the picture and does return its 20 by 10 grid, although no pixel falls in it.
  Region subtracted = whole_picture(picture);
  subtracted.shapes[0].first = ShapeOp::Subtract;
  RegionEnd end = end_of(picture, subtracted, 20);
  EXPECT_EQ(end.status, ReadStatus::not_found);
  EXPECT_EQ(end.reason, "the region held no pixels of this frame");
  EXPECT_FALSE(end.grid);

  end = end_of(picture, region_from_shape(Rect{{500, 500}, 20, 10, 0}), 20);
  EXPECT_EQ(end.status, ReadStatus::not_found);
  EXPECT_EQ(end.reason, "the region held no pixels of this frame");
  ASSERT_TRUE(end.grid);
  EXPECT_EQ(end.grid->width, 20U);
  EXPECT_EQ(end.grid->height, 10U);

  cv::Mat blank(30, 40, CV_8UC1, cv::Scalar(100));
  blank.at<std::uint8_t>(5, 5) = 112;
  end = end_of(blank, whole_picture(blank), 20);
  EXPECT_EQ(end.status, ReadStatus::low_contrast);
  EXPECT_EQ(end.reason,
            "the region spans 12 grey levels and `read.min_contrast` is 20, so there is no print "
            "to tell from the paper");
  ASSERT_TRUE(end.grid);
  // A colour picture reads as whole grey levels, the quotient truncated: (10, 200, 30) is 123.
  std::vector<std::uint8_t> rgb(4 * 4 * 3, 255);
  // This pixel reads as 123 and the other fifteen are white, so the span is 255 - 123 = 132, under
  // the limit of 200 passed below.
  rgb[0] = 10;
  rgb[1] = 200;
  rgb[2] = 30;
  const Frame colour = Frame::create(4, 4, FrameFormat::Rgb8, rgb).value();
  end = std::get<RegionEnd>(sample_region(colour, region_from_shape(Rect{{2, 2}, 4, 4, 0}), 200));
  EXPECT_EQ(end.reason,
            "the region spans 132 grey levels and `read.min_contrast` is 200, so there is no "
            "print to tell from the paper");

  // A span equal to the limit is accepted. Greys 100 and 112 give the threshold 100 + 12 / 2 = 106
  // and the quarter 12 / 4 = 3.
  const SampleOutcome equal = sample_region(frame_of(blank), whole_picture(blank), 12);
  ASSERT_TRUE(std::holds_alternative<SampledRegion>(equal));
  EXPECT_DOUBLE_EQ(std::get<SampledRegion>(equal).threshold, 106);
  EXPECT_DOUBLE_EQ(std::get<SampledRegion>(equal).quarter, 3);
}

TEST(StringMarks, HugeRegionStoresOnlyWhatCanLandInThePicture) {
  const cv::Mat picture = draw(80, 40, U"HOL", 3, 4, 6);
  const Region huge = region_from_shape(Rect{{40, 20}, 4e9, 2e9, 0});
  const SampledRegion s = sampled(picture, huge);
  EXPECT_EQ(s.grid.width, 4000000000U);
  // The bound is the 80 by 40 picture with two cells of margin on each side. Storing the full grid
  // would take 8e18 cells.
  EXPECT_LE(s.grid.cells.size(), 84U * 44U);
  const std::vector<Mark> far =
      segment_marks(s.grid, s.threshold, s.quarter, Polarity::dark, font());
  const std::vector<Mark> near = marks_of(picture);
  ASSERT_EQ(far.size(), near.size());
  for (std::size_t k = 0; k < far.size(); ++k) {
    // Marks are counted from the grid's corner, so adding the origin gives picture coordinates.
    // The origin here is 40 - 2e9 = -1999999960, which puts the left of the H at 1999999964 in the
    // grid and at 4 in the picture.
    EXPECT_EQ(far[k].left + static_cast<std::int64_t>(s.grid.origin_x), near[k].left);
    EXPECT_EQ(far[k].top + static_cast<std::int64_t>(s.grid.origin_y), near[k].top);
    EXPECT_EQ(far[k].scores, near[k].scores);
    EXPECT_TRUE(far[k].touches_edge == near[k].touches_edge);
  }
}

TEST(StringMarksOracle, ComponentsEqualConnectedComponents) {
  std::mt19937 random(11);
  cv::Mat picture(60, 90, CV_8UC1, cv::Scalar(255));
  std::uniform_int_distribution<int> x(0, 89);
  std::uniform_int_distribution<int> y(0, 59);
  std::uniform_int_distribution<int> side(1, 4);
  // With pure black on white there are no near-ink greys, so no bridges arise and the result must
  // equal plain 8-connected labelling. Rectangles that run past the border are clipped by OpenCV.
  for (int k = 0; k < 120; ++k) {
    cv::rectangle(picture, cv::Rect(x(random), y(random), side(random), side(random)),
                  cv::Scalar(0), cv::FILLED);
  }
  const SampledRegion s = sampled(picture, whole_picture(picture));
  std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::size_t>> ours;
  for (const Component& c : ink_components(s.grid, s.threshold, s.quarter, Polarity::dark)) {
    ours.emplace_back(c.left, c.top, c.right, c.bottom, c.cells);
  }
  cv::Mat labels;
  cv::Mat stats;
  cv::Mat centroids;
  const cv::Mat ink = picture < 128;
  const int n = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8);
  std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::size_t>> cv_;
  // Label 0 is the background. Areas under 3 are skipped because ink_components drops such specks,
  // and the -1 makes the edges inclusive: left 10 with width 4 ends at 13.
  for (int l = 1; l < n; ++l) {
    const int area = stats.at<int>(l, cv::CC_STAT_AREA);
    if (area < 3) {
      continue;
    }
    const int left = stats.at<int>(l, cv::CC_STAT_LEFT);
    const int top = stats.at<int>(l, cv::CC_STAT_TOP);
    cv_.emplace_back(left, top, left + stats.at<int>(l, cv::CC_STAT_WIDTH) - 1,
                     top + stats.at<int>(l, cv::CC_STAT_HEIGHT) - 1, area);
  }
  // The two sides may list components in different orders, so both are sorted. The count check
  // keeps two nearly empty lists from passing as agreement.
  std::sort(ours.begin(), ours.end());
  std::sort(cv_.begin(), cv_.end());
  EXPECT_GT(ours.size(), 20U);
  EXPECT_EQ(ours, cv_);
}

TEST(StringMarksOracle, ScoresEqualNormedTemplateMatch) {
  // An O and an H at scale 3 with inner cells flipped, so the box keeps its size while its ink
  // differs from the glyph's.
  cv::Mat picture = draw(60, 40, U"OH", 3, 3, 4);
  std::mt19937 random(5);
  std::bernoulli_distribution flip(0.15);
  // The O's box is columns 3..17 and rows 4..24. Flipping only columns 6..14 and rows 7..21 spares
  // one font cell along each side, so the box holds; the H starts at column 21 and is not reached.
  for (int yy = 4 + 3; yy < 4 + 18; ++yy) {
    for (int xx = 3 + 3; xx < 3 + 12; ++xx) {
      if (flip(random)) {
        std::uint8_t& cell = picture.at<std::uint8_t>(yy, xx);
        cell = cell == kInk ? kPaper : kInk;
      }
    }
  }
  const std::vector<Mark> marks = marks_of(picture);
  ASSERT_GE(marks.size(), 2U);
  const cv::Mat ink = picture < 125;
  for (const Mark& mark : marks) {
    if (mark.right - mark.left + 1 != 15 || mark.bottom - mark.top + 1 != 21) {
      continue;  // the flips' own specks
    }
    cv::Mat box;
    ink(cv::Rect(static_cast<int>(mark.left), static_cast<int>(mark.top), 15, 21))
        .convertTo(box, CV_32F, 1.0 / 255);
    cv::Mat resampled;
    // Shrinking by exactly 3 makes INTER_AREA the mean of each 3 by 3 block: two flipped pixels in
    // a paper block give 2/9. The 5 by 7 result then lines up with the template cell for cell.
    cv::resize(box, resampled, cv::Size(5, 7), 0, 0, cv::INTER_AREA);
    for (std::size_t g = 0; g < font().glyphs.size(); ++g) {
      const Glyph& glyph = font().glyphs[g];
      // A solid glyph has no variation for a normed correlation to work on, and the dash is scored
      // by its proportions instead. The fixed 5 by 7 template also needs the full height.
      if (glyph.solid || glyph.ink_height != 7) {
        continue;
      }
      cv::Mat templ(7, 5, CV_32F);
      for (int k = 0; k < 35; ++k) {
        templ.at<float>(k / 5, k % 5) = static_cast<float>(glyph.ink[static_cast<std::size_t>(k)]);
      }
      cv::Mat result;
      // Image and template have equal size, so the result is a single value. A negative
      // correlation counts as score 0, hence the max, and the tolerance of 0.01 points allows for
      // float arithmetic.
      cv::matchTemplate(resampled, templ, result, cv::TM_CCOEFF_NORMED);
      EXPECT_NEAR(mark.scores[g], std::max(0.0, 100.0 * result.at<float>(0, 0)), 1e-4 * 100);
    }
  }
}

TEST(StringMarksOracle, TurnedGreysEqualRemap) {
  cv::Mat noise(90, 120, CV_8UC1);
  cv::randu(noise, 0, 256);
  cv::Mat picture;
  cv::GaussianBlur(noise, picture, cv::Size(0, 0), 2.0);
  Region region = region_from_shape(Rect{{30, 15}, 60, 30, 0});
  region.pose = turned(30, 50, 20);
  const SampledRegion s = sampled(picture, region);
  cv::Mat map_x(static_cast<int>(s.grid.height), static_cast<int>(s.grid.width), CV_32F);
  cv::Mat map_y = map_x.clone();
  for (std::int64_t j = 0; j < static_cast<std::int64_t>(s.grid.height); ++j) {
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(s.grid.width); ++i) {
      const Point p =
          transform_apply(region.pose, Point{s.grid.origin_x + static_cast<double>(i) + 0.5,
                                             s.grid.origin_y + static_cast<double>(j) + 0.5});
      // The region geometry puts pixel centres at halves, cv::remap at whole numbers, so the
      // centre 10.5 must become 10. Without the shift the reference would be sampled half a pixel
      // off.
      map_x.at<float>(static_cast<int>(j), static_cast<int>(i)) = static_cast<float>(p.x - 0.5);
      map_y.at<float>(static_cast<int>(j), static_cast<int>(i)) = static_cast<float>(p.y - 0.5);
    }
  }
  cv::Mat source;
  picture.convertTo(source, CV_32F);
  cv::Mat remapped;
  cv::remap(source, remapped, map_x, map_y, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  std::size_t checked = 0;
  for (std::int64_t j = 0; j < static_cast<std::int64_t>(s.grid.height); ++j) {
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(s.grid.width); ++i) {
      const GridCell* cell = s.grid.cell(i, j);
      if (cell == nullptr || !cell->inside) {
        continue;
      }
      const float mx = map_x.at<float>(static_cast<int>(j), static_cast<int>(i));
      const float my = map_y.at<float>(static_cast<int>(j), static_cast<int>(i));
      // Stopping at the second to last column and row keeps the neighbours at +1 inside the
      // picture.
      const int x0 = std::clamp(static_cast<int>(std::floor(mx)), 0, picture.cols - 2);
      const int y0 = std::clamp(static_cast<int>(std::floor(my)), 0, picture.rows - 2);
      // The range of the four neighbours bounds the effect of coarse weights: an error of 1/32 in
      // each direction shifts the grey by at most 2/32 of it, so a range of 40 allows 2.5 levels.
      double lo = 255;
      double hi = 0;
      for (const auto& [dx, dy] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
        const double g = picture.at<std::uint8_t>(y0 + dy, x0 + dx);
        lo = std::min(lo, g);
        hi = std::max(hi, g);
      }
      // Weights rounded to 1/32 in each direction.
      EXPECT_NEAR(cell->grey, remapped.at<float>(static_cast<int>(j), static_cast<int>(i)),
                  (hi - lo) / 16 + 1e-3);
      ++checked;
    }
  }
  // The grid has 60 * 30 = 1800 cells, so this makes sure that the skip above did not leave the
  // comparison almost empty.
  EXPECT_GT(checked, 1500U);
}

}  // namespace
}  // namespace velmor::nodes::string_reader
