// The pattern search's candidate filters and orders, and the window-scan and turned-model workers
// that it runs over the angles of a model. The search steps themselves (scanning a window,
// turning a model, keeping the best separated candidates) are the node's and are passed in.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/total_order.hpp"
#include "imaging/correlation.hpp"
#include "value/geometry_region.hpp"

namespace velmor::nodes::pattern_match {

// A position to score: pixels of the pyramid level being scored, and which turned model.
struct ScoringItem {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::uint64_t angle_entry = 0;
};

// A score, absent where the model does not fit at the position.
struct ScoreAnswer {
  bool present = false;
  double score = 0.0;
};

// A rectangle of full-size picture pixels that a search may cover; both ends inclusive.
struct FullSizeWindow {
  std::int64_t x_lo = 0;
  std::int64_t y_lo = 0;
  std::int64_t x_hi = 0;
  std::int64_t y_hi = 0;
};

// Where the search looks: full-size pixel bounds relative to the search area's origin (both ends
// inclusive), the search region (never null; it must outlive the bounds), and the origin of the
// search area in the picture.
struct SearchBounds {
  std::int64_t x_lo = 0;
  std::int64_t x_hi = 0;
  std::int64_t y_lo = 0;
  std::int64_t y_hi = 0;
  const Region* region = nullptr;
  std::int64_t origin_x = 0;
  std::int64_t origin_y = 0;
};

// Whether the full-size block that pixel (x, y) of `level` covers reaches into the search region:
// false when the block lies wholly outside the bounds, otherwise whether the centre of any of its
// pixels, the part outside the bounds too, lies in the region (row by row, first hit wins).
bool block_touches_region(std::int64_t x, std::int64_t y, unsigned level,
                          const SearchBounds& bounds);

// Each full-size window as a window of `level`, relative to the origin (shifts round toward minus
// infinity), in the same order.
std::vector<imaging::LevelWindow> windows_at_level(std::span<const FullSizeWindow> windows,
                                                   std::int64_t origin_x, std::int64_t origin_y,
                                                   unsigned level);

// The items whose answer is present, scores at least `min_score` (a NaN score fails) and whose
// block touches the region, as candidates in item order. Items and answers are taken in pairs.
std::vector<imaging::Candidate> keep_scored_candidates(std::span<const ScoringItem> items,
                                                       std::span<const ScoreAnswer> answers,
                                                       double min_score, unsigned level,
                                                       const SearchBounds& bounds);

// All candidates of all per-angle lists, list by list and each in its order, whose block touches
// the region.
std::vector<imaging::Candidate> gather_in_region(
    std::span<const std::vector<imaging::Candidate>> lists, unsigned level,
    const SearchBounds& bounds);

// The orders of the search, each stable, reals by their total order.
// Indices into a model's angle entries, by the entry's angle ascending.
void sort_angle_order(std::span<std::size_t> indices, std::span<const double> angles);
// Candidates by y, then x, ascending.
void sort_position_order(std::span<imaging::Candidate> candidates);
// Candidates best score first.
void sort_score_order(std::span<imaging::Candidate> candidates);

// Occurrences best ranking score first (a positive NaN before every number, a negative NaN after
// them); equal scores keep the order they were produced in.
template <typename Occurrence, typename RankingScore>
void sort_occurrence_order(std::span<Occurrence> occurrences, RankingScore&& ranking_score);

// How many candidates one angle's window scan keeps: min(angles, 4) x (budget shifted left by
// the level).
std::size_t candidate_cap(std::size_t angles, std::size_t budget, unsigned level);

// What the window-scan worker shares across the angles of one model.
struct WindowScanInputs {
  std::span<const imaging::LevelWindow> windows;  // of the coarsest level searched
  unsigned level = 0;                             // that level
  double min_score = 0.0;                         // for that level
  std::uint32_t model_width = 0;
  std::uint32_t model_height = 0;
  double separation_x = 0.0;      // percent of the model's width
  double separation_y = 0.0;      // percent of the model's height
  double separation_angle = 0.0;  // degrees
  std::size_t budget = 0;         // candidates
  SearchBounds bounds;
};

// The window-scan worker for angle entry `angle`: the candidates of every window at the level
// (scan(level model, angle, min score, window)), position duplicates from overlapping windows
// dropped (the earlier window's copy stays), those outside the region dropped, and the best
// separated kept by keep(candidates, cap, x, y and angle separation, the first two in level
// pixels). `turned` holds the model's turned models, each with its pyramid `levels`.
template <typename TurnedModel, typename Scan, typename KeepBest>
std::vector<imaging::Candidate> scan_angle(std::size_t angle, std::span<const TurnedModel> turned,
                                           const WindowScanInputs& in, Scan&& scan,
                                           KeepBest&& keep);

// The turned-model worker for one tried angle offset: prepare(base angle + offset).
template <typename Prepare>
auto turn_model(double base_angle, double offset, Prepare&& prepare) {
  return prepare(base_angle + offset);
}

namespace detail {
[[noreturn]] void search_bounds_failure(const char* message);
void drop_position_duplicates(std::vector<imaging::Candidate>& candidates);
void drop_outside_region(std::vector<imaging::Candidate>& candidates, unsigned level,
                         const SearchBounds& bounds);
}  // namespace detail

template <typename Occurrence, typename RankingScore>
void sort_occurrence_order(std::span<Occurrence> occurrences, RankingScore&& ranking_score) {
  std::stable_sort(occurrences.begin(), occurrences.end(),
                   [&](const Occurrence& a, const Occurrence& b) {
                     return total_order_key(ranking_score(b)) < total_order_key(ranking_score(a));
                   });
}

template <typename TurnedModel, typename Scan, typename KeepBest>
std::vector<imaging::Candidate> scan_angle(std::size_t angle, std::span<const TurnedModel> turned,
                                           const WindowScanInputs& in, Scan&& scan,
                                           KeepBest&& keep) {
  if (angle >= turned.size()) detail::search_bounds_failure("angle entry past the turned models");
  const auto& levels = turned[angle].levels;
  if (in.level >= levels.size()) detail::search_bounds_failure("level past the model's pyramid");
  std::vector<imaging::Candidate> candidates;
  for (const imaging::LevelWindow& window : in.windows) {
    std::vector<imaging::Candidate> found = scan(levels[in.level], angle, in.min_score, window);
    candidates.insert(candidates.end(), found.begin(), found.end());
  }
  if (in.windows.size() > 1) detail::drop_position_duplicates(candidates);
  detail::drop_outside_region(candidates, in.level, in.bounds);
  const double scale = std::ldexp(1.0, static_cast<int>(in.level));
  keep(candidates, candidate_cap(turned.size(), in.budget, in.level),
       in.separation_x / 100.0 * in.model_width / scale,
       in.separation_y / 100.0 * in.model_height / scale, in.separation_angle);
  return candidates;
}

}  // namespace velmor::nodes::pattern_match
