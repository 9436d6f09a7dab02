/*
 * Finds the marks in a grid of grey cells for one polarity and scores them against a font. A
 * threshold turns the cells into ink and near-ink masks with running sums, a flood fill gathers
 * ink into components, and each component's box is measured for contrast and likeness to the
 * glyphs. Boxes too wide for one character go to a splitter, which searches for cuts whose pieces
 * score better than the whole. Marks strictly inside another are dropped, and the rest come back
 * ordered by top, then left. Boxes use grid coordinates, the masks window coordinates.
 */
#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <unordered_map>

#include "geometry/pattern_orientation.hpp"
#include "nodes/string_reader/region_grid.hpp"

namespace velmor::nodes::string_reader {
namespace {

// One polarity's ink and near-ink masks over the stored window, with running sums of ink and
// inside cells so that any box's counts come in four reads.
class PassMasks {
 public:
  PassMasks(const RegionGrid& grid, double threshold, double quarter, Polarity polarity)
      : grid_(grid),
        width_(static_cast<std::int64_t>(grid.window_width)),
        height_(static_cast<std::int64_t>(grid.window_height)),
        left_(static_cast<std::int64_t>(grid.window_left)),
        top_(static_cast<std::int64_t>(grid.window_top)) {
    const std::size_t n = grid.cells.size();
    ink_.assign(n, 0);
    near_.assign(n, 0);
    // The bound loosens the threshold by quarter towards paper: with threshold 100 and quarter 20,
    // dark ink is below 100 and near-ink below 120, while light ink is above 100 and near-ink
    // above 80.
    const double near_bound =
        polarity == Polarity::dark ? threshold + quarter : threshold - quarter;
    for (std::size_t k = 0; k < n; ++k) {
      const GridCell& cell = grid.cells[k];
      // Cells outside the region stay 0 in both masks, so later code can test for ink without
      // asking whether the cell is inside.
      if (!cell.inside) {
        continue;
      }
      const bool dark = polarity == Polarity::dark;
      ink_[k] = static_cast<std::uint8_t>(dark ? cell.grey < threshold : cell.grey > threshold);
      near_[k] = static_cast<std::uint8_t>(dark ? cell.grey < near_bound : cell.grey > near_bound);
    }
    // The sum tables have one extra row and column of zeros, so neither the recurrence nor counts
    // needs a special case at the first row or column.
    const auto stride = static_cast<std::size_t>(width_ + 1);
    ink_sum_.assign(stride * static_cast<std::size_t>(height_ + 1), 0);
    inside_sum_.assign(ink_sum_.size(), 0);
    for (std::int64_t r = 0; r < height_; ++r) {
      for (std::int64_t c = 0; c < width_; ++c) {
        const std::size_t k = index(c, r);
        const std::size_t at =
            static_cast<std::size_t>(r + 1) * stride + static_cast<std::size_t>(c + 1);
        const std::size_t up = at - stride;
        ink_sum_[at] = ink_sum_[up] + ink_sum_[at - 1] - ink_sum_[up - 1] + ink_[k];
        inside_sum_[at] = inside_sum_[up] + inside_sum_[at - 1] - inside_sum_[up - 1] +
                          static_cast<std::uint32_t>(grid.cells[k].inside);
      }
    }
  }

  const RegionGrid& grid() const { return grid_; }
  std::int64_t width() const { return width_; }
  std::int64_t height() const { return height_; }
  std::int64_t left() const { return left_; }
  std::int64_t top() const { return top_; }

  // Window coordinates.
  std::size_t index(std::int64_t c, std::int64_t r) const {
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(c);
  }
  bool in_window(std::int64_t c, std::int64_t r) const {
    return c >= 0 && r >= 0 && c < width_ && r < height_;
  }
  bool ink(std::size_t k) const { return ink_[k] != 0; }
  bool near(std::size_t k) const { return near_[k] != 0; }
  bool inside(std::size_t k) const { return grid_.cells[k].inside; }

  // Ink and inside cells of the grid box [x0, x1) x [y0, y1), grid coordinates.
  std::pair<std::uint32_t, std::uint32_t> counts(std::int64_t x0, std::int64_t y0, std::int64_t x1,
                                                 std::int64_t y1) const {
    // Clamping lets a box reach past the window: with left_ 10 and width_ 20, the columns [5, 15)
    // become [0, 5), and only those five are counted.
    const std::int64_t a = std::clamp<std::int64_t>(x0 - left_, 0, width_);
    const std::int64_t b = std::clamp<std::int64_t>(x1 - left_, 0, width_);
    const std::int64_t c = std::clamp<std::int64_t>(y0 - top_, 0, height_);
    const std::int64_t d = std::clamp<std::int64_t>(y1 - top_, 0, height_);
    if (a >= b || c >= d) {
      return {0, 0};
    }
    const auto stride = static_cast<std::size_t>(width_ + 1);
    auto at = [&](std::int64_t x, std::int64_t y) {
      return static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x);
    };
    const std::uint32_t ink =
        ink_sum_[at(b, d)] - ink_sum_[at(a, d)] - ink_sum_[at(b, c)] + ink_sum_[at(a, c)];
    const std::uint32_t inside = inside_sum_[at(b, d)] - inside_sum_[at(a, d)] -
                                 inside_sum_[at(b, c)] + inside_sum_[at(a, c)];
    return {ink, inside};
  }

  // Takes inclusive edges, unlike counts, hence the + 1 on right and bottom.
  std::uint64_t count_ink(std::int64_t left, std::int64_t top, std::int64_t right,
                          std::int64_t bottom) const {
    return counts(left, top, right + 1, bottom + 1).first;
  }

 private:
  const RegionGrid& grid_;
  std::int64_t width_;
  std::int64_t height_;
  std::int64_t left_;
  std::int64_t top_;
  std::vector<std::uint8_t> ink_;
  std::vector<std::uint8_t> near_;
  std::vector<std::uint32_t> ink_sum_;
  std::vector<std::uint32_t> inside_sum_;
};

// Scans for unvisited ink and floods from it with an explicit stack, so a large component cannot
// exhaust the call stack. Cells are marked visited when pushed, not when popped, so each enters
// the stack at most once.
std::vector<Component> find_components(const PassMasks& masks) {
  std::vector<Component> components;
  std::vector<std::uint8_t> visited(masks.grid().cells.size(), 0);
  std::vector<std::pair<std::int64_t, std::int64_t>> stack;
  for (std::int64_t r = 0; r < masks.height(); ++r) {
    for (std::int64_t c = 0; c < masks.width(); ++c) {
      const std::size_t seed = masks.index(c, r);
      if (!masks.ink(seed) || visited[seed] != 0) {
        continue;
      }
      visited[seed] = 1;
      stack.emplace_back(c, r);
      Component part{c, r, c, r, 0, false};
      while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        part.left = std::min(part.left, x);
        part.right = std::max(part.right, x);
        part.top = std::min(part.top, y);
        part.bottom = std::max(part.bottom, y);
        ++part.cells;
        for (std::int64_t dy = -1; dy <= 1; ++dy) {
          for (std::int64_t dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0) {
              continue;
            }
            const std::int64_t nx = x + dx;
            const std::int64_t ny = y + dy;
            // One ink cell beside the window's border or an outside cell marks the whole
            // component, since its shape may continue beyond what can be read.
            if (!masks.in_window(nx, ny) || !masks.inside(masks.index(nx, ny))) {
              part.touches_edge = true;
              continue;
            }
            const std::size_t k = masks.index(nx, ny);
            if (masks.ink(k)) {
              if (visited[k] == 0) {
                visited[k] = 1;
                stack.emplace_back(nx, ny);
              }
              continue;
            }
            // In a single row, ink at columns 3 and 5 with near-ink at 4 becomes one component.
            // With near-ink at 4 and 5 and ink at 6 it stays two, because one near-ink cell does
            // not lead on to the next.
            if (!masks.near(k)) {
              continue;
            }
            // A near-ink cell bridges to the ink around it but joins nothing itself.
            for (std::int64_t by = -1; by <= 1; ++by) {
              for (std::int64_t bx = -1; bx <= 1; ++bx) {
                const std::int64_t qx = nx + bx;
                const std::int64_t qy = ny + by;
                if ((bx == 0 && by == 0) || !masks.in_window(qx, qy)) {
                  continue;
                }
                const std::size_t q = masks.index(qx, qy);
                if (masks.ink(q) && visited[q] == 0) {
                  visited[q] = 1;
                  stack.emplace_back(qx, qy);
                }
              }
            }
          }
        }
      }
      // Specks of one or two cells are dropped. The box moves to grid coordinates only here,
      // because the flood above works in window coordinates.
      if (part.cells >= 3) {
        part.left += masks.left();
        part.right += masks.left();
        part.top += masks.top();
        part.bottom += masks.top();
        components.push_back(part);
      }
    }
  }
  return components;
}

// Edges are inclusive grid coordinates, so a width is right - left + 1.
struct Box {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t right = 0;
  std::int64_t bottom = 0;
};

// Measures boxes against the font: contrast, and similarity to every glyph.
class MarkMeter {
 public:
  MarkMeter(const PassMasks& masks, const Font& font, double threshold, Polarity polarity)
      : masks_(masks), font_(font), threshold_(threshold), polarity_(polarity) {}

  Mark measure(const Box& box, bool touches_edge) const {
    Mark mark;
    mark.left = box.left;
    mark.top = box.top;
    mark.right = box.right;
    mark.bottom = box.bottom;
    mark.touches_edge = touches_edge;
    mark.contrast = contrast(box);
    // The scores run parallel to font_.glyphs, so the index from best_glyph also names the glyph.
    mark.scores.reserve(font_.glyphs.size());
    struct Resampled {
      std::size_t d;
      std::size_t e;
      std::vector<double> values;
    };
    // The resampled box depends only on the glyph's ink size, so glyphs of equal size share one
    // copy.
    std::vector<Resampled> sizes;
    const auto hb = static_cast<double>(box.bottom - box.top + 1);
    const auto wb = static_cast<double>(box.right - box.left + 1);
    for (const Glyph& glyph : font_.glyphs) {
      const std::size_t d = glyph.ink_width;
      const std::size_t e = glyph.ink_height;
      auto found = std::find_if(sizes.begin(), sizes.end(),
                                [&](const Resampled& s) { return s.d == d && s.e == e; });
      if (found == sizes.end()) {
        sizes.push_back({d, e, resample(box, d, e)});
        found = sizes.end() - 1;
      }
      const std::vector<double>& values = found->values;
      if (glyph.solid) {
        double sum = 0;
        for (const double v : values) {
          sum += v;
        }
        const double mean = values.empty() ? 0 : sum / static_cast<double>(values.size());
        // A solid glyph scores by ink share times the root of the aspect agreement: a full box 12
        // by 2 (aspect 6) against a 3 by 1 glyph (aspect 3) gives 100 * 1 * sqrt(0.5), about 70.7.
        const double ab = wb / hb;
        const double ag = static_cast<double>(d) / static_cast<double>(e);
        mark.scores.push_back(100 * mean * std::sqrt(std::min(ab, ag) / std::max(ab, ag)));
      } else {
        mark.scores.push_back(std::max(0.0, 100 * correlation(glyph.ink, values)));
      }
    }
    return mark;
  }

 private:
  // Difference between the mean grey of paper and of ink, taken over the box's cells inside the
  // region: means of 200 and 40 give 160. A box that lacks ink or paper has nothing to compare and
  // gives 0.
  double contrast(const Box& box) const {
    double ink_sum = 0;
    double paper_sum = 0;
    std::size_t ink_n = 0;
    std::size_t paper_n = 0;
    for (std::int64_t y = box.top; y <= box.bottom; ++y) {
      for (std::int64_t x = box.left; x <= box.right; ++x) {
        const std::int64_t c = x - masks_.left();
        const std::int64_t r = y - masks_.top();
        if (!masks_.in_window(c, r)) {
          continue;
        }
        const std::size_t k = masks_.index(c, r);
        if (!masks_.inside(k)) {
          continue;
        }
        const double grey = masks_.grid().cells[k].grey;
        const bool ink = polarity_ == Polarity::dark ? grey < threshold_ : grey > threshold_;
        if (ink) {
          ink_sum += grey;
          ++ink_n;
        } else {
          paper_sum += grey;
          ++paper_n;
        }
      }
    }
    if (ink_n == 0 || paper_n == 0) {
      return 0;
    }
    return std::abs(paper_sum / static_cast<double>(paper_n) -
                    ink_sum / static_cast<double>(ink_n));
  }

  // Resizes the box to d columns by e rows, each value being the share of ink in the grid cells it
  // overlaps. Rounding outwards keeps every source span at least one cell wide, and neighbours may
  // share a cell: a box 5 wide read as 2 columns uses [0, 3) and [2, 5).
  std::vector<double> resample(const Box& box, std::size_t d, std::size_t e) const {
    const auto hb = static_cast<double>(box.bottom - box.top + 1);
    const auto wb = static_cast<double>(box.right - box.left + 1);
    const auto top = static_cast<double>(box.top);
    const auto left = static_cast<double>(box.left);
    std::vector<double> values(d * e, 0.0);
    for (std::size_t r = 0; r < e; ++r) {
      const auto y0 = static_cast<std::int64_t>(
          std::floor(static_cast<double>(r) * hb / static_cast<double>(e) + top));
      const auto y1 = static_cast<std::int64_t>(
          std::ceil(static_cast<double>(r + 1) * hb / static_cast<double>(e) + top));
      for (std::size_t c = 0; c < d; ++c) {
        const auto x0 = static_cast<std::int64_t>(
            std::floor(static_cast<double>(c) * wb / static_cast<double>(d) + left));
        const auto x1 = static_cast<std::int64_t>(
            std::ceil(static_cast<double>(c + 1) * wb / static_cast<double>(d) + left));
        const auto [ink, inside] = masks_.counts(x0, y0, x1, y1);
        // Dividing by the inside cells, not by the area, keeps cells outside the region from
        // counting as paper.
        values[r * d + c] =
            inside == 0 ? 0.0 : static_cast<double>(ink) / static_cast<double>(inside);
      }
    }
    return values;
  }

  const PassMasks& masks_;
  const Font& font_;
  double threshold_;
  Polarity polarity_;
};

struct Aspects {
  double min = 0;
  double max = 0;
};

// Range of width over height among the tall glyphs. Short glyphs are left out because a dash 3
// wide and 1 high would raise the maximum to 3 and let joined characters pass as one. Without a
// tall glyph there is no range, and segment_marks then splits nothing.
std::optional<Aspects> tall_glyph_aspects(const Font& font) {
  std::optional<Aspects> aspects;
  for (const Glyph& glyph : font.glyphs) {
    if (!glyph_is_tall(glyph, font.cell_rows)) {
      continue;
    }
    const double a = static_cast<double>(glyph.ink_width) / static_cast<double>(glyph.ink_height);
    if (!aspects) {
      aspects = Aspects{a, a};
    } else {
      aspects->min = std::min(aspects->min, a);
      aspects->max = std::max(aspects->max, a);
    }
  }
  return aspects;
}

// Cuts a wide component into pieces where the font says characters should be, keeping the cut
// whose pieces score best on average when that beats the whole mark.
class Splitter {
 public:
  // Serves one component: memo_ is keyed by columns relative to the part, so a second component
  // needs its own splitter.
  Splitter(const PassMasks& masks, const MarkMeter& meter, const Font& font, const Component& part,
           Aspects aspects)
      : masks_(masks), meter_(meter), font_(font), part_(part), aspects_(aspects) {}

  std::optional<std::vector<Mark>> split(const Mark& whole) {
    const std::int64_t w = part_.right - part_.left + 1;
    const auto wr = static_cast<double>(w);
    const auto h = static_cast<double>(part_.bottom - part_.top + 1);
    // Both limits must be set before cuts_for, which reads them. With h 20 and aspects 0.5 to 0.8,
    // piece widths run from 6 to 20.8; a component 40 wide then gets kmax 7, tries 2 to 6 pieces
    // and skips 7, since 40 / 7 is below 6.
    wmin_ = aspects_.min * h * 0.6;
    wmax_ = aspects_.max * h * 1.3;
    const std::uint64_t kmax = std::min<std::uint64_t>(
        std::max<std::uint64_t>(saturating_count(std::ceil(wr / wmin_)), 2), 32);
    // The whole mark's best score is the bar to beat. Only a strictly higher average replaces it,
    // so on a tie the cut with fewer pieces stays.
    double best = 0;
    if (!whole.scores.empty()) {
      best = std::max(best, whole.scores[best_glyph(whole)]);
    }
    std::optional<std::vector<std::int64_t>> chosen;
    for (std::uint64_t k = 2; k <= kmax; ++k) {
      const double f = wr / static_cast<double>(k);
      if (!(wmin_ <= f && f <= wmax_)) {
        continue;
      }
      std::optional<std::pair<double, std::vector<std::int64_t>>> found = cuts_for(k, f, w);
      if (found && found->first / static_cast<double>(k) > best) {
        best = found->first / static_cast<double>(k);
        chosen = std::move(found->second);
      }
    }
    if (!chosen) {
      return std::nullopt;
    }
    std::vector<Mark> pieces;
    std::int64_t previous = -1;
    for (const std::int64_t cut : *chosen) {
      // A cut column belongs to neither piece: cuts 20 and 40 of a component 40 wide give columns
      // 0 to 19 and 21 to 39. Columns without ink give no box and so no mark.
      if (const std::optional<Box> box = piece_box(previous + 1, cut - 1)) {
        pieces.push_back(meter_.measure(*box, false));
      }
      previous = cut;
    }
    return pieces;
  }

 private:
  struct State {
    std::int64_t position;
    double total;
    std::size_t from;  // index of the previous step's state
  };

  // The best total over k pieces and its cuts, or none when some step has no state.
  std::optional<std::pair<double, std::vector<std::int64_t>>> cuts_for(std::uint64_t k, double f,
                                                                       std::int64_t w) {
    std::vector<std::vector<State>> steps;
    // A virtual cut just before column 0; its counterpart is the last step's cut at w, just past
    // the right edge.
    steps.push_back({State{-1, 0, 0}});
    for (std::uint64_t s = 1; s <= k; ++s) {
      std::int64_t first = w;
      std::int64_t last = w;
      if (s < k) {
        const double centre = static_cast<double>(s) * f;
        // An inner cut may stray 0.4 f from its even position: with k 2 and f 20 the columns 12 to
        // 28 are tried. The limits 1 and w - 2 leave at least one column for the first and last
        // piece.
        first = std::max<std::int64_t>(saturating_integer(std::ceil(centre - 0.4 * f)), 1);
        last = std::min<std::int64_t>(saturating_integer(std::trunc(centre + 0.4 * f)), w - 2);
      }
      std::vector<State> states;
      const std::vector<State>& before = steps.back();
      for (std::int64_t p = first; p <= last; ++p) {
        std::optional<State> pick;
        for (std::size_t q = 0; q < before.size(); ++q) {
          const std::int64_t width = p - before[q].position - 1;
          // Neighbouring ranges lie only about 0.2 f apart, so for small f no column may remain
          // between two cuts: at f 5, cuts 7 and 8 leave width 0.
          if (width <= 0) {
            continue;
          }
          const auto wd = static_cast<double>(width);
          // A width out of range scores 0 but stays possible, so one poor piece does not rule out
          // the whole cut.
          const double score =
              (wd < wmin_ || wd > wmax_) ? 0.0 : piece_score(before[q].position + 1, p - 1);
          const double total = before[q].total + score;
          if (!pick || total > pick->total) {
            pick = State{p, total, q};
          }
        }
        if (pick) {
          states.push_back(*pick);
        }
      }
      if (states.empty()) {
        return std::nullopt;
      }
      steps.push_back(std::move(states));
    }
    std::vector<std::int64_t> cuts(k);
    std::size_t at = 0;
    // The last step tried only column w, so it holds a single state; following from backwards out
    // of it yields the cuts from right to left.
    const double total = steps.back()[0].total;
    for (std::size_t s = k; s >= 1; --s) {
      const State& state = steps[s][at];
      cuts[s - 1] = state.position;
      at = state.from;
    }
    return std::make_pair(total, std::move(cuts));
  }

  // The piece's columns (relative to the component's left) with its rows narrowed to its ink.
  std::optional<Box> piece_box(std::int64_t first, std::int64_t last) const {
    const std::int64_t x0 = part_.left + first;
    const std::int64_t x1 = part_.left + last;
    std::optional<std::int64_t> top;
    std::int64_t bottom = 0;
    for (std::int64_t y = part_.top; y <= part_.bottom; ++y) {
      if (masks_.count_ink(x0, y, x1, y) > 0) {
        if (!top) {
          top = y;
        }
        bottom = y;
      }
    }
    if (!top) {
      return std::nullopt;
    }
    return Box{x0, *top, x1, bottom};
  }

  double piece_score(std::int64_t first, std::int64_t last) {
    // The columns are not negative, so as long as they fit 32 bits the two halves do not overlap
    // and each pair has its own key.
    const std::uint64_t key =
        (static_cast<std::uint64_t>(first) << 32U) ^ static_cast<std::uint64_t>(last);
    if (const auto it = memo_.find(key); it != memo_.end()) {
      return it->second;
    }
    double score = 0;
    if (const std::optional<Box> box = piece_box(first, last)) {
      const Mark mark = meter_.measure(*box, false);
      const Glyph& glyph = font_.glyphs[best_glyph(mark)];
      // A piece that looks most like a short glyph earns nothing, so cuts that slice characters
      // into dash-like scraps are not rewarded.
      if (glyph_is_tall(glyph, font_.cell_rows)) {
        score = std::max(0.0, mark.scores[best_glyph(mark)]);
      }
    }
    memo_.emplace(key, score);
    return score;
  }

  const PassMasks& masks_;
  const MarkMeter& meter_;
  const Font& font_;
  const Component& part_;
  Aspects aspects_;
  double wmin_ = 0;
  double wmax_ = 0;
  // Different piece counts and cut paths ask for the same columns, and a fresh score means
  // measuring a box against every glyph.
  std::unordered_map<std::uint64_t, double> memo_;
};

}  // namespace

// The >= lets the later glyph win a tie, and std::strong_order gives NaN a fixed place too. A mark
// without scores also returns 0, so a caller must know that scores exist before using the index.
std::size_t best_glyph(const Mark& mark) {
  std::size_t best = 0;
  for (std::size_t g = 1; g < mark.scores.size(); ++g) {
    if (std::strong_order(mark.scores[g], mark.scores[best]) >= 0) {
      best = g;
    }
  }
  return best;
}

std::vector<Component> ink_components(const RegionGrid& grid, double threshold, double quarter,
                                      Polarity polarity) {
  return find_components(PassMasks(grid, threshold, quarter, polarity));
}

std::vector<Mark> segment_marks(const RegionGrid& grid, double threshold, double quarter,
                                Polarity polarity, const Font& font) {
  const PassMasks masks(grid, threshold, quarter, polarity);
  const MarkMeter meter(masks, font, threshold, polarity);
  const std::optional<Aspects> aspects = tall_glyph_aspects(font);
  std::vector<Mark> marks;
  for (const Component& part : find_components(masks)) {
    Mark whole =
        meter.measure(Box{part.left, part.top, part.right, part.bottom}, part.touches_edge);
    const auto w = static_cast<double>(part.right - part.left + 1);
    const auto h = static_cast<double>(part.bottom - part.top + 1);
    // A component stays whole if the font has no tall glyph, if it touches the edge, if it is
    // narrow enough, or if ink fills more than three quarters of its box. At h 20 and a maximum
    // aspect of 0.8 the width limit is 18.4. The first test also makes the later uses of *aspects
    // valid.
    const bool keep = !aspects || part.touches_edge || w <= aspects->max * h * 1.15 ||
                      static_cast<double>(masks.count_ink(part.left, part.top, part.right,
                                                          part.bottom)) > 0.75 * w * h;
    if (!keep) {
      Splitter splitter(masks, meter, font, part, *aspects);
      if (std::optional<std::vector<Mark>> pieces = splitter.split(whole)) {
        for (Mark& piece : *pieces) {
          marks.push_back(std::move(piece));
        }
        continue;
      }
    }
    marks.push_back(std::move(whole));
  }
  // Drop every mark whose box lies strictly inside another's.
  std::vector<Mark> kept;
  kept.reserve(marks.size());
  for (std::size_t a = 0; a < marks.size(); ++a) {
    const Mark& m = marks[a];
    // All four sides must lie strictly outside, so a mark never encloses itself, and of two marks
    // that share an edge line neither removes the other.
    const bool enclosed = std::any_of(marks.begin(), marks.end(), [&](const Mark& o) {
      return o.left < m.left && o.top < m.top && o.right > m.right && o.bottom > m.bottom;
    });
    if (!enclosed) {
      kept.push_back(m);
    }
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Mark& a, const Mark& b) {
    return a.top != b.top ? a.top < b.top : a.left < b.left;
  });
  return kept;
}

}  // namespace velmor::nodes::string_reader
