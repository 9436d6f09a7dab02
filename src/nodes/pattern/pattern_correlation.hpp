// The correlation search of the pattern_match node: pruning to the best separated candidates, the
// descent to full size and the final choice of occurrences, under the node's settings. The scores,
// window scans and sub-pixel refinement are the correlation kernel's (imaging/correlation.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "geometry/region_geometry.hpp"
#include "nodes/pattern/pattern_match_params.hpp"
#include "nodes/pattern/pattern_search.hpp"
#include "nodes/pattern/pattern_templates.hpp"

namespace velmor::nodes::pattern_match {

// Prunes `candidates` to at most `limit` (0 counts as 1): best score first (stable), each kept
// unless a kept one lies within dx across, dy down and `angle_distance` in template angle
// (`angles` by angle entry).
void keep_best_separated(std::vector<imaging::Candidate>& candidates, std::size_t limit, double dx,
                         double dy, double angle_distance, std::span<const double> angles);

// What the search needs of one model.
struct SearchModel {
  std::size_t index = 0;  // into the node's models
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double centre_dx = 0;  // from the reference point to the model's centre
  double centre_dy = 0;
  const TemplateSet* set = nullptr;
};

struct Occurrence {
  std::size_t model = 0;  // SearchModel::index
  double x = 0;           // picture coordinates of the reference point
  double y = 0;
  double angle = 0;
  double score = 0;
  double target_score = 0;
  double fit_error = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double centre_dx = 0;
  double centre_dy = 0;
};

// The coarse threshold and the per-level keep of a speed: acceptance + slack (at least 0), and
// search.count times the keep factor (saturating).
double coarse_threshold(const Search& search, Speed speed);
std::size_t keep_budget(std::size_t count, Speed speed);

// The occurrences of one model, in the order refined.
Result<std::vector<Occurrence>> search_model(const imaging::PicturePyramid& pyramid,
                                             const Region& region, const PixelRect& bounds,
                                             const SearchModel& model, const Params& params);

// Whether two occurrences' outlines (their model rectangles placed with their poses) overlap;
// outlines that only touch do not.
bool outlines_overlap(const Occurrence& a, const Occurrence& b);

// At most search.count of the occurrences, best score first (ties in their order), each unless
// it lies within the separation of one chosen before or, with separation.overlap false, its
// outline overlaps one chosen before.
std::vector<Occurrence> choose_occurrences(std::vector<Occurrence> all, const Params& params);

// The occurrences of a frame, best first: models in order with the early stop of
// search.certainty, then at most search.count chosen by the separation rules.
Result<std::vector<Occurrence>> search_frame(const imaging::PicturePyramid& pyramid,
                                             const Region& region, const PixelRect& bounds,
                                             std::span<const SearchModel> models,
                                             const Params& params);

}  // namespace velmor::nodes::pattern_match
