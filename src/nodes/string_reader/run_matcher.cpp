/*
 * Turns one run of marks into a string with its score, or into a refusal that gives the reason in
 * words. The font scale and the line's position are estimated from the run's tall marks, and each
 * mark is then held against them to leave a list of possible glyphs, most similar first.
 * Homogeneity says how well a mark agrees with the rest of its run in size, proportion and
 * contrast. If the model has a pattern, a dynamic programme picks the characters that satisfy it
 * at the highest total value. The steps share the estimated line and the list of places, so they
 * must run in the order the reading method gives them.
 */
#include "nodes/string_reader/run_matcher.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/number_text.hpp"
#include "base/utf8.hpp"

namespace velmor::nodes::string_reader {
namespace {

// The value at index n / 2 of the sorted list (the upper middle for an even count), or the
// default for an empty list.
double median(std::vector<double> values, double fallback) {
  if (values.empty()) {
    return fallback;
  }
  // Sorts the function's own copy, so the caller's list keeps its order. For 4, 1, 3, 2 the sorted
  // list is 1, 2, 3, 4 and index 4 / 2 gives 3; no mean of the two middle values is taken.
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Holds a homogeneity term at 0 when a value is more than twice its median: 50 against a median of
// 20 gives 1 - 30 / 20 = -0.5, which becomes 0.
double clamp01(double value) {
  return std::clamp(value, 0.0, 1.0);
}

// The edges of a mark are inclusive, hence the + 1: left 10 and right 19 make a width of 10.
double mark_width(const Mark& mark) {
  return static_cast<double>(mark.right - mark.left + 1);
}
double mark_height(const Mark& mark) {
  return static_cast<double>(mark.bottom - mark.top + 1);
}

// An empty set accepts nothing under InSet and everything under NotInSet.
bool accepts(const PatternPosition& cls, char32_t c) {
  switch (cls.kind) {
    case ClassKind::AnyChar:
      return true;
    case ClassKind::InSet:
      return std::find(cls.chars.begin(), cls.chars.end(), c) != cls.chars.end();
    case ClassKind::NotInSet:
      return std::find(cls.chars.begin(), cls.chars.end(), c) == cls.chars.end();
  }
  return false;
}

// The highest value (similarity and homogeneity averaged) of a candidate the class accepts;
// `last_of_equals` picks the later of equal candidates.
std::optional<std::size_t> best_accepted(const StringPosition& position, const PatternPosition& cls,
                                         bool last_of_equals) {
  std::optional<std::size_t> best;
  for (std::size_t c = 0; c < position.candidates.size(); ++c) {
    const Candidate& candidate = position.candidates[c];
    if (!accepts(cls, candidate.character)) {
      continue;
    }
    if (!best) {
      best = c;
      continue;
    }
    // Comparing similarity alone is enough, because homogeneity belongs to the position and adds
    // the same amount to each of its candidates.
    const double value = candidate.similarity;
    const double held = position.candidates[*best].similarity;
    if (value > held || (last_of_equals && value == held)) {
      best = c;
    }
  }
  return best;
}

// Similarity 80 with homogeneity 60 is worth 70. The final score averages the same quantity, so a
// change here without one in finish would make the pattern choice favour something other than the
// score.
double candidate_value(const StringPosition& position, std::size_t c) {
  return (position.candidates[c].similarity + position.homogeneity) / 2;
}

// The print of one run as the matcher sees it.
struct Line {
  // Picture units per row of the font, so a glyph with 7 rows of ink at scale 3 is expected to be
  // 21 high.
  double scale = 1;
  double median_height = 1;
  // Where row 0 of the font's cell falls in the picture; a glyph's ink is expected to start at
  // line_top + ink_top * scale.
  double line_top = 0;
  double median_width = 1;
};

// One position of the string: either a mark or a reported space. For a space, mark stays null and
// glyphs stays empty, so code that uses either must test space first. The edges are inclusive, as
// they are in a mark.
struct Place {
  bool space = false;
  const Mark* mark = nullptr;
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t right = 0;
  std::int64_t bottom = 0;
  std::vector<std::size_t> glyphs;  // candidate glyphs of a character, most similar first
  StringPosition reading;
};

// Holds references to its inputs, which must outlive it. places_ is appended to and never cleared,
// so one matcher serves one call of read.
class RunMatcher {
 public:
  RunMatcher(const std::vector<Mark>& marks, const MarkRun& run, const StringSpec& spec,
             const StringModel& model, const Font& font)
      : marks_(marks), run_(run), spec_(spec), model_(model), font_(font) {}

  // The string read, or the reason it is not.
  Result<StringRead> read() {
    for (const auto& [index, spaces] : run_) {
      if (marks_[index].touches_edge) {
        return Error(
            "a character touches the edge of the region or of the picture, so it may be cut off, "
            "and a string with part of a character in it is not read");
      }
    }
    // Only marks whose best glyph is tall set the scale and the line. On a dot or a dash, one unit
    // of rounding is a large share of the height and would upset the estimate.
    std::vector<const Mark*> tall;
    for (const auto& [index, spaces] : run_) {
      if (is_tall(best_glyph(marks_[index]))) {
        tall.push_back(&marks_[index]);
      }
    }
    if (tall.empty()) {
      return Error(
          "no character in the run is as tall as half the font's cell, so there is no line to "
          "read its marks against");
    }
    estimate_line(tall);
    VELMOR_CHECK(check_scale());
    VELMOR_CHECK(check_straight(tall));
    make_places();
    // The count includes reported spaces, since they have places of their own by now.
    if (places_.size() < spec_.size.min || places_.size() > spec_.size.max) {
      return Error(std::to_string(places_.size()) + " characters were read where `size` allows " +
                   std::to_string(spec_.size.min) + " to " + std::to_string(spec_.size.max));
    }
    VELMOR_CHECK(find_candidates());
    // Needs the sorted glyph lists from find_candidates, as it measures each mark against the
    // first glyph in its list.
    score_homogeneity();
    return finish();
  }

 private:
  bool is_tall(std::size_t glyph) const {
    return glyph_is_tall(font_.glyphs[glyph], font_.cell_rows);
  }

  void estimate_line(const std::vector<const Mark*>& tall) {
    std::vector<double> widths;
    for (const auto& [index, spaces] : run_) {
      // Widths come from each mark in the run, short ones included, while the scale and heights
      // below come from the tall ones.
      widths.push_back(mark_width(marks_[index]));
    }
    line_.median_width = median(widths, 1);
    std::vector<double> scales;
    std::vector<double> heights;
    for (const Mark* mark : tall) {
      const Glyph& glyph = font_.glyphs[best_glyph(*mark)];
      scales.push_back(mark_height(*mark) / static_cast<double>(glyph.ink_height));
      heights.push_back(mark_height(*mark));
    }
    line_.scale = median(scales, 1);
    line_.median_height = median(heights, 1);
    // A second pass is needed because each top is projected back to the cell's row 0 with the
    // median scale. A mark with top 50 whose glyph's ink starts at row 2 gives 50 - 2 * 3 = 44 at
    // scale 3.
    std::vector<double> tops;
    for (const Mark* mark : tall) {
      const Glyph& glyph = font_.glyphs[best_glyph(*mark)];
      tops.push_back(static_cast<double>(mark->top) -
                     static_cast<double>(glyph.ink_top) * line_.scale);
    }
    line_.line_top = median(tops, 0);
  }

  Status check_scale() const {
    const ScaleSpec& s = spec_.scale;
    // Both limits are allowed. With nominal 4, min 0.8 and max 1.25, scales from 3.2 to 5 pass.
    if (line_.scale < s.nominal * s.min || line_.scale > s.nominal * s.max) {
      return Error("the characters are printed at " + fixed_text(line_.scale, 2) +
                   " times the font, outside `scale.nominal` " + number_text(s.nominal) +
                   " times `scale.min` " + number_text(s.min) + " to `scale.max` " +
                   number_text(s.max));
    }
    return ok();
  }

  Status check_straight(const std::vector<const Mark*>& tall) const {
    if (tall.size() < 2) {
      return ok();
    }
    std::vector<double> xs;
    std::vector<double> ys;
    for (const Mark* mark : tall) {
      // The + 1 puts the centre in the middle of the inclusive extent: 10 to 19 gives 15.
      xs.push_back(static_cast<double>(mark->left + mark->right + 1) / 2);
      ys.push_back(static_cast<double>(mark->top + mark->bottom + 1) / 2);
    }
    // Fits a least-squares line through the centres. Working from the means keeps the sums small
    // and makes the slope simply sxy / sxx.
    double mean_x = 0;
    double mean_y = 0;
    for (std::size_t k = 0; k < xs.size(); ++k) {
      mean_x += xs[k];
      mean_y += ys[k];
    }
    mean_x /= static_cast<double>(xs.size());
    mean_y /= static_cast<double>(ys.size());
    double sxx = 0;
    double sxy = 0;
    for (std::size_t k = 0; k < xs.size(); ++k) {
      sxx += (xs[k] - mean_x) * (xs[k] - mean_x);
      sxy += (xs[k] - mean_x) * (ys[k] - mean_y);
    }
    // Centres that all share one x have no slope, and dividing by sxx would fail, so such a run is
    // passed as straight.
    if (!(sxx > 0)) {
      return ok();
    }
    const double slope = sxy / sxx;
    // The limit depends on the character width and not on a fixed angle. At median width 20 and
    // scale 2 the drift may be 1 unit, a slope of 0.05 or about 2.9 degrees.
    if (line_.median_width * std::abs(slope) > 0.5 * line_.scale) {
      // Rows grow downwards, so the factor that turns radians into degrees is negative: a string
      // rising to the right is reported with a positive angle.
      return Error("the string runs " + fixed_text(std::atan(slope) * -57.29577951308232, 1) +
                   " degrees crooked to the region, which moves a stroke by more than half a row "
                   "of the font across one character. Hang the region on a fixture that turns "
                   "with the label");
    }
    return ok();
  }

  void make_places() {
    const Mark* previous = nullptr;
    for (const auto& [index, spaces] : run_) {
      const Mark& mark = marks_[index];
      // Spaces before the first mark get no place, as there is no previous mark to measure the gap
      // from.
      if (spec_.report_spaces && spaces > 0 && previous != nullptr) {
        const auto gap = static_cast<double>(mark.left - previous->right - 1);
        // Shares the gap evenly among the spaces. With the previous mark ending at 10, the next
        // starting at 21 and two spaces, the gap is 10 and the step 5, giving places 11 to 15 and
        // 16 to 20.
        const double step = gap / static_cast<double>(spaces);
        for (std::size_t k = 0; k < spaces; ++k) {
          Place place;
          place.space = true;
          place.left = previous->right + 1 +
                       static_cast<std::int64_t>(std::round(static_cast<double>(k) * step));
          // When the gap is narrower than the number of spaces, rounding could put the right edge
          // before the left; the maximum keeps each space at least one unit wide.
          place.right =
              std::max(previous->right +
                           static_cast<std::int64_t>(std::round(static_cast<double>(k + 1) * step)),
                       place.left);
          place.top = previous->top;
          place.bottom = previous->bottom;
          // A space gets full marks for both measures, so it passes floors of up to 100 and raises
          // the mean score. If there is a pattern, it must still accept the space character.
          place.reading.candidates = {Candidate{U' ', 100}};
          place.reading.homogeneity = 100;
          places_.push_back(std::move(place));
        }
      }
      Place place;
      place.mark = &mark;
      place.left = mark.left;
      place.top = mark.top;
      place.right = mark.right;
      place.bottom = mark.bottom;
      places_.push_back(std::move(place));
      previous = &mark;
    }
  }

  bool passes_size(const Mark& mark, const Glyph& glyph) const {
    const double lo = spec_.scale.char_scale.min;
    const double hi = spec_.scale.char_scale.max;
    const double height = mark_height(mark);
    const double width = mark_width(mark);
    // A tall glyph is judged by height alone, against the other tall marks, and its width is not
    // tested here.
    if (glyph_is_tall(glyph, font_.cell_rows)) {
      const double ratio = height / line_.median_height;
      return lo <= ratio && ratio <= hi;
    }
    const double eh = static_cast<double>(glyph.ink_height) * line_.scale;
    const double ew = static_cast<double>(glyph.ink_width) * line_.scale;
    // Short glyphs get one unit of slack, and only one direction has to meet the limits while the
    // other stays within half to double. With limits 0.8 to 1.2 and 6 by 6 expected, a mark 7 high
    // and 9 wide passes: 8 / 6 and 6 / 6 satisfy the height, 10 / 6 and 8 / 6 the looser width.
    const bool across = (height + 1) / eh >= lo && (height - 1) / eh <= hi &&
                        (width + 1) / ew >= 0.5 && (width - 1) / ew <= 2;
    const bool along = (width + 1) / ew >= lo && (width - 1) / ew <= hi &&
                       (height + 1) / eh >= 0.5 && (height - 1) / eh <= 2;
    return across || along;
  }

  // How many rows of the font the mark's top lies from where the font puts this glyph's ink.
  double placement_offset(const Mark& mark, const Glyph& glyph) const {
    // The distance is in the units of mark.top, in either direction. The caller therefore compares
    // it with a length multiplied by the scale, and the message divides it by the scale to speak
    // of rows.
    return std::abs(static_cast<double>(mark.top) -
                    (line_.line_top + static_cast<double>(glyph.ink_top) * line_.scale));
  }

  Status find_candidates() {
    std::size_t number = 0;
    for (Place& place : places_) {
      if (place.space) {
        continue;
      }
      const Mark& mark = *place.mark;
      bool some_size_fits = false;
      for (std::size_t g = 0; g < font_.glyphs.size(); ++g) {
        const Glyph& glyph = font_.glyphs[g];
        if (!passes_size(mark, glyph)) {
          continue;
        }
        some_size_fits = true;
        // Only short glyphs are tested for placement, which tells apart similar shapes that sit at
        // different heights. The allowance is a quarter of the cell: 8 units for 16 rows at scale
        // 2.
        if (!is_tall(g) && placement_offset(mark, glyph) >
                               static_cast<double>(font_.cell_rows) * line_.scale * 0.25) {
          continue;
        }
        place.glyphs.push_back(g);
      }
      if (place.glyphs.empty()) {
        return Error(no_candidate(mark, number, some_size_fits));
      }
      // Scores are indexed by glyph, so the indices are sorted and not the scores. The stable sort
      // leaves glyphs of equal score in font order, which settles the first reading of a tie.
      std::stable_sort(place.glyphs.begin(), place.glyphs.end(), [&](std::size_t a, std::size_t b) {
        return mark.scores[a] > mark.scores[b];
      });
      for (const std::size_t g : place.glyphs) {
        place.reading.candidates.push_back({font_.glyphs[g].character, mark.scores[g]});
      }
      ++number;
    }
    return ok();
  }

  std::string no_candidate(const Mark& mark, std::size_t number, bool some_size_fits) const {
    const std::size_t g = best_glyph(mark);
    const Glyph& glyph = font_.glyphs[g];
    const std::string shape = character_text(glyph.character);
    // True means that at least one glyph passed the size test and each that did was turned down
    // for its placement; otherwise size alone ruled out the whole font.
    if (some_size_fits) {
      return "character " + std::to_string(number) + " is shaped like '" + shape + "' and sits " +
             fixed_text(placement_offset(mark, glyph) / line_.scale, 1) +
             " rows of the font from where the font puts one, so it is not a character of this "
             "line";
    }
    std::string phrase;
    if (is_tall(g)) {
      phrase = fixed_text(mark_height(mark) / line_.median_height, 2) +
               " times the size of the rest, outside";
    } else {
      phrase =
          fixed_text(mark_height(mark) / (static_cast<double>(glyph.ink_height) * line_.scale), 2) +
          " times the size of the rest across the line and " +
          fixed_text(mark_width(mark) / (static_cast<double>(glyph.ink_width) * line_.scale), 2) +
          " along it, and a mark this short needs one of the two inside";
    }
    return "character " + std::to_string(number) + ", shaped like '" + shape + "', is " + phrase +
           " `scale.char` " + number_text(spec_.scale.char_scale.min) + " to " +
           number_text(spec_.scale.char_scale.max);
  }

  void score_homogeneity() {
    std::vector<double> contrasts;
    for (const auto& [index, spaces] : run_) {
      contrasts.push_back(marks_[index].contrast);
    }
    const double median_contrast = median(contrasts, 0);
    // Places for spaces keep 0 in these lists so that the indices match places_. They are left out
    // of the medians and skipped in both passes.
    std::vector<double> effective(places_.size(), 0);
    std::vector<double> proportion(places_.size(), 0);
    std::vector<double> proportions;
    for (std::size_t p = 0; p < places_.size(); ++p) {
      const Place& place = places_[p];
      if (place.space) {
        continue;
      }
      const Glyph& g = font_.glyphs[place.glyphs.front()];
      const double height = mark_height(*place.mark);
      // A short mark takes its expected height, kept within one unit of the measured one, so that
      // rounding does not distort its proportion. If 6 is expected, a measured 7 counts as 6 and a
      // measured 9 as 8.
      effective[p] =
          glyph_is_tall(g, font_.cell_rows)
              ? height
              : std::clamp(static_cast<double>(g.ink_height) * line_.scale, height - 1, height + 1);
      // Horizontal scale over vertical scale: width 12 on 5 columns of ink and height 21 on 7 rows
      // give 2.4 / 3 = 0.8.
      proportion[p] = (mark_width(*place.mark) / static_cast<double>(g.ink_width)) /
                      (effective[p] / static_cast<double>(g.ink_height));
      proportions.push_back(proportion[p]);
    }
    const double median_proportion = median(proportions, 1);
    // The second pass has to wait until the median proportion over all the marks is known.
    for (std::size_t p = 0; p < places_.size(); ++p) {
      Place& place = places_[p];
      if (place.space) {
        continue;
      }
      const Glyph& g = font_.glyphs[place.glyphs.front()];
      const double mh = line_.median_height;
      const double scale = line_.scale;
      double size = 0;
      if (glyph_is_tall(g, font_.cell_rows)) {
        size = mh > 0 ? clamp01(1 - std::abs(effective[p] - mh) / mh) : 0;
      } else if (scale > 0) {
        const double along = clamp01(
            1 -
            std::abs(mark_width(*place.mark) / static_cast<double>(g.ink_width) - scale) / scale);
        const double across =
            clamp01(1 - std::abs(effective[p] / static_cast<double>(g.ink_height) - scale) / scale);
        // Takes the better direction, in line with passes_size, which accepts a short mark on one
        // direction.
        size = std::max(along, across);
      }
      const double proportions_term =
          median_proportion > 0
              ? clamp01(1 - std::abs(proportion[p] - median_proportion) / median_proportion)
              : 0;
      const double contrast_term =
          median_contrast > 0
              ? clamp01(1 - std::abs(place.mark->contrast - median_contrast) / median_contrast)
              : 0;
      // Equal weights on a scale of 0 to 100: terms of 0.9, 0.8 and 1 give 90.
      place.reading.homogeneity = (size + proportions_term + contrast_term) / 3 * 100;
    }
  }

  Result<StringRead> finish() const {
    std::u32string pixels;
    std::vector<StringPosition> readings;
    for (const Place& place : places_) {
      // The first candidate is the most similar one, so this string is what the shapes alone say.
      // It stands as the result when the model has no pattern.
      pixels.push_back(place.reading.candidates.front().character);
      readings.push_back(place.reading);
    }
    std::u32string chosen = pixels;
    if (model_.positions) {
      std::optional<std::u32string> picked = choose_characters(readings, *model_.positions);
      if (!picked) {
        return Error("the characters read as \"" + utf8_encode(pixels) +
                     "\", and no reading of them satisfies the pattern `" + model_.pattern + "`");
      }
      chosen = std::move(*picked);
    }
    StringRead read;
    read.name = spec_.name;
    read.scale = line_.scale;
    double total = 0;
    for (std::size_t p = 0; p < places_.size(); ++p) {
      const Place& place = places_[p];
      double similarity = 0;
      // Several glyphs may carry the same character; as the list is sorted, the first match has
      // the highest similarity.
      for (const Candidate& candidate : place.reading.candidates) {
        if (candidate.character == chosen[p]) {
          similarity = candidate.similarity;
          break;
        }
      }
      if (chosen[p] != pixels[p]) {
        read.corrections.push_back({p, pixels[p], chosen[p]});
      }
      const double homogeneity = place.reading.homogeneity;
      // One position under either floor refuses the whole string, however good the mean is. A
      // value equal to its floor passes.
      if (similarity < spec_.score.similarity || homogeneity < spec_.score.homogeneity) {
        return Error("character " + std::to_string(p) + " reads as '" + character_text(chosen[p]) +
                     "' at similarity " + fixed_text(similarity, 0) + " and homogeneity " +
                     fixed_text(homogeneity, 0) + ", under the floors of " +
                     number_text(spec_.score.similarity) + " and " +
                     number_text(spec_.score.homogeneity));
      }
      // The + 1 turns the inclusive right and bottom edges into outer edges, so a mark from 10 to
      // 19 is reported as 10 to 20.
      read.chars.push_back({similarity, homogeneity, static_cast<double>(place.left),
                            static_cast<double>(place.top), static_cast<double>(place.right + 1),
                            static_cast<double>(place.bottom + 1), chosen[p]});
      total += (similarity + homogeneity) / 2;
    }
    read.score = places_.empty() ? 0 : total / static_cast<double>(places_.size());
    if (read.score < spec_.score.acceptance) {
      return Error("the string scores " + fixed_text(read.score, 0) +
                   ", under `score.acceptance` " + number_text(spec_.score.acceptance));
    }
    read.text = utf8_encode(chosen);
    return read;
  }

  const std::vector<Mark>& marks_;
  const MarkRun& run_;
  const StringSpec& spec_;
  const StringModel& model_;
  const Font& font_;
  Line line_;
  std::vector<Place> places_;
};

}  // namespace

// Splits the positions into consecutive stretches, one for each pattern entry and between its min
// and max long, so that the total value is highest. Returns nothing if no split covers all the
// positions; with no positions, that depends on each entry having a min of 0.
std::optional<std::u32string> choose_characters(const std::vector<StringPosition>& positions,
                                                const std::vector<PatternPosition>& pattern) {
  const std::size_t n = positions.size();
  const std::size_t p_count = pattern.size();
  constexpr double kUnreached = -std::numeric_limits<double>::infinity();
  // A cell holds the value of the best reading reaching it: the sum of its stretches' values.
  std::vector<double> best((n + 1) * (p_count + 1), kUnreached);
  std::vector<std::size_t> back(best.size(), 0);
  // Cell (i, j) stands for the first i positions read by the first j pattern entries. With three
  // entries a row has 4 cells, so (2, 1) is index 9.
  auto at = [&](std::size_t i, std::size_t j) { return i * (p_count + 1) + j; };
  best[at(0, 0)] = 0;
  for (std::size_t j = 0; j < p_count; ++j) {
    const PatternPosition& cls = pattern[j];
    for (std::size_t i = 0; i <= n; ++i) {
      const double start = best[at(i, j)];
      if (start == kUnreached) {
        continue;
      }
      // The bound by n - i keeps positions[i + k - 1] in range even when max is far larger than
      // the string.
      const std::uint64_t longest = std::min<std::uint64_t>(n - i, cls.max);
      double sum = 0;
      for (std::uint64_t k = 0; k <= longest; ++k) {
        // Length 0 adds no value and lets an entry with min 0 be skipped.
        if (k >= 1) {
          const StringPosition& position = positions[i + k - 1];
          const std::optional<std::size_t> c = best_accepted(position, cls, false);
          if (!c) {
            // Each longer stretch would also contain the refused position, so none of them can
            // work.
            break;
          }
          sum += candidate_value(position, *c);
        }
        if (k < cls.min) {
          continue;
        }
        const std::size_t cell = at(i + k, j + 1);
        // The strict comparison keeps the earliest start among equal sums. With three positions
        // worth 100 each and two entries taking 1 to 2 characters, cell (3, 2) is first reached
        // from 1 and keeps it, so the split is 1 and 2.
        if (start + sum > best[cell]) {
          best[cell] = start + sum;
          back[cell] = i;
        }
      }
    }
  }
  if (best[at(n, p_count)] == kUnreached) {
    return std::nullopt;
  }
  std::u32string chosen(n, U' ');
  std::size_t i = n;
  // Walks back from the full cell, where back gives the start of each entry's stretch. Column j
  // belongs to pattern[j - 1], and stopping at 1 keeps the unsigned index from wrapping.
  for (std::size_t j = p_count; j >= 1; --j) {
    const std::size_t from = back[at(i, j)];
    for (std::size_t s = from; s < i; ++s) {
      // Equal candidates have the same value, so taking the later one here does not change the
      // total found above, only which character is written.
      const std::optional<std::size_t> c = best_accepted(positions[s], pattern[j - 1], true);
      if (c) {
        chosen[s] = positions[s].candidates[*c].character;
      }
    }
    i = from;
  }
  return chosen;
}

// Appends exactly one entry, to strings or to refusals, and leaves what earlier runs added in
// place. A refusal also carries the number of marks in the run.
void match_run(const std::vector<Mark>& marks, const MarkRun& run, const StringSpec& spec,
               const StringModel& model, const Font& font, std::vector<StringRead>& strings,
               std::vector<Refusal>& refusals) {
  RunMatcher matcher(marks, run, spec, model, font);
  Result<StringRead> outcome = matcher.read();
  if (outcome.ok()) {
    strings.push_back(std::move(outcome).value());
  } else {
    refusals.push_back({outcome.error().text(), run.size()});
  }
}

}  // namespace velmor::nodes::string_reader
