/*
 * Finds the places, angles and scores at which trained models occur in a picture, working from a
 * small picture to the full one. For each model in turn, search_model scans the coarsest pyramid
 * level at every template angle, follows the surviving candidates down level by level, and refines
 * the accepted ones to sub-pixel places. keep_best_separated prunes after each level so that the
 * work stays bounded. search_frame pools the finds of the models and choose_occurrences makes the
 * final selection. No state is kept between calls, and the work handed to the parallel maps only
 * reads what it shares.
 */
#include "nodes/pattern/pattern_correlation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_set>
#include <utility>

#include "platform/scoped_workers.hpp"
#include "value/geometry.hpp"

namespace velmor::nodes::pattern_match {
namespace {

// One place and template angle to score at a level, used to avoid scoring the same one twice.
struct SeenKey {
  std::int64_t x;
  std::int64_t y;
  std::uint64_t entry;
  bool operator==(const SeenKey&) const = default;
};

// Mixes the three fields one after another, so swapping x and y generally changes the hash. The
// casts make negative coordinates wrap, which is well defined for unsigned arithmetic. Collisions
// do no harm, as the set settles them with operator==.
struct SeenHash {
  std::size_t operator()(const SeenKey& k) const {
    std::uint64_t h = static_cast<std::uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(k.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    h ^= k.entry * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
  }
};

// The corners run round the rectangle, so neighbours in the array share a side; outlines_overlap
// takes its axes from that order. The offsets are measured from the reference point in the
// unturned model, and the pose then turns and moves them.
std::array<Point, 4> outline_corners(const Occurrence& o) {
  Fixture pose;
  pose.x = o.x;
  pose.y = o.y;
  pose.angle = o.angle;
  const Transform t = fixture_transform(pose);
  const double hw = o.width / 2.0;
  const double hh = o.height / 2.0;
  return {transform_apply(t, {o.centre_dx - hw, o.centre_dy - hh}),
          transform_apply(t, {o.centre_dx + hw, o.centre_dy - hh}),
          transform_apply(t, {o.centre_dx + hw, o.centre_dy + hh}),
          transform_apply(t, {o.centre_dx - hw, o.centre_dy + hh})};
}

}  // namespace

void keep_best_separated(std::vector<imaging::Candidate>& candidates, std::size_t limit, double dx,
                         double dy, double angle_distance, std::span<const double> angles) {
  sort_score_order(candidates);
  const std::size_t most = std::max<std::size_t>(limit, 1);
  const auto angle_of = [&](const imaging::Candidate& c) {
    // An entry beyond the list counts as angle 0 instead of reading out of range.
    return c.angle_entry < angles.size() ? angles[c.angle_entry] : 0.0;
  };
  std::vector<imaging::Candidate> kept;
  for (const imaging::Candidate& c : candidates) {
    if (kept.size() >= most) break;
    const double a = angle_of(c);
    // A candidate is dropped only when it is close in all three measures at once. With dx and dy
    // of 10, one lying 12 to the right of a kept one stays even on the same row and at the same
    // angle. The comparisons are strict, so a distance of exactly dx is far enough, and a limit of
    // 0 in any measure drops nothing.
    const bool near = std::any_of(kept.begin(), kept.end(), [&](const imaging::Candidate& k) {
      return std::abs(static_cast<double>(c.x - k.x)) < dx &&
             std::abs(static_cast<double>(c.y - k.y)) < dy &&
             std::abs(a - angle_of(k)) < angle_distance;
    });
    if (!near) kept.push_back(c);
  }
  candidates = std::move(kept);
}

double coarse_threshold(const Search& search, Speed speed) {
  // The slower the speed, the more slack, because a true match can score lower on a shrunken
  // picture. An acceptance of 60 gives 50 for fast, 40 for balanced and 25 otherwise; an
  // acceptance of 15 at balanced would give -5 and becomes 0.
  const double slack = speed == Speed::fast ? -10 : speed == Speed::balanced ? -20 : -35;
  return std::max(search.acceptance + slack, 0.0);
}

std::size_t keep_budget(std::size_t count, Speed speed) {
  const std::size_t factor = speed == Speed::fast ? 2 : speed == Speed::balanced ? 4 : 16;
  std::size_t out = 0;
  // A huge count saturates instead of wrapping round to a small budget that would discard good
  // candidates.
  if (__builtin_mul_overflow(count, factor, &out)) return std::numeric_limits<std::size_t>::max();
  return out;
}

Result<std::vector<Occurrence>> search_model(const imaging::PicturePyramid& pyramid,
                                             const Region& region, const PixelRect& bounds,
                                             const SearchModel& model, const Params& params) {
  const std::vector<imaging::TurnedModel>& templates = model.set->templates;
  std::vector<Occurrence> out;
  if (templates.empty() || pyramid.levels.empty()) return out;
  // The search starts at a level that the pyramid and every template have, so levels[coarsest] and
  // each level below it can be indexed without a further check.
  std::size_t fewest = pyramid.levels.size();
  for (const imaging::TurnedModel& t : templates) fewest = std::min(fewest, t.levels.size());
  if (fewest == 0) return out;
  const auto coarsest = static_cast<unsigned>(fewest - 1);

  std::vector<double> angles;
  angles.reserve(templates.size());
  for (const imaging::TurnedModel& t : templates) angles.push_back(t.angle);
  const double threshold = coarse_threshold(params.search, params.tuning.speed);
  const std::size_t budget = keep_budget(params.search.count, params.tuning.speed);
  const Separation& sep = params.separation;
  // The separation is a percentage of the model's size, and each level halves the picture. With
  // sep.x 50 and a model 80 wide, the distance is 40 at full size and 10 at level 2.
  const auto dx_at = [&](unsigned level) {
    return sep.x / 100 * model.width / std::ldexp(1.0, static_cast<int>(level));
  };
  const auto dy_at = [&](unsigned level) {
    return sep.y / 100 * model.height / std::ldexp(1.0, static_cast<int>(level));
  };

  // The pyramid has its own origin at (ox, oy), so the picture's bounds are shifted into its
  // coordinates. The origin is passed along as well, since the region itself stays in picture
  // coordinates.
  const SearchBounds search_bounds{imaging::saturating_sub(bounds.x0, pyramid.ox),
                                   imaging::saturating_sub(bounds.x1, pyramid.ox),
                                   imaging::saturating_sub(bounds.y0, pyramid.oy),
                                   imaging::saturating_sub(bounds.y1, pyramid.oy),
                                   &region,
                                   pyramid.ox,
                                   pyramid.oy};
  std::vector<FullSizeWindow> boxes;
  for (const PixelRect& box : region_shape_boxes(region))
    boxes.push_back({box.x0, box.y0, box.x1, box.y1});
  const std::vector<imaging::LevelWindow> windows =
      windows_at_level(boxes, pyramid.ox, pyramid.oy, coarsest);

  // The coarse pass, one angle per item.
  const WindowScanInputs inputs{windows, coarsest, threshold, model.width, model.height,
                                sep.x,   sep.y,    sep.angle, budget,      search_bounds};
  const imaging::GreyPicture& coarse_picture = pyramid.levels[coarsest];
  const auto scan = [&](const imaging::TemplateLevel& level, std::size_t entry, double min_score,
                        const imaging::LevelWindow& window) {
    return imaging::scan_window(coarse_picture, level, entry, min_score, window);
  };
  const auto keep = [&](std::vector<imaging::Candidate>& list, std::size_t cap, double dx,
                        double dy,
                        double da) { keep_best_separated(list, cap, dx, dy, da, angles); };
  // Each work item is an index into templates, and the same index finds the angle in `angles`.
  std::vector<std::size_t> entries(templates.size());
  std::iota(entries.begin(), entries.end(), std::size_t{0});
  const std::span<const imaging::TurnedModel> turned(templates);
  VELMOR_TRY_ASSIGN(std::vector<std::vector<imaging::Candidate>> lists,
                    map_by_queue(std::span<const std::size_t>(entries), [&](std::size_t entry) {
                      return scan_angle(entry, turned, inputs, scan, keep);
                    }));
  // Each list comes from one angle, while the same part can score well at several. The joined list
  // is therefore pruned again, this time across angles.
  std::vector<imaging::Candidate> candidates = gather_in_region(lists, coarsest, search_bounds);
  keep_best_separated(candidates, candidate_cap(templates.size(), budget, coarsest),
                      dx_at(coarsest), dy_at(coarsest), sep.angle, angles);

  // Down to full size over the neighbouring places and angles.
  std::vector<std::size_t> order = entries;
  // Templates need not be stored in order of angle. For angles 0, 1, 2, -1, -2 the neighbours of
  // entry 3 (-1) are entries 4 and 0, not 2 and 4. `order` lists the entries by angle and `rank`
  // is its inverse, giving an entry's position in that list.
  sort_angle_order(order, angles);
  std::vector<std::size_t> rank(order.size());
  for (std::size_t r = 0; r < order.size(); ++r) rank[order[r]] = r;
  // Visits coarsest - 1 down to 0. When the coarsest level is already 0 the loop does not run, and
  // the coarse candidates go straight to the acceptance test.
  for (unsigned level = coarsest; level-- > 0;) {
    std::vector<ScoringItem> items;
    std::unordered_set<SeenKey, SeenHash> seen;
    for (const imaging::Candidate& c : candidates) {
      std::array<std::uint64_t, 3> near{};
      std::size_t count = 0;
      const std::size_t r = rank[c.angle_entry];
      near[count++] = c.angle_entry;
      // The first and last angles have one neighbour each; the range does not wrap round.
      if (r > 0) near[count++] = order[r - 1];
      if (r + 1 < order.size()) near[count++] = order[r + 1];
      for (std::size_t i = 0; i < count; ++i) {
        for (std::int64_t dy = -1; dy <= 1; ++dy) {
          for (std::int64_t dx = -1; dx <= 1; ++dx) {
            // A place doubles from one level to the next, and the step of one either way makes up
            // for what the coarse grid could not resolve. From (5, 7) the places tried are 9 to 11
            // across and 13 to 15 down, so with three angles one candidate gives at most 27 items.
            const ScoringItem item{2 * c.x + dx, 2 * c.y + dy, near[i]};
            // Nearby candidates share many of these places. Each is scored once, and the items
            // keep their order of first appearance.
            if (seen.insert({item.x, item.y, item.angle_entry}).second) items.push_back(item);
          }
        }
      }
    }
    const imaging::GreyPicture& picture = pyramid.levels[level];
    VELMOR_TRY_ASSIGN(
        std::vector<ScoreAnswer> answers,
        map_in_chunks(std::span<const ScoringItem>(items), [&](const ScoringItem& it) {
          const std::optional<double> score =
              imaging::score_at(picture, templates[it.angle_entry].levels[level], it.x, it.y);
          // The flag keeps a place without a score apart from a real score of 0, which a threshold
          // of 0 would otherwise let through.
          return ScoreAnswer{score.has_value(), score.value_or(0.0)};
        }));
    candidates = keep_scored_candidates(items, answers, threshold, level, search_bounds);
    keep_best_separated(candidates, candidate_cap(templates.size(), budget, level), dx_at(level),
                        dy_at(level), sep.angle, angles);
  }
  // Until here the candidates only had to reach the looser threshold; now the full acceptance
  // applies. The negated comparison also removes a score that is not a number.
  std::erase_if(candidates, [&](const imaging::Candidate& c) {
    return !(c.score >= params.search.acceptance);
  });

  const imaging::GreyPicture& window = pyramid.levels.front();
  VELMOR_TRY_ASSIGN(std::vector<imaging::Refined> refined,
                    map_in_chunks(std::span<const imaging::Candidate>(candidates),
                                  [&](const imaging::Candidate& c) {
                                    return imaging::refine_candidate(
                                        window, templates[c.angle_entry].levels.front(), c);
                                  }));
  out.reserve(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const imaging::Refined& r = refined[i];
    const double s = candidates[i].score;
    Occurrence o;
    o.model = model.index;
    // Pixel indices become picture coordinates, in which a pixel's centre lies at one half. Index
    // 10 with an origin of 100 gives 110.5. read_model takes off the same half from the reference
    // point.
    o.x = r.x + static_cast<double>(pyramid.ox) + 0.5;
    o.y = r.y + static_cast<double>(pyramid.oy) + 0.5;
    o.angle = angles[candidates[i].angle_entry];
    // Taking the smaller value means that refinement can lower a score but not raise it: 72 from
    // the search and a coverage of 68 report 68.
    o.score = std::isnan(s) ? r.model_coverage : std::min(s, r.model_coverage);
    o.target_score = r.target_coverage;
    o.fit_error = r.fit_error;
    o.width = model.width;
    o.height = model.height;
    o.centre_dx = model.centre_dx;
    o.centre_dy = model.centre_dy;
    out.push_back(o);
  }
  return out;
}

// Two convex shapes are apart exactly when some side's direction separates their projections.
// Opposite sides of a rectangle are parallel, so two sides of each outline are enough, four axes
// in all.
bool outlines_overlap(const Occurrence& a, const Occurrence& b) {
  const std::array<Point, 4> ca = outline_corners(a);
  const std::array<Point, 4> cb = outline_corners(b);
  const auto separated_along = [&](Point from, Point to) {
    double ax = to.x - from.x;
    double ay = to.y - from.y;
    const double length = std::hypot(ax, ay);
    // A side of no length gives no direction, so it cannot separate anything.
    if (!(length > 0)) return false;
    ax /= length;
    ay /= length;
    double min_a = std::numeric_limits<double>::infinity(), max_a = -min_a;
    double min_b = min_a, max_b = -min_a;
    for (const Point& p : ca) {
      const double d = p.x * ax + p.y * ay;
      min_a = std::min(min_a, d);
      max_a = std::max(max_a, d);
    }
    for (const Point& p : cb) {
      const double d = p.x * ax + p.y * ay;
      min_b = std::min(min_b, d);
      max_b = std::max(max_b, d);
    }
    // The 0.01 lets outlines that touch, or overlap by a rounding error, count as apart. Spans 0
    // to 10 and 9.995 to 20 are separate, since 10 is at most 10.005.
    return max_a <= min_b + 0.01 || max_b <= min_a + 0.01;
  };
  return !(separated_along(ca[0], ca[1]) || separated_along(ca[1], ca[2]) ||
           separated_along(cb[0], cb[1]) || separated_along(cb[1], cb[2]));
}

Result<std::vector<Occurrence>> search_frame(const imaging::PicturePyramid& pyramid,
                                             const Region& region, const PixelRect& bounds,
                                             std::span<const SearchModel> models,
                                             const Params& params) {
  std::vector<Occurrence> all;
  for (const SearchModel& model : models) {
    VELMOR_TRY_ASSIGN(std::vector<Occurrence> found,
                      search_model(pyramid, region, bounds, model, params));
    all.insert(all.end(), found.begin(), found.end());
    if (params.search.certainty) {
      const double certainty = *params.search.certainty;
      // Counted over the finds of all models so far and before the separation rules, once a model
      // has been searched completely. With a count of 1 and a certainty of 90, a first model that
      // scores 93 ends the search, and later models are not tried on this frame.
      const auto certain = static_cast<std::size_t>(std::count_if(
          all.begin(), all.end(), [&](const Occurrence& o) { return o.score >= certainty; }));
      if (certain >= params.search.count) break;
    }
  }
  return choose_occurrences(std::move(all), params);
}

std::vector<Occurrence> choose_occurrences(std::vector<Occurrence> all, const Params& params) {
  sort_occurrence_order(std::span<Occurrence>(all), [](const Occurrence& o) { return o.score; });
  const Separation& sep = params.separation;
  std::vector<Occurrence> chosen;
  for (const Occurrence& o : all) {
    if (chosen.size() >= params.search.count) break;
    const bool same_part = std::any_of(chosen.begin(), chosen.end(), [&](const Occurrence& c) {
      // The limits come from the size of the occurrence being tested, not the one already chosen,
      // which matters when the models differ in size. At 50 percent and a width of 80 the limit is
      // 40 pixels across.
      const bool near = std::abs(o.x - c.x) < sep.x / 100 * o.width &&
                        std::abs(o.y - c.y) < sep.y / 100 * o.height &&
                        std::abs(o.angle - c.angle) < sep.angle;
      // Outlines are compared only when overlap is forbidden and the cheaper distance test has not
      // already settled the matter.
      return near || (!sep.overlap && outlines_overlap(o, c));
    });
    if (!same_part) chosen.push_back(o);
  }
  return chosen;
}

}  // namespace velmor::nodes::pattern_match
