/*
 * Searches a region of a picture for a Data Matrix symbol and reports its centre, module pitch,
 * module count and quarter turn. SearchPicture and BoxGrey prepare the region's grey rows and turn
 * the threshold into a byte test for ink. locate_symbol boxes the ink, then for the sizes and
 * turns it tries refines that box to fractions of a pixel with EdgeMeter and has finder_score
 * judge the solid L and the clock tracks. find_symbol runs this on all the ink and, if that fails
 * with ink on the region's edge, once more without the ink connected to that edge. sample_symbol
 * reads the modules for a given geometry.
 */
#include "nodes/code/data_matrix_finder.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/number_text.hpp"
#include "imaging/row_kernels.hpp"

namespace velmor::nodes::code_reader {
namespace {

// The four turns in the order they are tried.
constexpr double kTurns[] = {0.0, 90.0, 180.0, 270.0};

// The share of finder samples that must agree. With 10 modules a side there are 40 samples, so at
// least 36 must match. finder_score also takes this as the point at which it gives up early.
constexpr double kPassingScore = 0.9;
constexpr double kSmallestSide = 20.0;  // pixels: a blob narrower than this is too small to find

std::int64_t floor_int(double v) {
  return static_cast<std::int64_t>(std::floor(v));
}
std::int64_t ceil_int(double v) {
  return static_cast<std::int64_t>(std::ceil(v));
}

// The foreground box's edges as reals: left K, top L, right I, bottom M.
struct ForegroundBox {
  double left;
  double top;
  double right;
  double bottom;
};

// Sums four consecutive samples across an edge along a range of rows or columns; none when the
// range is empty or a sample falls off the picture.
class EdgeMeter {
 public:
  explicit EdgeMeter(const SearchPicture& picture)
      : picture_(picture),
        background_(picture.background()),
        span_(picture.background() - picture.ink()) {}

  // Must be checked before measuring, since measure divides by the span: equal ink and background
  // levels would divide by zero, and a non-finite level would spoil every sum.
  bool usable() const { return span_ != 0.0 && std::isfinite(span_); }

  // A vertical edge near column `at` measured over rows [from, to): the left edge of ink that
  // starts at `at`, or the right edge of ink that ends before it.
  std::optional<double> vertical(double at, bool left, std::int64_t from, std::int64_t to) const {
    const std::int64_t a = floor_int(at);
    const std::optional<double> mean =
        measure(from, to, [&](std::int64_t along, std::int64_t step) {
          return std::pair<std::int64_t, std::int64_t>{left ? a - 2 + step : a + 1 - step, along};
        });
    if (!mean) return std::nullopt;
    // Two of the four samples lie on each side of the expected edge, so a sharp edge sums to 2.
    // For ink starting at 10 the columns are 8 to 11 and the result is 12 - 2 = 10; if column 9 is
    // half grey the sum is 2.5 and the edge moves out to 9.5. A right edge mirrors this: ink
    // ending before 30 uses columns 28 to 31 and gives 28 + 2 = 30.
    return left ? static_cast<double>(a + 2) - *mean : static_cast<double>(a - 2) + *mean;
  }

  // A horizontal edge near row `at` over columns [from, to): the top edge of ink that starts at
  // `at`, or the bottom edge of ink that ends before it.
  std::optional<double> horizontal(double at, bool top, std::int64_t from, std::int64_t to) const {
    const std::int64_t a = floor_int(at);
    const std::optional<double> mean =
        measure(from, to, [&](std::int64_t along, std::int64_t step) {
          return std::pair<std::int64_t, std::int64_t>{along, top ? a - 2 + step : a + 1 - step};
        });
    if (!mean) return std::nullopt;
    return top ? static_cast<double>(a + 2) - *mean : static_cast<double>(a - 2) + *mean;
  }

 private:
  const SearchPicture& picture_;
  double background_;
  // Signed: negative when ink is brighter than the background. Dividing by it in measure therefore
  // gives 0 at the background level and 1 at the ink level for either polarity.
  double span_;

  // The mean over the range of the four samples' sum; `pixel(along, step)` names each sample.
  template <typename Pixel>
  std::optional<double> measure(std::int64_t from, std::int64_t to, const Pixel& pixel) const {
    if (from >= to) return std::nullopt;
    double sum = 0.0;
    for (std::int64_t along = from; along < to; ++along) {
      for (std::int64_t step = 0; step < 4; ++step) {
        const auto [x, y] = pixel(along, step);
        const std::optional<double> grey = picture_.grey(x, y);
        if (!grey) return std::nullopt;
        sum += (background_ - *grey) / span_;
      }
    }
    return sum / static_cast<double>(to - from);
  }
};

// The not-found outcome with its reason.
LocateOutcome locate_not_found(std::string reason) {
  LocateOutcome outcome;
  outcome.kind = LocateOutcome::Kind::not_found;
  outcome.reason = std::move(reason);
  return outcome;
}

std::string whole_pixels(double v) {
  return number_text(std::round(v));
}

}  // namespace

// Gives the box's grey rows through a pointer and a stride. A Mono8 source is not copied: first_
// points into the frame's own bytes, which must outlive this object. Other sources are read as
// three bytes a pixel and converted for the box alone.
BoxGrey::BoxGrey(const Frame& picture, SearchBox box) : box_(box) {
  const Frame& source = picture.pixel_source();
  const std::size_t width = source.width();
  const std::uint8_t* bytes = source.data().data();
  if (source.pixel_format() == FrameFormat::Mono8) {
    first_ = bytes + std::size_t{box.y0} * width + box.x0;
    stride_ = width;
    return;
  }
  stride_ = box.width();
  // first_ will point into this buffer, so it must have its final size before the rows are written
  // and must not be resized later.
  converted_.resize(stride_ * box.height());
  const imaging::RowKernels& kernels = imaging::row_kernels();
  for (std::uint32_t y = box.y0; y < box.y1; ++y) {
    kernels.grey_of_rgb(converted_.data() + std::size_t{y - box.y0} * stride_,
                        bytes + (std::size_t{y} * width + box.x0) * 3, stride_);
  }
  first_ = converted_.data();
}

SearchPicture::SearchPicture(const Frame& picture, SearchBox box, BoxGrey rows,
                             std::vector<RowSpan> spans, CodeForeground foreground,
                             double threshold, double ink_level, double background_level)
    : picture_(picture),
      bytes_(picture_.pixel_source().data().data()),
      width_(picture_.width()),
      height_(picture_.height()),
      colour_(picture_.pixel_source().pixel_format() == FrameFormat::Rgb8),
      box_(box),
      rows_(std::move(rows)),
      spans_(std::move(spans)),
      foreground_(foreground),
      threshold_(threshold),
      ink_(ink_level),
      background_(background_level) {
  // The levels below the threshold; ink is those for a black foreground, the others for a white
  // one, which the flip turns into the lowest.
  std::uint32_t below = 0;
  while (below < 256 && static_cast<double>(below) < threshold_) ++below;
  const bool white = foreground == CodeForeground::white;
  ink_flip_ = white ? 0xff : 0;
  // Ink is then (grey ^ ink_flip_) < ink_level_ for both polarities. With a threshold of 127.5,
  // below is 128: black ink is 0 to 127, and white ink is 128 to 255, which the flip maps to 127
  // to 0. A grey equal to the threshold counts as background for black ink but as ink for white.
  // The level can be 0 (nothing is ink) or 256 (everything is), so it does not fit in a byte.
  ink_level_ = white ? 256 - below : below;
}

// One byte per pixel of the box, row by row, exactly 0 or 1. ink_on_region_edge combines these
// bytes with bitwise operators and relies on that.
std::vector<std::uint8_t> SearchPicture::inside_mask() const {
  std::vector<std::uint8_t> mask(std::size_t{box_.width()} * box_.height(), 0);
  for (const RowSpan& span : spans_) {
    std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(box_.index(span.x0, span.y)),
                span.x1 - span.x0, std::uint8_t{1});
  }
  return mask;
}

// Pixels outside the region stay 0 even when they are dark enough to be ink. The values must be
// exactly 0 or 1, because find_symbol masks them with marked ^ 1.
std::vector<std::uint8_t> SearchPicture::ink_inside_mask() const {
  std::vector<std::uint8_t> mask(std::size_t{box_.width()} * box_.height(), 0);
  for (const RowSpan& span : spans_) {
    const std::uint8_t* row = rows_.row(span.y) + (span.x0 - box_.x0);
    std::uint8_t* out = mask.data() + box_.index(span.x0, span.y);
    for (std::uint32_t i = 0; i < span.x1 - span.x0; ++i) {
      out[i] = static_cast<std::uint8_t>((row[i] ^ ink_flip_) < ink_level_);
    }
  }
  return mask;
}

namespace {

// The box's four edges measured over its middle half (left, top, right, bottom), each none when
// it cannot be measured: the L's outer edges of every turn, the same for every size tried.
using OuterEdges = std::array<std::optional<double>, 4>;

// Leaving out a quarter at each end keeps the corners out of the mean. For a box from row 10 to
// row 50, the rows used are 20 to 39. Sides without a solid bar are measured too, but refine_with
// picks only the two that the turn makes solid.
OuterEdges outer_edges(const std::array<double, 4>& box, const EdgeMeter& meter) {
  const double k_left = box[0];
  const double l_top = box[1];
  const double i_right = box[2];
  const double m_bottom = box[3];
  const std::int64_t rows_from = ceil_int(l_top + (m_bottom - l_top) / 4);
  const std::int64_t rows_to = floor_int(m_bottom - (m_bottom - l_top) / 4);
  const std::int64_t cols_from = ceil_int(k_left + (i_right - k_left) / 4);
  const std::int64_t cols_to = floor_int(i_right - (i_right - k_left) / 4);
  return {meter.vertical(k_left, true, rows_from, rows_to),
          meter.horizontal(l_top, true, cols_from, cols_to),
          meter.vertical(i_right, false, rows_from, rows_to),
          meter.horizontal(m_bottom, false, cols_from, cols_to)};
}

std::optional<std::array<double, 4>> refine_with(const std::array<double, 4>& box,
                                                 const ModuleGrid& candidate,
                                                 const EdgeMeter& meter, const OuterEdges& outer) {
  const double k_left = box[0];
  const double l_top = box[1];
  const double i_right = box[2];
  const double m_bottom = box[3];
  const double p = candidate.pitch;
  const auto quarter = static_cast<std::int64_t>(std::round(candidate.turn / 90.0));
  // Folds any multiple of a quarter turn into 0 to 3, negative ones included: -90 gives quarter -1
  // and q 3.
  const std::int64_t q = ((quarter % 4) + 4) % 4;
  // The L is at the left and bottom for q 0, bottom and right for 1, right and top for 2, top and
  // left for 3. This must agree with the rotation in finder_score, or the edges would be measured
  // on the clock tracks.
  const bool bar_left = q == 0 || q == 3;
  const bool bar_bottom = q == 0 || q == 1;

  // The L's two outer edges over the middle half of the box.
  const std::optional<double>& vertical_bar = outer[bar_left ? 0 : 2];
  const std::optional<double>& horizontal_bar = outer[bar_bottom ? 3 : 1];
  if (!vertical_bar || !horizontal_bar) return std::nullopt;

  // The far edges, each along the other bar, whose far end marks it.
  const double h = *horizontal_bar;
  // The far sides are clock tracks, whose gaps would pull a mean taken along them inwards. Only
  // the solid bar's own thickness, one pitch, is used, since there the ink reaches the far edge.
  // For a bottom bar with h 50.3 and p 4 the rows are 47 to 49. At a pitch near one pixel the band
  // can be empty, and the refinement then gives none.
  const std::int64_t band_rows_from = bar_bottom ? ceil_int(h - p) : ceil_int(h);
  const std::int64_t band_rows_to = bar_bottom ? floor_int(h) : floor_int(h + p);
  const std::optional<double> far_vertical =
      meter.vertical(bar_left ? i_right : k_left, !bar_left, band_rows_from, band_rows_to);
  const double v = *vertical_bar;
  const std::int64_t band_cols_from = bar_left ? ceil_int(v) : ceil_int(v - p);
  const std::int64_t band_cols_to = bar_left ? floor_int(v + p) : floor_int(v);
  const std::optional<double> far_horizontal =
      meter.horizontal(bar_bottom ? l_top : m_bottom, bar_bottom, band_cols_from, band_cols_to);
  if (!far_vertical || !far_horizontal) return std::nullopt;

  const double g_left = bar_left ? v : *far_vertical;
  const double f_right = bar_left ? *far_vertical : v;
  const double e_top = bar_bottom ? *far_horizontal : h;
  const double d_bottom = bar_bottom ? h : *far_horizontal;
  return std::array<double, 4>{g_left, e_top, f_right, d_bottom};
}

}  // namespace

// Refines the box for one known candidate, returning left, top, right and bottom. None means the
// levels are unusable or one of the four needed edges could not be measured.
std::optional<std::array<double, 4>> refine_symbol_edges(const std::array<double, 4>& box,
                                                         const ModuleGrid& candidate,
                                                         const SearchPicture& picture) {
  const EdgeMeter meter(picture);
  if (!meter.usable()) return std::nullopt;
  return refine_with(box, candidate, meter, outer_edges(box, meter));
}

// Samples the centres of the outermost ring of modules, one per side for each k, and returns the
// share that match the finder pattern. The corners are sampled twice, once for each side they
// belong to. None means the share can no longer reach `passing`, so a caller that wants the full
// score of a poor match must pass 0.
std::optional<double> finder_score(const ModuleGrid& geometry, const InkAtPoint& ink,
                                   double passing) {
  const std::uint32_t n = geometry.modules;
  if (n == 0) return 0.0;
  const double p = geometry.pitch;
  const double half = static_cast<double>(n) / 2.0;
  // Distance from the symbol's centre to the centres of the outer modules: 10 modules at pitch 4
  // give (5 - 0.5) * 4 = 18, and o below runs from -18 to 18.
  const double h = (half - 0.5) * p;
  const double radians = geometry.turn * kRadiansPerDegree;
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  // Maps the upright symbol's offsets (u right, v down) to the picture. A turn of 90 sends the
  // left side to the bottom and the bottom to the right, so it is counterclockwise on screen.
  const auto at = [&](double u, double v) {
    return ink(geometry.centre_x + u * c + v * s, geometry.centre_y - u * s + v * c);
  };
  const auto samples = static_cast<double>(4 * std::uint64_t{n});
  std::uint64_t count = 0;
  for (std::uint32_t k = 0; k < n; ++k) {
    const double o = (static_cast<double>(k) + 0.5 - half) * p;
    const std::uint32_t j = n - 1 - k;
    // The left and bottom sides are solid, so any ink there is a match.
    count += at(-h, o) ? 1 : 0;
    count += at(o, h) ? 1 : 0;
    // The top clock track starts with ink at the L's left bar and alternates, so a background
    // sample at an odd k is a match as well. The comparison binds tighter than the conditional.
    count += at(o, -h) == (k % 2 == 0) ? 1 : 0;
    // The right track is counted from the bottom, where it meets the L, hence j instead of k. For
    // an even n both tracks expect background at the shared top right corner.
    count += at(h, o) == (j % 2 == 0) ? 1 : 0;
    const auto still_to_come = static_cast<double>(4 * std::uint64_t{n - 1 - k});
    // Assumes every remaining sample matches. With n 10 and passing 0.9, the fifth miss leaves at
    // most 35 of 40, or 0.875, and ends the work.
    if ((static_cast<double>(count) + still_to_come) / samples < passing) return std::nullopt;
  }
  return static_cast<double>(count) / samples;
}

// Whether any ink pixel of the region lies on its edge: a pixel of the region with one of its
// four neighbours outside it (`inside` is the region's mask over the box).
bool ink_on_region_edge(const SearchPicture& picture, const std::vector<std::uint8_t>& inside) {
  const SearchBox& box = picture.box();
  const std::uint8_t flip = picture.ink_flip();
  const std::uint32_t level = picture.ink_level();
  // The return also protects the subtraction below: level - 1 would wrap to 255 and make every
  // pixel ink.
  if (level == 0) return false;  // no level is ink
  // Ink as a byte comparison, (g ^ flip) <= top, so that the loop below runs on whole vectors.
  const auto top = static_cast<std::uint8_t>(level - 1);
  const std::size_t width = box.width();
  const std::vector<std::uint8_t> outside_row(width, 0);
  const auto ink = [&](std::uint8_t g) { return static_cast<std::uint8_t>(g ^ flip) <= top; };
  for (const RowSpan& span : picture.spans()) {
    // Columns counted from the box's left edge.
    const std::uint8_t* grey = picture.rows().row(span.y);
    const std::uint8_t* here = inside.data() + box.index(box.x0, span.y);
    // Rows beyond the box count as outside the region, so a row of zeros stands in and the mask is
    // not read out of bounds.
    const std::uint8_t* up = span.y == box.y0 ? outside_row.data() : here - width;
    const std::uint8_t* down = span.y + 1 == box.y1 ? outside_row.data() : here + width;
    std::size_t from = span.x0 - box.x0;
    std::size_t to = span.x1 - box.x0;
    // The box's own first and last columns are on the edge whatever the mask says.
    if (from == 0) {
      if (ink(grey[0])) return true;
      ++from;
    }
    // The second test skips a column already handled as the first one, as in a box one pixel wide.
    if (to == width && to > from) {
      if (ink(grey[to - 1])) return true;
      --to;
    }
    // Every other pixel by its mask neighbours, without a branch.
    std::uint8_t found = 0;
    for (std::size_t x = from; x < to; ++x) {
      // The mask bytes are 0 or 1, so the result is 1 only when all four neighbours are inside.
      // Its complement then has a clear lowest bit, which cancels the ink bit in the next step.
      const auto all_inside =
          static_cast<std::uint8_t>(here[x - 1] & here[x + 1] & up[x] & down[x]);
      found |= static_cast<std::uint8_t>(static_cast<std::uint8_t>(ink(grey[x])) & ~all_inside);
    }
    if (found != 0) return true;
  }
  return false;
}

// A given `foreground` must be a box-sized mask of 0 and 1. It replaces only the search for the
// ink's extent: edge measurement and scoring still read the picture, including ink left out of the
// mask.
LocateOutcome locate_symbol(const SearchPicture& picture, bool check_quiet_zone,
                            const std::vector<std::uint8_t>* foreground) {
  const SearchBox& box = picture.box();
  std::uint32_t min_x = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t min_y = min_x;
  std::uint32_t max_x = 0;
  std::uint32_t max_y = 0;
  bool any = false;
  const auto take = [&](std::uint32_t y, std::uint32_t first, std::uint32_t last) {
    any = true;
    min_x = std::min(min_x, first);
    max_x = std::max(max_x, last);
    min_y = std::min(min_y, y);
    max_y = std::max(max_y, y);
  };
  if (foreground == nullptr) {
    // The first and last ink pixel of each span of the region.
    const imaging::RowKernels& kernels = imaging::row_kernels();
    for (const RowSpan& span : picture.spans()) {
      const std::uint8_t* row = picture.rows().row(span.y) + (span.x0 - box.x0);
      const std::size_t n = span.x1 - span.x0;
      const std::size_t first =
          kernels.first_under(row, n, picture.ink_flip(), picture.ink_level());
      // The row length as a result means there is no ink in this span.
      if (first == n) continue;
      const std::size_t last = kernels.last_under(row, n, picture.ink_flip(), picture.ink_level());
      take(span.y, span.x0 + static_cast<std::uint32_t>(first),
           span.x0 + static_cast<std::uint32_t>(last));
    }
  } else {
    const std::uint8_t* marks = foreground->data();
    for (std::uint32_t y = box.y0; y < box.y1; ++y) {
      const std::uint8_t* begin = marks + box.index(box.x0, y);
      const std::uint8_t* end = begin + box.width();
      const std::uint8_t* at = std::find(begin, end, std::uint8_t{1});
      if (at == end) continue;
      // Walks back from the row's last pixel. It cannot pass the start, because a marked pixel was
      // found above.
      auto last = static_cast<std::uint32_t>(end - 1 - begin);
      while (begin[last] == 0) --last;
      take(y, box.x0 + static_cast<std::uint32_t>(at - begin), box.x0 + last);
    }
  }
  if (!any) return locate_not_found("nothing in the region is foreground at this threshold");
  // Contact is tested against the box, not the region's own outline, so ink on a slanted border
  // inside the box passes here.
  if (check_quiet_zone &&
      (min_x == box.x0 || min_y == box.y0 || max_x + 1 == box.x1 || max_y + 1 == box.y1)) {
    return locate_not_found(
        "the symbol touches the edge of the region, so its quiet zone is outside it. Data Matrix "
        "needs one clear module on all four sides -- widen the region, or set "
        "`read.check_quiet_zone = false` if it is cropped deliberately");
  }
  // The right and bottom edges lie one past the last ink pixel: ink in columns 10 to 49 gives 10.0
  // and 50.0, the form EdgeMeter expects.
  const std::array<double, 4> fg{static_cast<double>(min_x), static_cast<double>(min_y),
                                 static_cast<double>(max_x) + 1.0,
                                 static_cast<double>(max_y) + 1.0};
  const double w = fg[2] - fg[0];
  const double h = fg[3] - fg[1];
  const double cx = (fg[0] + fg[2]) / 2.0;
  const double cy = (fg[1] + fg[3]) / 2.0;
  const InkAtPoint ink_at = picture.ink_at_point();
  const EdgeMeter meter(picture);
  // Measured once for all candidates. With unusable levels the entries stay empty and candidates
  // keep the whole-pixel box.
  const OuterEdges outer = meter.usable() ? outer_edges(fg, meter) : OuterEdges{};

  std::optional<ModuleGrid> best;
  double best_score = -1.0;
  for (const std::uint32_t n : kSquareSymbolSizes) {
    for (const double turn : kTurns) {
      ModuleGrid candidate{cx, cy, ((w + h) / 2.0) / static_cast<double>(n), n, turn};
      // Modules under one pixel cannot be told apart; a 30 by 30 box skips every n above 30.
      if (candidate.pitch < 1.0) continue;
      const std::optional<std::array<double, 4>> edges =
          meter.usable() ? refine_with(fg, candidate, meter, outer) : std::nullopt;
      if (edges) {
        const auto [g, e, f, d] = *edges;
        candidate.centre_x = (g + f) / 2.0;
        candidate.centre_y = (e + d) / 2.0;
        // The mean of both sides: refined sides of 40 and 39.6 with 10 modules give a pitch of
        // 3.98.
        candidate.pitch = ((f - g) + (d - e)) / 2.0 / static_cast<double>(n);
      }
      const std::optional<double> score = finder_score(candidate, ink_at, kPassingScore);
      // On equal scores the candidate tried later wins, so the order of the sizes and of kTurns
      // matters.
      if (score && *score >= kPassingScore && *score >= best_score) {
        best = candidate;
        best_score = *score;
      }
    }
  }
  if (best) {
    LocateOutcome outcome;
    outcome.kind = LocateOutcome::Kind::found;
    outcome.geometry = *best;
    return outcome;
  }
  // Size only decides how a failure is reported. A smaller blob that passed the finder score has
  // already been returned as found.
  if (std::min(w, h) < kSmallestSide) {
    LocateOutcome outcome;
    outcome.kind = LocateOutcome::Kind::too_small;
    // The estimate assumes 10 modules a side. The first point is the centre of the bottom left
    // module, 4.5 modules from the box's centre both ways: a 15 pixel blob has modules of 1.5 and
    // an offset of 6.75.
    const double a = ((w + h) / 2.0) / 10.0;
    outcome.estimate = SymbolPlacement{cx - 4.5 * a, cy + 4.5 * a,          10,           cx, cy,
                                       0.0,          std::min(w, h) / 10.0, (w + h) / 2.0};
    return outcome;
  }
  return locate_not_found(
      "the " + whole_pixels(w) + " x " + whole_pixels(h) +
      " px foreground in this region is not a Data Matrix symbol at any of the four "
      "quadrant rotations -- no solid L, or a clock track that does not alternate");
}

// The second search is for a symbol whose ink box was stretched by something crossing the region's
// border, such as a line or a shadow. Its result is used only if it is found and well clear of the
// ink set aside; otherwise the first outcome, with its reason, is returned.
LocateOutcome find_symbol(const SearchPicture& picture, bool check_quiet_zone) {
  LocateOutcome first = locate_symbol(picture, check_quiet_zone);
  if (first.kind == LocateOutcome::Kind::found) return first;

  // With no ink on the region's edge nothing is set aside, and the second search would see the
  // same ink as the first.
  const std::vector<std::uint8_t> inside = picture.inside_mask();
  if (!ink_on_region_edge(picture, inside)) return first;

  // Mark the ink on the region's edge, then all ink that touches it.
  const SearchBox& box = picture.box();
  const std::vector<std::uint8_t> ink_inside = picture.ink_inside_mask();
  const auto is_ink = [&](std::uint32_t x, std::uint32_t y) {
    return ink_inside[box.index(x, y)] != 0;
  };
  std::vector<std::uint8_t> marked(std::size_t{box.width()} * box.height(), 0);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pending;
  // Takes signed coordinates so that the neighbour left of or above pixel 0 becomes -1 and is
  // refused, not wrapped.
  const auto in_region = [&](std::int64_t x, std::int64_t y) {
    return x >= box.x0 && y >= box.y0 && x < box.x1 && y < box.y1 &&
           inside[box.index(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y))] != 0;
  };
  for (std::uint32_t y = box.y0; y < box.y1; ++y) {
    for (std::uint32_t x = box.x0; x < box.x1; ++x) {
      if (inside[box.index(x, y)] == 0) continue;
      const std::int64_t sx = x;
      const std::int64_t sy = y;
      const bool edge = !in_region(sx - 1, sy) || !in_region(sx + 1, sy) ||
                        !in_region(sx, sy - 1) || !in_region(sx, sy + 1);
      if (edge && is_ink(x, y)) {
        marked[box.index(x, y)] = 1;
        pending.emplace_back(x, y);
      }
    }
  }
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    // Ink spreads through diagonal contact too, although the edge test above uses four neighbours
    // only.
    for (std::int64_t dy = -1; dy <= 1; ++dy) {
      for (std::int64_t dx = -1; dx <= 1; ++dx) {
        const std::int64_t nx = std::int64_t{x} + dx;
        const std::int64_t ny = std::int64_t{y} + dy;
        if (!in_region(nx, ny)) continue;
        const auto ux = static_cast<std::uint32_t>(nx);
        const auto uy = static_cast<std::uint32_t>(ny);
        std::uint8_t& mark = marked[box.index(ux, uy)];
        if (mark != 0 || !is_ink(ux, uy)) continue;
        // Marked before it is queued, so no pixel enters the list twice and the loop ends.
        mark = 1;
        pending.emplace_back(ux, uy);
      }
    }
  }

  std::vector<std::uint8_t> kept(ink_inside.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    kept[i] = static_cast<std::uint8_t>(ink_inside[i] & (marked[i] ^ 1));
  }
  // All ink on the region's edge has been removed, so the kept ink cannot touch the box and the
  // quiet zone test cannot fail here.
  LocateOutcome second = locate_symbol(picture, check_quiet_zone, &kept);
  if (second.kind != LocateOutcome::Kind::found) return first;
  const ModuleGrid& g = second.geometry;
  // Half the symbol plus one module of quiet zone: 10 modules at pitch 4 reach 24 pixels from the
  // centre. Any removed ink whose pixel centre falls in that square rejects the second result,
  // even when check_quiet_zone is off, because that ink may belong to the symbol. A square along
  // the axes is enough, as only quarter turns are tried.
  const double half_side = static_cast<double>(g.modules) * g.pitch / 2.0 + g.pitch;
  for (std::uint32_t y = box.y0; y < box.y1; ++y) {
    const double dy = std::abs(y + 0.5 - g.centre_y);
    if (!(dy < half_side)) continue;
    for (std::uint32_t x = box.x0; x < box.x1; ++x) {
      if (marked[box.index(x, y)] != 0 && std::abs(x + 0.5 - g.centre_x) < half_side) {
        return first;
      }
    }
  }
  return second;
}

// Does not check the finder pattern itself, so the geometry should come from an outcome of kind
// found, with the foreground and threshold used in that search.
std::vector<std::uint8_t> sample_symbol(const ModuleGrid& geometry, const Frame& picture,
                                        CodeForeground foreground, double threshold) {
  return module_matrix(ModuleSampler(geometry, picture, foreground, threshold));
}

}  // namespace velmor::nodes::code_reader
