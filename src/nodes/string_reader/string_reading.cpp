/*
 * Reads strings out of a sampled picture region within a time budget. read_strings samples the
 * region once, then takes each spec with its model through one or two polarity passes. A pass
 * segments marks, groups them into lines, cuts the lines into runs at wide gaps and gives each run
 * to match_run, which adds strings or refusals. The better pass of a spec is kept, and the
 * outcome's status tells whether strings were read, marks were found without a match, nothing was
 * found, or time ran out.
 */
#include "nodes/string_reader/string_reading.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>

#include "nodes/string_reader/run_matcher.hpp"

namespace velmor::nodes::string_reader {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kTimeoutReason = "the read budget ran out before a string was read";

// How well a mark fits the line: the overlap of its rows with the cell the line's reference
// mark implies, over the smaller of the two heights.
double line_overlap(const std::vector<Mark>& marks, const std::vector<std::size_t>& line,
                    const Mark& mark, const Font& font) {
  // The last mark stands in when the line holds no tall glyph; otherwise the rightmost tall one is
  // the reference. The line must not be empty, which mark_lines ensures by starting every line
  // with a mark.
  std::size_t reference = line.back();
  for (auto it = line.rbegin(); it != line.rend(); ++it) {
    if (glyph_is_tall(font.glyphs[best_glyph(marks[*it])], font.cell_rows)) {
      reference = *it;
      break;
    }
  }
  const Mark& ref = marks[reference];
  const Glyph& glyph = font.glyphs[best_glyph(ref)];
  // The mark's height over its glyph's ink height gives the scale, and the whole cell follows from
  // it. With ink_height 20, ink_top 5 and cell_rows 30, a reference on rows 110 to 149 gives sigma
  // 2 and a cell from 100 to 160.
  const double sigma =
      static_cast<double>(ref.bottom - ref.top + 1) / static_cast<double>(glyph.ink_height);
  const double cell_top = static_cast<double>(ref.top) - static_cast<double>(glyph.ink_top) * sigma;
  const double h = static_cast<double>(font.cell_rows) * sigma;
  const double top = static_cast<double>(mark.top);
  const double bottom = static_cast<double>(mark.bottom) + 1.0;
  // Dividing by the smaller height lets a short mark, such as a dot, score fully when it lies
  // inside the cell. In that cell a mark on rows 150 to 169 overlaps by 10 of its 20 rows, giving
  // 0.5. Marks clear of the cell come out negative.
  return (std::min(bottom, cell_top + h) - std::max(cell_top, top)) / std::min(h, bottom - top);
}

// The right column is inclusive, hence the added one: columns 10 to 14 have their centre at 12.5.
double mark_centre(const Mark& mark) {
  return static_cast<double>(mark.left + mark.right + 1) / 2.0;
}

// The strings of one pass, its refusals and how many marks it found.
struct Pass {
  std::vector<StringRead> strings;
  std::vector<Refusal> refusals;
  std::size_t marks = 0;
};

Pass read_pass(const SampledRegion& sampled, Polarity polarity, const StringSpec& spec,
               const StringModel& model, const Font& font) {
  Pass pass;
  const std::vector<Mark> marks =
      segment_marks(sampled.grid, sampled.threshold, sampled.quarter, polarity, font);
  pass.marks = marks.size();
  for (const std::vector<std::size_t>& line : mark_lines(marks, font)) {
    for (const MarkRun& run : line_runs(marks, line, spec.max_consecutive_spaces)) {
      match_run(marks, run, spec, model, font, pass.strings, pass.refusals);
    }
  }
  // Best score first, because the cut to `count` and later_pass_wins both rely on it. Equal scores
  // keep the order they were found in, from upper lines to lower.
  std::stable_sort(pass.strings.begin(), pass.strings.end(),
                   [](const StringRead& a, const StringRead& b) { return a.score > b.score; });
  if (pass.strings.size() > spec.count) pass.strings.resize(spec.count);
  std::size_t read = 0;
  for (const StringRead& s : pass.strings) {
    read += static_cast<std::size_t>(std::count_if(
        s.chars.begin(), s.chars.end(), [](const CharRead& c) { return c.character != U' '; }));
  }
  // Counted after the cut, so marks of dropped strings are unexplained too. With 12 marks and kept
  // strings of 5 and 4 characters other than spaces, both strings get 3. The comparison keeps the
  // unsigned subtraction from wrapping.
  const std::uint64_t unexplained = read >= pass.marks ? 0 : pass.marks - read;
  for (StringRead& s : pass.strings) s.unexplained = unexplained;
  return pass;
}

// Whether a later pass's strings replace the model's: more of them, or as many with a strictly
// better first score.
bool later_pass_wins(const std::vector<StringRead>& kept, const std::vector<StringRead>& later) {
  // Three later strings beat two kept ones whatever their scores; with one each, 0.8 against 0.8
  // keeps the earlier pass.
  if (later.empty()) return false;
  if (kept.empty() || later.size() > kept.size()) return true;
  return later.size() == kept.size() && later.front().score > kept.front().score;
}

// With `count` 2 and certainty 0.9, scores of 0.95 and 0.92 make the next pass needless, while
// 0.95 and 0.85 do not.
bool certain(const std::vector<StringRead>& strings, const StringSpec& spec) {
  if (!spec.score.certainty) return false;
  const double certainty = *spec.score.certainty;
  const auto sure = std::count_if(strings.begin(), strings.end(),
                                  [&](const StringRead& s) { return s.score >= certainty; });
  return static_cast<std::size_t>(sure) >= spec.count;
}

// The order matters: dark runs first, so it wins ties and may spare the light pass.
std::vector<Polarity> passes_of(TextForeground foreground) {
  switch (foreground) {
    case TextForeground::black:
      return {Polarity::dark};
    case TextForeground::white:
      return {Polarity::light};
    case TextForeground::black_or_white:
      return {Polarity::dark, Polarity::light};
  }
  return {Polarity::dark};
}

// The elements of `from` are moved out, so the caller must not read them afterwards.
void append(std::vector<StringRead>& to, std::vector<StringRead>& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

ReadClock steady_read_clock() {
  return [] { return Clock::now(); };
}

Clock::duration read_budget(std::uint64_t milliseconds) {
  using Millis = std::chrono::duration<std::uint64_t, std::milli>;
  // The limit is worked out in milliseconds because converting a larger count to the clock's finer
  // ticks would overflow. Anything above it becomes the longest duration instead.
  const auto longest = std::chrono::duration_cast<Millis>(Clock::duration::max()).count();
  if (milliseconds > longest) return Clock::duration::max();
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(milliseconds)));
}

std::vector<std::vector<std::size_t>> mark_lines(const std::vector<Mark>& marks, const Font& font) {
  std::vector<std::size_t> order(marks.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Marks join from left to right, so line_overlap compares a mark with the nearest tall one
  // before it, and a line may drift up or down along its length.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (marks[a].left != marks[b].left) return marks[a].left < marks[b].left;
    return marks[a].top < marks[b].top;
  });
  std::vector<std::vector<std::size_t>> lines;
  for (const std::size_t index : order) {
    // An index equal to lines.size() means that no line has been accepted yet.
    std::size_t best = lines.size();
    double best_overlap = 0.5;
    for (std::size_t l = 0; l < lines.size(); ++l) {
      const double overlap = line_overlap(marks, lines[l], marks[index], font);
      // The later line wins equal overlaps; only overlaps above one half join.
      if (overlap > 0.5 && (best == lines.size() || overlap >= best_overlap)) {
        best = l;
        best_overlap = overlap;
      }
    }
    if (best == lines.size()) {
      lines.push_back({index});
    } else {
      lines[best].push_back(index);
    }
  }
  std::stable_sort(lines.begin(), lines.end(), [&](const auto& a, const auto& b) {
    return marks[a.front()].top < marks[b.front()].top;
  });
  return lines;
}

std::vector<MarkRun> line_runs(const std::vector<Mark>& marks, const std::vector<std::size_t>& line,
                               std::size_t max_spaces) {
  std::vector<double> steps;
  for (std::size_t k = 1; k < line.size(); ++k) {
    steps.push_back(mark_centre(marks[line[k]]) - mark_centre(marks[line[k - 1]]));
  }
  double pitch = 1.0;
  if (!steps.empty()) {
    std::sort(steps.begin(), steps.end());
    // The upper median step is the pitch, so a few wide gaps do not stretch it. Centres at 10, 20,
    // 30 and 50 give steps 10, 10 and 20 and a pitch of 10. The floor of one keeps the division
    // below from meeting zero.
    pitch = std::max(steps[steps.size() / 2], 1.0);
  }
  std::vector<MarkRun> runs;
  if (line.empty()) return runs;
  MarkRun open = {{line.front(), 0}};
  for (std::size_t k = 1; k < line.size(); ++k) {
    const double step = mark_centre(marks[line[k]]) - mark_centre(marks[line[k - 1]]);
    // In that example the last step is two pitches, so it holds one space: allowed when max_spaces
    // is 1, a new run when it is 0.
    const std::int64_t gap = saturating_integer(std::round(step / pitch));
    const std::size_t spaces = gap > 1 ? static_cast<std::size_t>(gap - 1) : 0;
    if (spaces > max_spaces) {
      runs.push_back(std::move(open));
      open = {{line[k], 0}};
    } else {
      open.emplace_back(line[k], spaces);
    }
  }
  runs.push_back(std::move(open));
  return runs;
}

ReadOutcome read_strings(const Frame& picture, const Region& region, const Read& read,
                         const std::vector<StringSpec>& specs,
                         const std::vector<StringModel>& models, const Font& font,
                         const ReadClock& clock) {
  // The clock is read before sampling, so sampling spends the budget too.
  const Clock::time_point start = clock();
  // Without a time-out the budget is the longest duration there is, which never runs out.
  const Clock::duration budget =
      read.timeout_ms ? read_budget(*read.timeout_ms) : Clock::duration::max();
  ReadOutcome outcome;
  SampleOutcome sample = sample_region(picture, region, read.min_contrast);
  if (auto* end = std::get_if<RegionEnd>(&sample)) {
    outcome.status = end->status;
    outcome.reason = std::move(end->reason);
    outcome.grid = std::move(end->grid);
    return outcome;
  }
  SampledRegion& sampled = std::get<SampledRegion>(sample);
  const auto out_of_time = [&] { return clock() - start > budget; };
  bool marks_found = false;
  std::optional<Refusal> refusal;
  const std::size_t model_count = std::min(specs.size(), models.size());
  for (std::size_t m = 0; m < model_count; ++m) {
    const StringSpec& spec = specs[m];
    std::vector<StringRead> kept;
    bool first = true;
    for (const Polarity polarity : passes_of(spec.foreground)) {
      // Time is checked only between passes, so a pass under way always finishes. What this spec's
      // earlier pass kept is handed over along with the timeout status.
      if (out_of_time()) {
        append(outcome.strings, kept);
        outcome.status = ReadStatus::timeout;
        outcome.reason = kTimeoutReason;
        outcome.grid = std::move(sampled.grid);
        return outcome;
      }
      Pass pass = read_pass(sampled, polarity, spec, models[m], font);
      marks_found = marks_found || pass.marks > 0;
      for (Refusal& r : pass.refusals) {
        // Among refusals of equal weight the earliest stays; its reason is reported only if no
        // spec yields a string.
        if (!refusal || r.weight > refusal->weight) refusal = std::move(r);
      }
      if (first || later_pass_wins(kept, pass.strings)) kept = std::move(pass.strings);
      first = false;
      if (certain(kept, spec)) break;
    }
    append(outcome.strings, kept);
  }
  // The grid is moved out only now, since every pass reads it.
  outcome.grid = std::move(sampled.grid);
  if (!outcome.strings.empty()) {
    outcome.status = ReadStatus::ok;
  } else if (marks_found) {
    outcome.status = ReadStatus::no_string_matched;
    outcome.reason =
        refusal ? refusal->reason : std::string("no run of characters satisfied a string model");
  } else {
    outcome.status = ReadStatus::not_found;
    outcome.reason = "nothing in the region is the size and shape of a character";
  }
  return outcome;
}

}  // namespace velmor::nodes::string_reader
