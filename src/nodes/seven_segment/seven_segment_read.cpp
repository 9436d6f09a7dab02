/*
 * Finds the digits of a display by measuring, without any trained model. read_display cuts the
 * region out as a grey box, subtracts the local level of the display's face, splits lit from unlit
 * with one threshold, and cleans the result. It then straightens the rows that hold digits into a
 * band, cuts that at its empty columns into cells, and judges each cell as a digit, a point or a
 * minus. Sizes are compared with the band's height, so the limits follow the display's scale. A
 * stage that fails ends the reading with its own kind.
 */
#include "nodes/seven_segment/seven_segment_read.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "imaging/morphology.hpp"
#include "nodes/region_pixels.hpp"

namespace velmor::nodes::seven_segment {
namespace {

using Map = std::vector<std::uint8_t>;

// A segment's sample rectangle as fractions of the cell's width and the digit box's height.
struct Segment {
  int bit;
  double x_from, x_to, y_from, y_to;
  // True for the level bars, which are measured column by column; the upright bars are measured
  // row by row. Each is thus counted along its length.
  bool along_columns;
};

constexpr std::array<Segment, 7> kSegments = {{
    {1, 0.3, 0.7, 0.0, 0.2, true},      // a
    {2, 0.72, 1.0, 0.15, 0.4, false},   // b
    {4, 0.72, 1.0, 0.6, 0.85, false},   // c
    {8, 0.3, 0.7, 0.8, 1.0, true},      // d
    {16, 0.0, 0.28, 0.6, 0.85, false},  // e
    {32, 0.0, 0.28, 0.15, 0.4, false},  // f
    {64, 0.3, 0.7, 0.38, 0.62, true},   // g
}};

// The bits are the sum of the lit segments' bits in kSegments: 91 is 1 + 2 + 8 + 16 + 64, so a, b,
// d, e and g, which is a 2. Changing a bit there means changing this table too.
struct Pattern {
  int bits;
  char digit;
};

// An 8 without its middle bar reads 0; a 7 with its upper left bar is still 7; 6 and 9 are read
// with and without their tails.
constexpr std::array<Pattern, 13> kPatterns = {{{63, '0'},
                                                {6, '1'},
                                                {91, '2'},
                                                {79, '3'},
                                                {102, '4'},
                                                {109, '5'},
                                                {125, '6'},
                                                {124, '6'},
                                                {7, '7'},
                                                {39, '7'},
                                                {127, '8'},
                                                {111, '9'},
                                                {103, '9'}}};

// A part lit along k of n places: on when at least half are, and how far from half, 0 to 1.
// Decided on the counts, so that 7 of 10 gives exactly 0.4. Nothing to count reads as off, with
// full certainty.
struct LitFraction {
  bool on = false;
  double margin = 1;
};
// Exactly half lit, such as 5 of 10, counts as on but with margin 0, so any certainty above 0
// refuses it.
LitFraction lit_fraction(std::int64_t k, std::int64_t n) {
  if (n <= 0) return {};
  return {2 * k >= n, static_cast<double>(std::abs(2 * k - n)) / static_cast<double>(n)};
}

// --- face level ---------------------------------------------------------------------------------

void running_median(const DisplayBox& box, std::vector<std::int16_t>& face) {
  const std::int64_t w = box.width;
  // How far the window reaches to each side: a box 50 rows high gives 35, so up to 71 columns, and
  // a low box still gets 15. The window must be wide enough that face pixels outnumber digit
  // pixels in it, or the median would follow the digits.
  const std::int64_t r = std::max<std::int64_t>(15, static_cast<std::int64_t>(0.7 * box.height));
  std::array<std::uint32_t, 256> bins{};
  for (std::int64_t y = 0; y < box.height; ++y) {
    const std::uint8_t* inside = box.inside.data() + y * w;
    const std::uint8_t* grey = box.grey.data() + y * w;
    // The counts, the median and its running total start again for each row, because the window
    // slides along one row at a time.
    bins.fill(0);
    std::int64_t n = 0;    // region pixels in the window
    int g = 0;             // the median: the first level whose count at or below it...
    std::int64_t cum = 0;  // ... (this count) exceeds half the window's
    const auto add = [&](std::int64_t x) {
      if (!inside[x]) return;
      ++bins[grey[x]];
      ++n;
      if (grey[x] <= g) ++cum;
    };
    const auto remove = [&](std::int64_t x) {
      if (!inside[x]) return;
      --bins[grey[x]];
      --n;
      if (grey[x] <= g) --cum;
    };
    // Fills the window of column 0. From then on each step adds one column on the right and drops
    // one on the left, which updates the counts without rebuilding them.
    for (std::int64_t x = 0; x <= std::min(w - 1, r); ++x) add(x);
    for (std::int64_t x = 0; x < w; ++x) {
      if (x > 0) {
        if (x + r < w) add(x + r);
        if (x - r - 1 >= 0) remove(x - r - 1);
      }
      // The window includes x itself, so an empty one means that x lies outside the region. The
      // value 128 is a filler there, as read_display skips such places.
      if (n == 0) {
        face[y * w + x] = 128;
        continue;
      }
      while (2 * cum <= n && g < 255) cum += bins[++g];
      while (g > 0 && 2 * (cum - bins[g]) > n) cum -= bins[g--];
      // The two loops above have moved g to the lowest level whose running count exceeds half the
      // window, starting from the last column's median, which is usually near. In a window of 10,
      // 10, 20, 20 the count at 10 is 2, not more than half, so the result is 20.
      face[y * w + x] = static_cast<std::int16_t>(g);
    }
  }
}

// One pass of an opening or closing along one axis: every box pixel takes the extreme of the
// valid places in its window and is valid when the window held one. Invalid places hold the
// level that never wins, so the extreme of the whole window is that of its valid places.
void extreme_pass(imaging::Gray& values, imaging::Gray& valid, bool all_valid,
                  imaging::MorphKind kind, std::uint32_t w, std::uint32_t h) {
  values = imaging::morphology(values, kind, w, h, 1);
  if (all_valid) return;
  // Validity spreads by dilation whichever extreme is taken: one region pixel in the window is
  // enough to make the place valid.
  valid = imaging::morphology(valid, imaging::MorphKind::dilate, w, h, 1);
  // An erosion takes the minimum, so 255 never wins, and a dilation the maximum, so 0 never wins.
  // Invalid places are rewritten so that the next pass of the same kind ignores them as well.
  const std::uint8_t neutral = kind == imaging::MorphKind::erode ? 255 : 0;
  for (std::size_t i = 0; i < values.pixels.size(); ++i) {
    if (!valid.pixels[i]) values.pixels[i] = neutral;
  }
}

// Estimates the face when the digits' side is known. An opening wipes out bright strokes narrower
// than the window and a closing wipes out dark ones, which leaves the background behind them. Each
// half runs as a row pass and then a column pass, which together give the extreme over a square.
void opening_or_closing(const DisplayBox& box, bool opening, std::vector<std::int16_t>& face) {
  const std::uint32_t r =
      std::max<std::uint32_t>(5, static_cast<std::uint32_t>(0.25 * box.height)) / 2;
  // The side is odd, so the window is centred on its pixel: a box 50 rows high gives r = 6 and a
  // side of 13, and the smallest side is 5. Strokes wider than the side survive and are taken for
  // face.
  const std::uint32_t side = 2 * r + 1;
  const bool all_valid =
      std::all_of(box.inside.begin(), box.inside.end(), [](std::uint8_t v) { return v != 0; });
  const imaging::MorphKind first = opening ? imaging::MorphKind::erode : imaging::MorphKind::dilate;
  const imaging::MorphKind second =
      opening ? imaging::MorphKind::dilate : imaging::MorphKind::erode;
  imaging::Gray values{box.width, box.height, box.grey};
  imaging::Gray valid{box.width, box.height, {}};
  if (!all_valid) {
    valid.pixels.resize(box.inside.size());
    for (std::size_t i = 0; i < box.inside.size(); ++i) {
      valid.pixels[i] = box.inside[i] ? 255 : 0;
      if (!box.inside[i]) values.pixels[i] = opening ? 255 : 0;
    }
  }
  extreme_pass(values, valid, all_valid, first, side, 1);
  extreme_pass(values, valid, all_valid, first, 1, side);
  // Between the two halves the places left invalid must lose against the second extreme.
  if (!all_valid) {
    const std::uint8_t neutral = opening ? 0 : 255;
    for (std::size_t i = 0; i < values.pixels.size(); ++i) {
      if (!valid.pixels[i]) values.pixels[i] = neutral;
    }
  }
  extreme_pass(values, valid, all_valid, second, side, 1);
  extreme_pass(values, valid, all_valid, second, 1, side);
  for (std::size_t i = 0; i < face.size(); ++i) {
    // A place that no region pixel reached holds just the neutral level, so it gets 128 in its
    // stead.
    face[i] = all_valid || valid.pixels[i] ? values.pixels[i] : 128;
  }
}

// --- cells -------------------------------------------------------------------------------------

struct DigitCell {
  // Band coordinates, with x1 and y1 one past the end, so widths and heights are plain
  // differences.
  std::int64_t x0, x1, y0, y1;
  std::int64_t w() const { return x1 - x0; }
  std::int64_t h() const { return y1 - y0; }
};

// The deskewed band: rows by columns of set flags.
struct Band {
  std::int64_t rows = 0;
  std::int64_t cols = 0;
  Map set;
  bool at(std::int64_t x, std::int64_t y) const { return set[y * cols + x] != 0; }

  bool column_has(std::int64_t x, std::int64_t y0, std::int64_t y1) const {
    for (std::int64_t y = y0; y < y1; ++y) {
      if (at(x, y)) return true;
    }
    return false;
  }
  bool row_has(std::int64_t y, std::int64_t x0, std::int64_t x1) const {
    for (std::int64_t x = x0; x < x1; ++x) {
      if (at(x, y)) return true;
    }
    return false;
  }
  // The cell [x0, x1) with the first set row within its columns and one past the last.
  DigitCell cell(std::int64_t x0, std::int64_t x1) const {
    std::int64_t y0 = rows, y1 = 0;
    for (std::int64_t y = 0; y < rows; ++y) {
      if (row_has(y, x0, x1)) {
        y0 = std::min(y0, y);
        y1 = y + 1;
      }
    }
    // Columns without a set pixel leave y0 at `rows` and y1 at 0; this turns them into a cell of
    // height 0 instead of a negative one.
    if (y0 > y1) y0 = y1;
    return {x0, x1, y0, y1};
  }
};

std::vector<DigitCell> column_runs(const Band& band) {
  std::vector<DigitCell> cells;
  std::int64_t start = -1;
  // The loop runs one step past the last column, where `any` is false, so that a run touching the
  // right edge is closed too.
  for (std::int64_t x = 0; x <= band.cols; ++x) {
    const bool any = x < band.cols && band.column_has(x, 0, band.rows);
    if (any && start < 0) start = x;
    if (!any && start >= 0) {
      cells.push_back(band.cell(start, x));
      start = -1;
    }
  }
  return cells;
}

// Cuts a decimal point off a digit whose columns it touches or overlaps. A point has nothing in
// the upper 72 % of the band, so columns empty down to `depth` at either end of a run may belong
// to one. The first loop looks at the left ends and the second at the right ends of what the first
// produced.
std::vector<DigitCell> split_low_pieces(const Band& band, const std::vector<DigitCell>& runs) {
  const double hb = static_cast<double>(band.rows);
  const auto depth = static_cast<std::int64_t>(std::ceil(0.72 * hb));
  std::vector<DigitCell> left_split;
  for (const DigitCell& c : runs) {
    std::int64_t xs = c.x0;
    while (xs < c.x1 && !band.column_has(xs, 0, depth)) ++xs;
    if (xs < c.x1 && xs > c.x0 && static_cast<double>(xs - c.x0) < 0.3 * hb) {
      const DigitCell left = band.cell(c.x0, xs);
      const DigitCell right = band.cell(xs, c.x1);
      // A low piece on the left is cut off only when it is flat and the rest is lower than a full
      // digit, as with a point in front of a small digit. A full digit is left whole, since its
      // own lower left part can look the same.
      if (static_cast<double>(left.h()) < 0.15 * hb && static_cast<double>(right.h()) < 0.7 * hb) {
        left_split.push_back(left);
        left_split.push_back(right);
        continue;
      }
    }
    left_split.push_back(c);
  }
  std::vector<DigitCell> cells;
  for (const DigitCell& c : left_split) {
    std::int64_t xe = c.x1;
    while (xe > c.x0 && !band.column_has(xe - 1, 0, depth)) --xe;
    // On the right the rest must be a full digit. In a band of 100 rows, a run over columns 10 to
    // 80 whose last 12 columns are set only from row 72 down becomes the cells 10 to 68 and 68 to
    // 80.
    if (xe > c.x0 && xe < c.x1 && static_cast<double>(c.h()) >= 0.7 * hb &&
        static_cast<double>(c.x1 - xe) < 0.3 * hb) {
      cells.push_back(band.cell(c.x0, xe));
      cells.push_back(band.cell(xe, c.x1));
    } else {
      cells.push_back(c);
    }
  }
  return cells;
}

// Drops specks under 5 % of the band in both directions and joins pieces of one digit that an
// empty column had parted. The cells must come from left to right, because each is compared just
// with the last one kept, which may already be a joined cell.
std::vector<DigitCell> clean_and_join(const std::vector<DigitCell>& cells, double hb) {
  const auto low_and_narrow = [&](const DigitCell& c) {
    return static_cast<double>(c.y0) >= 0.72 * hb && static_cast<double>(c.w()) < 0.3 * hb;
  };
  std::vector<DigitCell> kept;
  for (const DigitCell& c : cells) {
    if (static_cast<double>(c.w()) < 0.05 * hb && static_cast<double>(c.h()) < 0.05 * hb) continue;
    if (!kept.empty()) {
      DigitCell& p = kept.back();
      const auto hmax = static_cast<double>(std::max(p.h(), c.h()));
      // For pieces 100 rows high, the gap may be up to 6 columns and the joined width up to 65.
      // The width limit keeps two close digits apart, and the test for low and narrow cells keeps
      // a point from being swallowed by its neighbour.
      if (static_cast<double>(c.x0 - p.x1) <= std::ceil(0.06 * hmax) && !low_and_narrow(p) &&
          !low_and_narrow(c) && static_cast<double>(c.x1 - p.x0) <= 0.65 * hmax) {
        p.x1 = c.x1;
        p.y0 = std::min(p.y0, c.y0);
        p.y1 = std::max(p.y1, c.y1);
        continue;
      }
    }
    kept.push_back(c);
  }
  return kept;
}

// The usual width of a full digit, from cells that are tall enough and too wide for a 1. An even
// count takes the upper middle: 40 and 44 give 44. A display showing only 1s has none, and the
// caller then skips its width check.
std::optional<double> reference_width(const std::vector<DigitCell>& cells, double hb) {
  std::vector<std::int64_t> widths;
  for (const DigitCell& c : cells) {
    if (static_cast<double>(c.h()) >= 0.7 * hb && static_cast<double>(c.w()) >= 0.35 * hb) {
      widths.push_back(c.w());
    }
  }
  if (widths.empty()) return std::nullopt;
  std::sort(widths.begin(), widths.end());
  return static_cast<double>(widths[widths.size() / 2]);
}

// The fraction of the rows [y0, y1) holding a set pixel in columns [x0, x1).
LitFraction rows_lit(const Band& band, std::int64_t x0, std::int64_t x1, std::int64_t y0,
                     std::int64_t y1) {
  std::int64_t k = 0;
  // One set pixel is enough for a row to count, so a thin upright bar anywhere across the
  // rectangle reads as fully lit.
  for (std::int64_t y = y0; y < y1; ++y) k += band.row_has(y, x0, x1) ? 1 : 0;
  return lit_fraction(k, y1 - y0);
}

LitFraction columns_lit(const Band& band, std::int64_t x0, std::int64_t x1, std::int64_t y0,
                        std::int64_t y1) {
  std::int64_t k = 0;
  for (std::int64_t x = x0; x < x1; ++x) k += band.column_has(x, y0, y1) ? 1 : 0;
  return lit_fraction(k, x1 - x0);
}

std::int64_t floor_of(double v) {
  return static_cast<std::int64_t>(std::floor(v));
}
std::int64_t ceil_of(double v) {
  return static_cast<std::int64_t>(std::ceil(v));
}

// The margin is filled in even when no digit is found, so the caller can report how close the
// decision was.
struct DigitJudgement {
  std::optional<char> digit;
  double margin = 1;
};

// A cell too narrow for its segments: a 1 when its upper and lower halves are both lit.
DigitJudgement one_test(const Band& band, const DigitCell& c, std::int64_t top, std::int64_t bottom,
                        double certainty) {
  const auto hb = static_cast<double>(bottom - top);
  // With 100 rows the upper part is rows 10 to 45 and the lower part rows 55 to 90, ends excluded.
  // The rows between count for neither, so the break between the two bars of a 1 costs no margin.
  const LitFraction upper = rows_lit(band, c.x0, c.x1, top + floor_of(0.1 * hb),
                                     std::min(bottom, top + ceil_of(0.45 * hb)));
  const LitFraction lower = rows_lit(band, c.x0, c.x1, top + floor_of(0.55 * hb),
                                     std::min(bottom, top + ceil_of(0.9 * hb)));
  const double m = std::min({1.0, upper.margin, lower.margin});
  if (upper.on && lower.on && m >= certainty) return {'1', m};
  return {std::nullopt, m};
}

// Measures all seven segments and looks the lit set up in kPatterns. The weakest segment's margin
// stands for the whole digit, since a single wrong segment can turn one digit into another.
DigitJudgement segment_test(const Band& band, const DigitCell& c, std::int64_t top,
                            std::int64_t bottom, double certainty) {
  const auto w = static_cast<double>(c.w());
  const auto hb = static_cast<double>(bottom - top);
  int bits = 0;
  double m = 1;
  for (const Segment& s : kSegments) {
    const std::int64_t x0 = c.x0 + floor_of(s.x_from * w);
    // The end is rounded up and the start down, so a narrow cell still gives each rectangle some
    // columns. A cell 40 wide measures the top bar over columns 12 to 28: with 14 of the 16 lit,
    // it is on with margin 0.75.
    const std::int64_t x1 = std::min(c.x1, c.x0 + std::max<std::int64_t>(1, ceil_of(s.x_to * w)));
    const std::int64_t y0 = top + floor_of(s.y_from * hb);
    const std::int64_t y1 = std::min(bottom, top + ceil_of(s.y_to * hb));
    LitFraction f;
    if (x1 > x0 && y1 > y0) {
      f = s.along_columns ? columns_lit(band, x0, x1, y0, y1) : rows_lit(band, x0, x1, y0, y1);
    }
    if (f.on) bits |= s.bit;
    m = std::min(m, f.margin);
  }
  // This comes before the lookup, so a doubtful segment refuses the cell even if the bits happen
  // to form a digit.
  if (m < certainty) return {std::nullopt, m};
  for (const Pattern& p : kPatterns) {
    if (p.bits == bits) return {p.digit, m};
  }
  // Clear segments in a combination that is no digit are refused too, so an unread cell can have a
  // high margin.
  return {std::nullopt, m};
}

// The first token, by index, that breaks the order of a number; none when all keep it.
std::optional<std::size_t> out_of_order(const std::vector<CellToken>& tokens) {
  bool point_seen = false;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    switch (tokens[i].kind) {
      case TokenKind::digit:
      case TokenKind::small_digit:
        break;
      case TokenKind::decimal_point:
        // A point needs a full digit directly before it and may occur once, so ".5", "-.5" and a
        // second point are refused at the point.
        if (i == 0 || tokens[i - 1].kind != TokenKind::digit || point_seen) return i;
        point_seen = true;
        break;
      case TokenKind::minus:
        if (i != 0) return i;
        break;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<DisplayBox> display_box(const Frame& frame, const Region& region) {
  const std::vector<PixelPosition> positions =
      pixel_positions_in_region(region, frame.width(), frame.height());
  if (positions.empty()) return std::nullopt;
  std::uint32_t x0 = positions.front().x, x1 = x0;
  // The positions come row by row from the top, so the first and last give the rows directly; the
  // columns have to be searched.
  const std::uint32_t y0 = positions.front().y, y1 = positions.back().y;
  for (const PixelPosition& p : positions) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
  }
  DisplayBox box{x0, y0, x1 - x0 + 1, y1 - y0 + 1, {}, {}};
  const std::size_t n = std::size_t{box.width} * box.height;
  box.inside.assign(n, 0);
  box.grey.assign(n, 0);
  const std::span<const std::uint8_t> bytes = frame.pixel_source().data();
  const bool rgb = frame.pixel_source().pixel_format() == FrameFormat::Rgb8;
  for (const PixelPosition& p : positions) {
    // Rows are taken to follow each other without padding, with three bytes a pixel for Rgb8 and
    // one otherwise.
    const std::size_t at = std::size_t{p.y} * frame.width() + p.x;
    const std::size_t i = std::size_t{p.y - y0} * box.width + (p.x - x0);
    box.inside[i] = 1;
    // The weights add up to 1000, so the grey level cannot exceed 255: pure red gives 76245 /
    // 1000, which is 76.
    box.grey[i] = rgb ? static_cast<std::uint8_t>((299u * bytes[3 * at] + 587u * bytes[3 * at + 1] +
                                                   114u * bytes[3 * at + 2]) /
                                                  1000u)
                      : bytes[at];
  }
  return box;
}

// With the foreground on auto, it is not known whether the digits are brighter or darker, and the
// median favours neither side. A stated foreground allows an opening or closing that removes just
// that side.
std::vector<std::int16_t> face_level(const DisplayBox& box, DisplayForeground foreground) {
  std::vector<std::int16_t> face(box.inside.size(), 128);
  if (foreground == DisplayForeground::auto_) {
    running_median(box, face);
  } else {
    opening_or_closing(box, foreground == DisplayForeground::white, face);
  }
  return face;
}

// Tries each level as the threshold and keeps the one that best separates the two classes (Otsu's
// method). Levels up to and including k form the dark class. There is no split when the histogram
// is empty or holds a single level.
std::optional<LevelSplit> split_levels(const std::array<std::uint64_t, 256>& histogram) {
  std::uint64_t total = 0, sum = 0;
  for (std::size_t i = 0; i < 256; ++i) {
    total += histogram[i];
    sum += i * histogram[i];
  }
  if (total == 0) return std::nullopt;
  const auto n = static_cast<double>(total);
  const double mean = static_cast<double>(sum) / n;
  double variance = 0;
  for (std::size_t i = 0; i < 256; ++i) {
    const double d = static_cast<double>(i) - mean;
    variance += static_cast<double>(histogram[i]) * d * d;
  }
  variance /= n;
  if (!(variance > 0)) return std::nullopt;
  std::optional<LevelSplit> best;
  double best_score = 0;
  std::uint64_t w0 = 0, s0 = 0;
  // Ends at 254, as k = 255 would leave the bright class empty. The running sums give both class
  // means without another pass over the histogram.
  for (std::size_t k = 0; k < 255; ++k) {
    w0 += histogram[k];
    s0 += k * histogram[k];
    const std::uint64_t w1 = total - w0;
    if (w0 == 0 || w1 == 0) continue;
    const double mu0 = static_cast<double>(s0) / static_cast<double>(w0);
    const double mu1 = static_cast<double>(sum - s0) / static_cast<double>(w1);
    const double p0 = static_cast<double>(w0) / n;
    const double p1 = static_cast<double>(w1) / n;
    const double score = p0 * p1 * (mu1 - mu0) * (mu1 - mu0) / variance;
    // Ties keep the lowest k. With equal counts at 100 and 200, each k from 100 to 199 scores the
    // same, so the split is k = 100 with contrast 100.
    if (!best || score > best_score) {
      best = LevelSplit{static_cast<int>(k), mu1 - mu0};
      best_score = score;
    }
  }
  return best;
}

namespace {

// The spread q75 - q25 of the levels [from, to] of the histogram.
int class_spread(const std::array<std::uint64_t, 256>& histogram, int from, int to,
                 std::uint64_t count) {
  // Each quartile is the first level at which the running count reaches its share. Counts of 3, 4
  // and 3 at levels 126, 128 and 130 give 126 and 130, a spread of 4.
  const double c = static_cast<double>(count);
  int q25 = -1, q75 = -1;
  std::uint64_t run = 0;
  for (int i = from; i <= to; ++i) {
    run += histogram[static_cast<std::size_t>(i)];
    if (q25 < 0 && static_cast<double>(run) >= 0.25 * c) q25 = i;
    if (q75 < 0 && static_cast<double>(run) >= 0.75 * c) q75 = i;
  }
  return q75 - q25;
}

// The lit box pixels after the 3 x 3 vote: at least 5 of the 9 lit, outside the box unlit.
Map vote(const Map& lit, std::int64_t w, std::int64_t h) {
  // The votes go into a new map, so a pixel's result does not depend on neighbours already
  // decided. This removes lone lit pixels and fills single holes.
  Map voted(lit.size(), 0);
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      int count = 0;
      for (std::int64_t yy = std::max<std::int64_t>(0, y - 1); yy <= std::min(h - 1, y + 1); ++yy) {
        for (std::int64_t xx = std::max<std::int64_t>(0, x - 1); xx <= std::min(w - 1, x + 1);
             ++xx) {
          count += lit[yy * w + xx];
        }
      }
      voted[y * w + x] = count >= 5 ? 1 : 0;
    }
  }
  return voted;
}

struct Blob {
  std::int64_t x0, y0, x1, y1;  // both ends included
};

// Clears every blob of the voted map that touches the box's edge or the region's outline.
std::vector<Blob> remove_border_blobs(Map& voted, const Map& inside, std::int64_t w,
                                      std::int64_t h) {
  const auto in_region = [&](std::int64_t x, std::int64_t y) {
    return x >= 0 && y >= 0 && x < w && y < h && inside[y * w + x] != 0;
  };
  std::vector<Blob> blobs;
  std::vector<std::int64_t> stack;
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      if (!voted[y * w + x]) continue;
      // The four direct neighbours decide whether a pixel lies on the border, while the fill below
      // also spreads diagonally, so a blob joined just at a corner goes as a whole.
      const bool border = x == 0 || y == 0 || x == w - 1 || y == h - 1 || !in_region(x - 1, y) ||
                          !in_region(x + 1, y) || !in_region(x, y - 1) || !in_region(x, y + 1);
      if (!border) continue;
      Blob blob{x, y, x, y};
      // A pixel is cleared when it is pushed, not when it is popped, so it enters the stack once
      // and the fill ends.
      voted[y * w + x] = 0;
      stack.push_back(y * w + x);
      while (!stack.empty()) {
        const std::int64_t at = stack.back();
        stack.pop_back();
        const std::int64_t cx = at % w, cy = at / w;
        blob.x0 = std::min(blob.x0, cx);
        blob.x1 = std::max(blob.x1, cx);
        blob.y0 = std::min(blob.y0, cy);
        blob.y1 = std::max(blob.y1, cy);
        for (std::int64_t ny = std::max<std::int64_t>(0, cy - 1); ny <= std::min(h - 1, cy + 1);
             ++ny) {
          for (std::int64_t nx = std::max<std::int64_t>(0, cx - 1); nx <= std::min(w - 1, cx + 1);
               ++nx) {
            if (voted[ny * w + nx]) {
              voted[ny * w + nx] = 0;
              stack.push_back(ny * w + nx);
            }
          }
        }
      }
      blobs.push_back(blob);
    }
  }
  return blobs;
}

}  // namespace

DisplayReading read_display(const Frame& frame, const Region& region, const Params& params) {
  DisplayReading reading;
  const std::optional<DisplayBox> found = display_box(frame, region);
  if (!found) {
    reading.kind = ReadingKind::off_picture;
    return reading;
  }
  const DisplayBox& box = *found;
  const std::int64_t w = box.width, h = box.height;
  // From here until the cells are judged, each early return means that no display was found.
  reading.kind = ReadingKind::no_display;

  // Levels against the face, and the split of lit from unlit.
  const std::vector<std::int16_t> face = face_level(box, params.foreground);
  Map level(box.inside.size(), 0);
  std::array<std::uint64_t, 256> histogram{};
  for (std::size_t i = 0; i < level.size(); ++i) {
    if (!box.inside[i]) continue;
    // Puts the face at 128, so one threshold serves an unevenly lit display: grey 90 on a face of
    // 60 becomes 158. Clamping keeps large differences from wrapping round in the byte.
    level[i] = static_cast<std::uint8_t>(std::clamp(box.grey[i] - face[i] + 128, 0, 255));
    ++histogram[level[i]];
  }
  const std::optional<LevelSplit> split = split_levels(histogram);
  if (!split) return reading;
  std::uint64_t dark = 0, total = 0;
  for (std::size_t i = 0; i < 256; ++i) {
    total += histogram[i];
    if (static_cast<int>(i) <= split->k) dark += histogram[i];
  }
  const std::uint64_t bright = total - dark;
  // The larger class is taken for the face, and its spread is the measure of noise.
  const int spread = bright > dark ? class_spread(histogram, split->k + 1, 255, bright)
                                   : class_spread(histogram, 0, split->k, dark);
  // The quartiles of a normal distribution lie about 1.35 standard deviations apart, so this
  // estimates the noise without outliers weighing on it. A spread of 27 gives 20 and asks for a
  // contrast of at least 80; the floor of 1 asks for at least 4 on a flat face.
  const double sigma = spread / 1.35;
  if (4 * std::max(1.0, sigma) > split->contrast) return reading;
  // On auto the smaller class is taken as lit, and an even split as bright on dark.
  const bool bright_lit = params.foreground == DisplayForeground::white ||
                          (params.foreground == DisplayForeground::auto_ && bright <= dark);
  Map lit(level.size(), 0);
  for (std::size_t i = 0; i < level.size(); ++i) {
    if (box.inside[i]) lit[i] = (bright_lit ? level[i] > split->k : level[i] <= split->k) ? 1 : 0;
  }
  Map voted = vote(lit, w, h);
  // Frames and shadows at the edge must go before the band is measured, or they would stretch its
  // rows and spoil every size taken from it.
  const std::vector<Blob> blobs = remove_border_blobs(voted, box.inside, w, h);

  // The band of rows the digits stand in.
  std::int64_t first = -1, last = -1, first_col = w, last_col = -1;
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      if (!voted[y * w + x]) continue;
      if (first < 0) first = y;
      last = y;
      first_col = std::min(first_col, x);
      last_col = std::max(last_col, x);
    }
  }
  if (first < 0 || last - first + 1 < 10) return reading;
  const std::int64_t hb_rows = last - first + 1;
  const auto hb = static_cast<double>(hb_rows);
  // A removed blob of some size, level with the digits and within one band height of them, may be
  // a digit cut off by the region's edge. Giving up is better than returning a number with a digit
  // missing.
  for (const Blob& b : blobs) {
    if (static_cast<double>(b.x1 - b.x0 + 1) >= 0.15 * hb &&
        static_cast<double>(b.y1 - b.y0 + 1) >= 0.15 * hb &&
        b.x1 >= std::max<std::int64_t>(0, first_col - hb_rows) && b.x0 <= last_col + hb_rows &&
        b.y1 >= first && b.y0 <= last) {
      return reading;
    }
  }

  // Undo the lean: each band row moves by its rounded shear.
  const double t = std::tan(params.skew * std::numbers::pi / 180);
  const double yc = static_cast<double>(first + last) / 2;
  std::vector<std::int64_t> shift(static_cast<std::size_t>(hb_rows));
  for (std::int64_t y = first; y <= last; ++y) {
    // Rows turn about the band's middle. At a skew of 10° a row 20 above it moves by -3.53,
    // rounded to 4 columns left, which sets a top leaning right upright again.
    shift[y - first] = static_cast<std::int64_t>(std::round((static_cast<double>(y) - yc) * t));
  }
  const std::int64_t min_s = *std::min_element(shift.begin(), shift.end());
  const std::int64_t max_s = *std::max_element(shift.begin(), shift.end());
  // The band is widened by the range of the shifts and columns are counted from min_s, so no
  // shifted pixel falls outside it.
  Band band{hb_rows, w + max_s - min_s, {}};
  band.set.assign(static_cast<std::size_t>(band.rows * band.cols), 0);
  for (std::int64_t y = first; y <= last; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      if (voted[y * w + x]) band.set[(y - first) * band.cols + x - min_s + shift[y - first]] = 1;
    }
  }

  const std::vector<DigitCell> cells =
      clean_and_join(split_low_pieces(band, column_runs(band)), hb);
  const std::optional<double> ref = reference_width(cells, hb);

  // Takes a cell back to the picture by reversing the shear, so the outline leans with the digit.
  // It uses the exact shear, not the rounded one, which makes the sides straight.
  const auto outline = [&](const DigitCell& c) {
    const auto picture_row = [&](std::int64_t y) {
      return static_cast<double>(box.min_y) + static_cast<double>(first + y);
    };
    const auto picture_col = [&](std::int64_t x, double row) {
      return static_cast<double>(box.min_x) + static_cast<double>(min_s + x) -
             (row - static_cast<double>(box.min_y) - yc) * t;
    };
    const double top = picture_row(c.y0), bottom = picture_row(c.y1);
    Polygon polygon{{{picture_col(c.x0, top), top},
                     {picture_col(c.x1, top), top},
                     {picture_col(c.x1, bottom), bottom},
                     {picture_col(c.x0, bottom), bottom}}};
    reading.outlines.shapes.emplace_back(ShapeOp::Add, std::move(polygon));
  };
  // Takes the cell's number counted from 1 and returns the reading as it stands, with the outlines
  // and margin gathered so far.
  const auto unreadable = [&](std::size_t number) {
    reading.kind = ReadingKind::unreadable_cell;
    reading.unread_at = number;
    return reading;
  };

  for (std::size_t i = 0; i < cells.size(); ++i) {
    const DigitCell& c = cells[i];
    // The outline comes before the judgement, so the cell that stops the reading is outlined as
    // well.
    outline(c);
    const auto ch = static_cast<double>(c.h());
    const auto cw = static_cast<double>(c.w());
    // Reduced digits are accepted only after a point or another reduced digit; elsewhere a cell of
    // that height is no digit.
    const bool after_small =
        !reading.tokens.empty() && (reading.tokens.back().kind == TokenKind::small_digit ||
                                    reading.tokens.back().kind == TokenKind::decimal_point);
    const bool small =
        after_small && ch >= 0.45 * hb && ch < 0.7 * hb && static_cast<double>(c.y1) >= 0.85 * hb;
    if (ch >= 0.7 * hb || small) {
      // A full digit is measured over the whole band, so a missing top or bottom bar does not
      // stretch the segments over what is left. A small digit has to use its own rows.
      const std::int64_t top = small ? c.y0 : 0;
      const std::int64_t bottom = small ? c.y1 : hb_rows;
      const auto box_h = static_cast<double>(bottom - top);
      DigitJudgement judged;
      if (cw < 0.35 * box_h) {
        judged = one_test(band, c, top, bottom, params.certainty);
      } else if (ref && cw > 1.3 * *ref * box_h / hb) {
        // Too wide for one digit, so probably two that touch. With a usual width of 40 in a band
        // of 100 rows the limit is 52 columns, and 31.2 for a small digit 60 rows high.
        return unreadable(i + 1);
      } else {
        judged = segment_test(band, c, top, bottom, params.certainty);
      }
      // Lowered before the refusal below, so the margin of the cell that failed is included.
      reading.margin = std::min(reading.margin, judged.margin);
      if (!judged.digit) return unreadable(i + 1);
      reading.tokens.push_back({small ? TokenKind::small_digit : TokenKind::digit, *judged.digit});
    } else if (static_cast<double>(c.y0) >= 0.72 * hb && cw < 0.3 * hb) {
      // A point or minus that the settings rule out stops the reading; skipping it would silently
      // change the number.
      if (!params.decimal_point) return unreadable(i + 1);
      reading.tokens.push_back({TokenKind::decimal_point, 0});
    } else if (static_cast<double>(c.y0) > 0.25 * hb && static_cast<double>(c.y1) < 0.75 * hb &&
               cw >= 0.2 * hb) {
      if (!params.minus) return unreadable(i + 1);
      reading.tokens.push_back({TokenKind::minus, 0});
    } else {
      return unreadable(i + 1);
    }
  }
  // Each cell has added exactly one token by now, so a token's index is also its cell's index.
  if (const std::optional<std::size_t> at = out_of_order(reading.tokens))
    return unreadable(*at + 1);
  reading.kind = ReadingKind::read;
  // If cleaning dropped every cell, the reading still ends as `read`, without tokens, and the
  // region itself stands in for the outlines.
  if (cells.empty()) reading.outlines = region;
  return reading;
}

}  // namespace velmor::nodes::seven_segment
