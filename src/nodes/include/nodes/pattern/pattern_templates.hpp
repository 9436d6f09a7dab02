// The sets of templates a pattern model keeps from frame to frame, their memory bound, and the
// shrink and reach the search reads from them. Grey pictures, turned models and pyramids are the
// correlation kernel's (imaging/correlation.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "geometry/region_geometry.hpp"
#include "imaging/correlation.hpp"
#include "nodes/pattern/pattern_lists.hpp"
#include "value/picture.hpp"

namespace velmor::nodes::pattern_match {

// The correlation kernel's names, as the node's search uses them.

// The thousandths of a degree of a search angle, rounded half away from 0, saturating; 0 for NaN.
std::int64_t angle_key(double angle);

// One template per angle offset, made at offset + key / 1000.
struct TemplateSet {
  std::int64_t key = 0;
  std::vector<imaging::TurnedModel> templates;

  std::size_t bytes() const;
};

// A model's templates: the set of the current search angle and up to eight earlier ones, oldest
// first.
struct TemplateStore {
  std::optional<TemplateSet> current;
  std::vector<TemplateSet> older;

  std::size_t bytes() const;
};

inline constexpr std::size_t kOlderSetsKept = 8;

// Makes `store.current` the set for `search_angle`: kept as it is, taken back from the older sets,
// or made anew over the offsets (on the worker pool); the set it replaces joins the older ones,
// the first of them dropped when there are eight already.
Status ensure_template_set(TemplateStore& store, const imaging::ModelPictures& model,
                           std::span<const double> offsets, double search_angle);

// Drops older sets until all the stores together hold at most `limit` bytes or no older set is
// left: a round over the stores in order takes each one's oldest set. Current sets stay, so the
// answers are the same; a dropped set is made again when its search angle comes back.
void bound_template_memory(std::span<TemplateStore* const> stores, std::size_t limit);

inline constexpr std::size_t kTemplateMemoryLimit = std::size_t{1} << 30;

// The level count `tuning.shrink` = shrink gives (log2 + 1), or the refusal of a shrink that is
// not 1, 2, 4, 8 or 16 or that would shrink a model below 4 pixels across.
Result<std::uint32_t> check_shrink(std::uint32_t shrink, std::span<const ModelSize> models);

// The reach over every template of `set`, widened into `reach`.
void widen_reach(imaging::TemplateReach& reach, const TemplateSet& set);

}  // namespace velmor::nodes::pattern_match
