/*
 * Keeps, for each model, the templates prepared for its search angles, so that coming back to an
 * angle still held costs a move instead of a rebuild. Angles are compared as whole thousandths of
 * a degree. ensure_template_set retires the current set into the older ones, which
 * bound_template_memory may then drop. The rest checks the shrink setting against the model sizes
 * and measures how far a set's templates extend around their reference points.
 */
#include "nodes/pattern/pattern_templates.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "base/number_text.hpp"
#include "platform/scoped_workers.hpp"

namespace velmor::nodes::pattern_match {

std::size_t TemplateSet::bytes() const {
  std::size_t total = sizeof(TemplateSet);
  for (const imaging::TurnedModel& t : templates)
    for (const imaging::TemplateLevel& level : t.levels) total += level.bytes();
  return total;
}

std::size_t TemplateStore::bytes() const {
  std::size_t total = current ? current->bytes() : 0;
  for (const TemplateSet& set : older) total += set.bytes();
  return total;
}

std::int64_t angle_key(double angle) {
  const double scaled = std::round(angle * 1000);
  // NaN has to go first: it fails both range comparisons below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(scaled)) return 0;
  // As a double this literal is 2^63, one more than the largest int64, so >= catches the first
  // value the cast cannot hold.
  if (scaled >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (scaled <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(scaled);
}

Status ensure_template_set(TemplateStore& store, const imaging::ModelPictures& model,
                           std::span<const double> offsets, double search_angle) {
  const std::int64_t key = angle_key(search_angle);
  // Only the key is compared, so one store must stay with one model and one list of offsets.
  if (store.current && store.current->key == key) return ok();
  TemplateSet next;
  const auto kept = std::find_if(store.older.begin(), store.older.end(),
                                 [&](const TemplateSet& set) { return set.key == key; });
  if (kept != store.older.end()) {
    next = std::move(*kept);
    if (kept != store.older.end() - 1) *kept = std::move(store.older.back());
    store.older.pop_back();
  } else {
    // Built from the key, not from search_angle: 12.3456 and 12.3462 both give key 12346 and so
    // the same base, 12.346.
    const double base = static_cast<double>(key) / 1000;
    VELMOR_TRY_ASSIGN(next.templates, map_by_queue(offsets, [&](double offset) {
                        return imaging::prepare_turned_model(model, base + offset);
                      }));
    next.key = key;
  }
  if (store.current) {
    // Taking a set back above has already freed a place, so a full list loses a set only when a
    // new one was made.
    if (store.older.size() >= kOlderSetsKept) store.older.erase(store.older.begin());
    store.older.push_back(std::move(*store.current));
  }
  store.current = std::move(next);
  return ok();
}

void bound_template_memory(std::span<TemplateStore* const> stores, std::size_t limit) {
  std::size_t total = 0;
  for (const TemplateStore* store : stores) total += store->bytes();
  bool dropped = true;
  while (total > limit && dropped) {
    // A round that drops nothing ends the loop, even when the current sets alone exceed the limit.
    dropped = false;
    for (TemplateStore* store : stores) {
      if (total <= limit) break;
      if (store->older.empty()) continue;
      total -= store->older.front().bytes();
      store->older.erase(store->older.begin());
      dropped = true;
    }
  }
}

Result<std::uint32_t> check_shrink(std::uint32_t shrink, std::span<const ModelSize> models) {
  if (shrink == 0 || shrink > 16 || (shrink & (shrink - 1)) != 0) {
    return Error("tuning.shrink = " + std::to_string(shrink) +
                 " is not one of the sizes the search can start from. Write 1, 2, 4, 8 or 16, "
                 "or leave it out for the node to choose.");
  }
  const auto b = static_cast<std::uint32_t>(std::countr_zero(shrink));
  for (const ModelSize& model : models) {
    const std::uint32_t d = std::min(model.width, model.height);
    // With shrink 8, a side of 30 px gives 30 >> 3 = 3 and is refused; the loop below then finds 4
    // as the most, since 30 >> 2 = 7.
    if ((d >> b) >= 4) continue;
    std::uint32_t most = 1;
    for (std::uint32_t k = 0; k < b; ++k)
      if ((d >> k) >= 4) most = 1u << k;
    return Error("model '" + model.name + "' is " + std::to_string(d) +
                 " px across its shorter side, so tuning.shrink = " + std::to_string(shrink) +
                 " would look for it at " + std::to_string(d >> b) +
                 " px, where it matches almost anything. Use at most " + std::to_string(most) +
                 ", or leave tuning.shrink out for the node to choose.");
  }
  return b + 1;
}

void widen_reach(imaging::TemplateReach& reach, const TemplateSet& set) {
  for (const imaging::TurnedModel& t : set.templates) {
    if (t.levels.empty()) continue;
    const imaging::TemplateLevel& level = t.levels.front();
    // Both sides round outward: rx 4.5 and width 10 give left 5 and right 10 - 4 = 6. Taking the
    // maximum lets calls for several sets add up in one reach.
    reach.left = std::max(reach.left, static_cast<std::int64_t>(std::ceil(level.rx)));
    reach.top = std::max(reach.top, static_cast<std::int64_t>(std::ceil(level.ry)));
    reach.right = std::max(reach.right, static_cast<std::int64_t>(level.width) -
                                            static_cast<std::int64_t>(std::floor(level.rx)));
    reach.bottom = std::max(reach.bottom, static_cast<std::int64_t>(level.height) -
                                              static_cast<std::int64_t>(std::floor(level.ry)));
  }
}

}  // namespace velmor::nodes::pattern_match
