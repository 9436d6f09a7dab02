#include "nodes/pattern/pattern_correlation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <unordered_set>
#include <utility>

#include "platform/scoped_workers.hpp"
#include "value/geometry.hpp"

namespace velmor::nodes::pattern_match {
namespace {

// A reference point beyond this many pixels never lets a template fit; it keeps every
// conversion to whole pixels in range.
constexpr double kFarthestReference = 1e15;

// Where a template level's top-left corner lands: whole pixels and the fraction beyond them.
struct Placement {
  std::int64_t bx = 0;
  std::int64_t by = 0;
  double fx = 0;
  double fy = 0;
};

// The weights of the four neighbours of a bilinear sample, in the order p00, p10, p01, p11.
struct Weights {
  double w00, w10, w01, w11;
  std::size_t dx, dy;  // offsets of the right and lower neighbours (0 when their weight is 0)
};

Weights weights_of(double fx, double fy, std::uint32_t width) {
  return {(1 - fx) * (1 - fy),
          fx * (1 - fy),
          (1 - fx) * fy,
          fx * fy,
          fx > 0 ? std::size_t{1} : 0,
          fy > 0 ? std::size_t{width} : 0};
}

inline double sample(const std::uint8_t* p, const Weights& w) {
  return w.w00 * p[0] + w.w10 * p[w.dx] + w.w01 * p[w.dy] + w.w11 * p[w.dy + w.dx];
}

// The integer placement of a whole-pixel position: the fraction is that of the reference point
// alone, the same at every position.
std::optional<Placement> place_whole(const GreyPicture& picture, const TemplateLevel& level,
                                     std::int64_t x, std::int64_t y) {
  if (!(std::abs(level.rx) < kFarthestReference && std::abs(level.ry) < kFarthestReference))
    return std::nullopt;
  const double cx = std::ceil(level.rx);
  const double cy = std::ceil(level.ry);
  Placement at{x - static_cast<std::int64_t>(cx), y - static_cast<std::int64_t>(cy), cx - level.rx,
               cy - level.ry};
  const std::int64_t right = at.bx + level.width + (at.fx > 0 ? 1 : 0);
  const std::int64_t bottom = at.by + level.height + (at.fy > 0 ? 1 : 0);
  if (at.bx < 0 || at.by < 0 || right > picture.width || bottom > picture.height)
    return std::nullopt;
  return at;
}

std::optional<Placement> place_real(const GreyPicture& picture, const TemplateLevel& level,
                                    double x, double y) {
  const double sx = x - level.rx;
  const double sy = y - level.ry;
  if (!(sx >= 0 && sy >= 0 && sx + level.width <= picture.width &&
        sy + level.height <= picture.height))
    return std::nullopt;
  const double fx0 = std::floor(sx);
  const double fy0 = std::floor(sy);
  return Placement{static_cast<std::int64_t>(fx0), static_cast<std::int64_t>(fy0), sx - fx0,
                   sy - fy0};
}

// Calls visit(t, s) for every present template pixel with the picture's sample under it.
template <typename Visit>
void each_pair(const GreyPicture& picture, const TemplateLevel& level, const Placement& at,
               Visit&& visit) {
  const Weights w = weights_of(at.fx, at.fy, picture.width);
  const std::uint8_t* base = picture.pixels.data();
  for (const TemplateRun& run : level.runs) {
    const std::uint8_t* p = base + static_cast<std::size_t>(at.by + run.row) * picture.width +
                            static_cast<std::size_t>(at.bx + run.col);
    const double* t = level.values.data() + run.first;
    for (std::uint32_t k = 0; k < run.length; ++k) visit(t[k], sample(p + k, w));
  }
}

double placed_score(const GreyPicture& picture, const TemplateLevel& level, const Placement& at) {
  double sst = 0, ss = 0, sss = 0;
  each_pair(picture, level, at, [&](double t, double s) {
    sst += s * t;
    ss += s;
    sss += s * s;
  });
  return correlation_score(sst, ss, sss, static_cast<double>(level.n), level.st, level.stt);
}

// The sum of a[k] b[k], four products at a time in two pairs of lanes, in a fixed order.
inline double dot(const double* a, const double* b, std::uint32_t n) {
  using Pair = double __attribute__((vector_size(16)));
  Pair s0 = {0, 0};
  Pair s1 = {0, 0};
  std::uint32_t k = 0;
  for (; k + 4 <= n; k += 4) {
    Pair a0, a1, b0, b1;
    std::memcpy(&a0, a + k, sizeof a0);
    std::memcpy(&a1, a + k + 2, sizeof a1);
    std::memcpy(&b0, b + k, sizeof b0);
    std::memcpy(&b1, b + k + 2, sizeof b1);
    s0 += a0 * b0;
    s1 += a1 * b1;
  }
  double out = (s0[0] + s1[0]) + (s0[1] + s1[1]);
  for (; k < n; ++k) out += a[k] * b[k];
  return out;
}

struct SeenKey {
  std::int64_t x;
  std::int64_t y;
  std::uint64_t entry;
  bool operator==(const SeenKey&) const = default;
};

struct SeenHash {
  std::size_t operator()(const SeenKey& k) const {
    std::uint64_t h = static_cast<std::uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(k.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    h ^= k.entry * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
  }
};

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

double correlation_score(double sst, double ss, double sss, double n, double st, double stt) {
  if (!(n > 0)) return 0;
  const double vt = stt - st * st / n;
  const double vs = sss - ss * ss / n;
  if (!(vt > 0) || !(vs > 0)) return 0;
  const double score = 100 * (sst - ss * st / n) / std::sqrt(vs * vt);
  return score > 0 ? score : 0;
}

std::optional<double> score_position(const GreyPicture& picture, const TemplateLevel& level,
                                     double x, double y) {
  const std::optional<Placement> at = place_real(picture, level, x, y);
  if (!at) return std::nullopt;
  return placed_score(picture, level, *at);
}

std::optional<double> score_at(const GreyPicture& picture, const TemplateLevel& level,
                               std::int64_t x, std::int64_t y) {
  const std::optional<Placement> at = place_whole(picture, level, x, y);
  if (!at) return std::nullopt;
  return placed_score(picture, level, *at);
}

std::vector<Candidate> scan_window(const GreyPicture& picture, const TemplateLevel& level,
                                   std::uint64_t angle_entry, double min_score,
                                   const LevelWindow& window) {
  std::vector<Candidate> out;
  if (!(std::abs(level.rx) < kFarthestReference && std::abs(level.ry) < kFarthestReference))
    return out;
  const double cxr = std::ceil(level.rx);
  const double cyr = std::ceil(level.ry);
  const auto cx = static_cast<std::int64_t>(cxr);
  const auto cy = static_cast<std::int64_t>(cyr);
  const double fx = cxr - level.rx;
  const double fy = cyr - level.ry;
  const std::int64_t w = level.width;
  const std::int64_t h = level.height;
  // The reference positions at which the level lies wholly in the picture.
  const std::int64_t xs = std::max(window.x_lo, cx);
  const std::int64_t xe =
      std::min(window.x_hi, std::int64_t{picture.width} - w - (fx > 0 ? 1 : 0) + cx);
  const std::int64_t ys = std::max(window.y_lo, cy);
  const std::int64_t ye =
      std::min(window.y_hi, std::int64_t{picture.height} - h - (fy > 0 ? 1 : 0) + cy);
  if (xs > xe || ys > ye) return out;
  const double n = static_cast<double>(level.n);

  // The picture resampled by the reference point's fraction, a band of positions at a time, with
  // the running sums of each resampled row and of its squares.
  const Weights wt = weights_of(fx, fy, picture.width);
  const std::size_t cols = static_cast<std::size_t>(xe - xs + w);
  constexpr std::int64_t kBand = 64;
  std::vector<double> resampled;
  std::vector<double> sums;
  std::vector<double> squares;
  for (std::int64_t band = ys; band <= ye; band += kBand) {
    const std::int64_t band_end = std::min(ye, band + kBand - 1);
    const std::size_t rows = static_cast<std::size_t>(band_end - band + h);
    resampled.resize(rows * cols);
    sums.resize(rows * (cols + 1));
    squares.resize(rows * (cols + 1));
    for (std::size_t r = 0; r < rows; ++r) {
      const std::uint8_t* src =
          picture.pixels.data() +
          static_cast<std::size_t>(band - cy + static_cast<std::int64_t>(r)) * picture.width +
          static_cast<std::size_t>(xs - cx);
      double* dst = resampled.data() + r * cols;
      double* s1 = sums.data() + r * (cols + 1);
      double* s2 = squares.data() + r * (cols + 1);
      s1[0] = 0;
      s2[0] = 0;
      for (std::size_t c = 0; c < cols; ++c) {
        const double v = sample(src + c, wt);
        dst[c] = v;
        s1[c + 1] = s1[c] + v;
        s2[c + 1] = s2[c] + v * v;
      }
    }
    for (std::int64_t y = band; y <= band_end; ++y) {
      const auto oy = static_cast<std::size_t>(y - band);
      for (std::int64_t x = xs; x <= xe; ++x) {
        const auto ox = static_cast<std::size_t>(x - xs);
        double sst = 0, ss = 0, sss = 0;
        for (const TemplateRun& run : level.runs) {
          const std::size_t row = oy + run.row;
          const std::size_t col = ox + run.col;
          sst +=
              dot(resampled.data() + row * cols + col, level.values.data() + run.first, run.length);
          const std::size_t at = row * (cols + 1) + col;
          ss += sums[at + run.length] - sums[at];
          sss += squares[at + run.length] - squares[at];
        }
        const double score = correlation_score(sst, ss, sss, n, level.st, level.stt);
        if (score >= min_score) out.push_back({x, y, angle_entry, score});
      }
    }
  }
  return out;
}

void keep_best_separated(std::vector<Candidate>& candidates, std::size_t limit, double dx,
                         double dy, double angle_distance, std::span<const double> angles) {
  sort_score_order(candidates);
  const std::size_t most = std::max<std::size_t>(limit, 1);
  const auto angle_of = [&](const Candidate& c) {
    return c.angle_entry < angles.size() ? angles[c.angle_entry] : 0.0;
  };
  std::vector<Candidate> kept;
  for (const Candidate& c : candidates) {
    if (kept.size() >= most) break;
    const double a = angle_of(c);
    const bool near = std::any_of(kept.begin(), kept.end(), [&](const Candidate& k) {
      return std::abs(static_cast<double>(c.x - k.x)) < dx &&
             std::abs(static_cast<double>(c.y - k.y)) < dy &&
             std::abs(a - angle_of(k)) < angle_distance;
    });
    if (!near) kept.push_back(c);
  }
  candidates = std::move(kept);
}

Refined refine_candidate(const GreyPicture& window, const TemplateLevel& level,
                         const Candidate& candidate) {
  const double s = candidate.score;
  const auto score_or_0 = [&](std::int64_t x, std::int64_t y) {
    return score_at(window, level, x, y).value_or(0.0);
  };
  const auto offset = [&](double e, double g) {
    const double k = e - 2 * s + g;
    if (std::abs(k) < 1e-9) return 0.0;
    return std::clamp((e - g) / (2 * k), -0.5, 0.5);
  };
  const auto x = static_cast<double>(candidate.x);
  const auto y = static_cast<double>(candidate.y);
  Refined out;
  out.x = x + offset(score_or_0(candidate.x - 1, candidate.y),
                     score_or_0(candidate.x + 1, candidate.y));
  out.y = y + offset(score_or_0(candidate.x, candidate.y - 1),
                     score_or_0(candidate.x, candidate.y + 1));
  std::optional<Placement> at = place_real(window, level, out.x, out.y);
  if (!at) {
    out.x = x;
    out.y = y;
    at = place_real(window, level, x, y);
  }
  out.fit_error = std::numeric_limits<double>::infinity();
  if (!at || level.n == 0) return out;
  const auto n = static_cast<double>(level.n);
  std::vector<double> ts;
  std::vector<double> ss;
  ts.reserve(level.n);
  ss.reserve(level.n);
  each_pair(window, level, *at, [&](double t, double v) {
    ts.push_back(t);
    ss.push_back(v);
  });
  const double mt = std::accumulate(ts.begin(), ts.end(), 0.0) / n;
  const double ms = std::accumulate(ss.begin(), ss.end(), 0.0) / n;
  double vt = 0, vs = 0;
  for (std::size_t i = 0; i < ts.size(); ++i) {
    vt += (ts[i] - mt) * (ts[i] - mt);
    vs += (ss[i] - ms) * (ss[i] - ms);
  }
  if (!(vt > 0) || !(vs > 0)) return out;
  const double sigma_t = std::sqrt(vt / n);
  const double sigma_s = std::sqrt(vs / n);
  std::uint64_t informative_t = 0, explained_t = 0, informative_s = 0, explained_s = 0;
  double squared = 0;
  for (std::size_t i = 0; i < ts.size(); ++i) {
    const double zt = (ts[i] - mt) / sigma_t;
    const double zs = (ss[i] - ms) / sigma_s;
    const bool explained = std::abs(zt - zs) <= 1;
    if (std::abs(zt) >= 0.5) {
      ++informative_t;
      if (explained) ++explained_t;
    }
    if (std::abs(zs) >= 0.5) {
      ++informative_s;
      if (explained) ++explained_s;
    }
    squared += (zt - zs) * (zt - zs);
  }
  out.model_coverage =
      informative_t == 0 ? 0 : 100 * static_cast<double>(explained_t) / informative_t;
  out.target_coverage =
      informative_s == 0 ? 0 : 100 * static_cast<double>(explained_s) / informative_s;
  out.fit_error = sigma_t * std::sqrt(squared / n);
  return out;
}

double coarse_threshold(const Search& search, Speed speed) {
  const double slack = speed == Speed::fast ? -10 : speed == Speed::balanced ? -20 : -35;
  return std::max(search.acceptance + slack, 0.0);
}

std::size_t keep_budget(std::size_t count, Speed speed) {
  const std::size_t factor = speed == Speed::fast ? 2 : speed == Speed::balanced ? 4 : 16;
  std::size_t out = 0;
  if (__builtin_mul_overflow(count, factor, &out)) return std::numeric_limits<std::size_t>::max();
  return out;
}

Result<std::vector<Occurrence>> search_model(const PicturePyramid& pyramid, const Region& region,
                                             const PixelRect& bounds, const SearchModel& model,
                                             const Params& params) {
  const std::vector<TurnedModel>& templates = model.set->templates;
  std::vector<Occurrence> out;
  if (templates.empty() || pyramid.levels.empty()) return out;
  std::size_t fewest = pyramid.levels.size();
  for (const TurnedModel& t : templates) fewest = std::min(fewest, t.levels.size());
  if (fewest == 0) return out;
  const auto coarsest = static_cast<unsigned>(fewest - 1);

  std::vector<double> angles;
  angles.reserve(templates.size());
  for (const TurnedModel& t : templates) angles.push_back(t.angle);
  const double threshold = coarse_threshold(params.search, params.tuning.speed);
  const std::size_t budget = keep_budget(params.search.count, params.tuning.speed);
  const Separation& sep = params.separation;
  const auto dx_at = [&](unsigned level) {
    return sep.x / 100 * model.width / std::ldexp(1.0, static_cast<int>(level));
  };
  const auto dy_at = [&](unsigned level) {
    return sep.y / 100 * model.height / std::ldexp(1.0, static_cast<int>(level));
  };

  const SearchBounds search_bounds{saturating_sub(bounds.x0, pyramid.ox),
                                   saturating_sub(bounds.x1, pyramid.ox),
                                   saturating_sub(bounds.y0, pyramid.oy),
                                   saturating_sub(bounds.y1, pyramid.oy),
                                   &region,
                                   pyramid.ox,
                                   pyramid.oy};
  std::vector<FullSizeWindow> boxes;
  for (const PixelRect& box : region_shape_boxes(region))
    boxes.push_back({box.x0, box.y0, box.x1, box.y1});
  const std::vector<LevelWindow> windows =
      windows_at_level(boxes, pyramid.ox, pyramid.oy, coarsest);

  // The coarse pass, one angle per item.
  const WindowScanInputs inputs{windows, coarsest, threshold, model.width, model.height,
                                sep.x,   sep.y,    sep.angle, budget,      search_bounds};
  const GreyPicture& coarse_picture = pyramid.levels[coarsest];
  const auto scan = [&](const TemplateLevel& level, std::size_t entry, double min_score,
                        const LevelWindow& window) {
    return scan_window(coarse_picture, level, entry, min_score, window);
  };
  const auto keep = [&](std::vector<Candidate>& list, std::size_t cap, double dx, double dy,
                        double da) { keep_best_separated(list, cap, dx, dy, da, angles); };
  std::vector<std::size_t> entries(templates.size());
  std::iota(entries.begin(), entries.end(), std::size_t{0});
  const std::span<const TurnedModel> turned(templates);
  VELMOR_TRY_ASSIGN(std::vector<std::vector<Candidate>> lists,
                    map_by_queue(std::span<const std::size_t>(entries), [&](std::size_t entry) {
                      return scan_angle(entry, turned, inputs, scan, keep);
                    }));
  std::vector<Candidate> candidates = gather_in_region(lists, coarsest, search_bounds);
  keep_best_separated(candidates, candidate_cap(templates.size(), budget, coarsest),
                      dx_at(coarsest), dy_at(coarsest), sep.angle, angles);

  // Down to full size over the neighbouring places and angles.
  std::vector<std::size_t> order = entries;
  sort_angle_order(order, angles);
  std::vector<std::size_t> rank(order.size());
  for (std::size_t r = 0; r < order.size(); ++r) rank[order[r]] = r;
  for (unsigned level = coarsest; level-- > 0;) {
    std::vector<ScoringItem> items;
    std::unordered_set<SeenKey, SeenHash> seen;
    for (const Candidate& c : candidates) {
      std::array<std::uint64_t, 3> near{};
      std::size_t count = 0;
      const std::size_t r = rank[c.angle_entry];
      near[count++] = c.angle_entry;
      if (r > 0) near[count++] = order[r - 1];
      if (r + 1 < order.size()) near[count++] = order[r + 1];
      for (std::size_t i = 0; i < count; ++i) {
        for (std::int64_t dy = -1; dy <= 1; ++dy) {
          for (std::int64_t dx = -1; dx <= 1; ++dx) {
            const ScoringItem item{2 * c.x + dx, 2 * c.y + dy, near[i]};
            if (seen.insert({item.x, item.y, item.angle_entry}).second) items.push_back(item);
          }
        }
      }
    }
    const GreyPicture& picture = pyramid.levels[level];
    VELMOR_TRY_ASSIGN(
        std::vector<ScoreAnswer> answers,
        map_in_chunks(std::span<const ScoringItem>(items), [&](const ScoringItem& it) {
          const std::optional<double> score =
              score_at(picture, templates[it.angle_entry].levels[level], it.x, it.y);
          return ScoreAnswer{score.has_value(), score.value_or(0.0)};
        }));
    candidates = keep_scored_candidates(items, answers, threshold, level, search_bounds);
    keep_best_separated(candidates, candidate_cap(templates.size(), budget, level), dx_at(level),
                        dy_at(level), sep.angle, angles);
  }
  std::erase_if(candidates,
                [&](const Candidate& c) { return !(c.score >= params.search.acceptance); });

  const GreyPicture& window = pyramid.levels.front();
  VELMOR_TRY_ASSIGN(std::vector<Refined> refined,
                    map_in_chunks(std::span<const Candidate>(candidates), [&](const Candidate& c) {
                      return refine_candidate(window, templates[c.angle_entry].levels.front(), c);
                    }));
  out.reserve(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const Refined& r = refined[i];
    const double s = candidates[i].score;
    Occurrence o;
    o.model = model.index;
    o.x = r.x + static_cast<double>(pyramid.ox) + 0.5;
    o.y = r.y + static_cast<double>(pyramid.oy) + 0.5;
    o.angle = angles[candidates[i].angle_entry];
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

bool outlines_overlap(const Occurrence& a, const Occurrence& b) {
  const std::array<Point, 4> ca = outline_corners(a);
  const std::array<Point, 4> cb = outline_corners(b);
  const auto separated_along = [&](Point from, Point to) {
    double ax = to.x - from.x;
    double ay = to.y - from.y;
    const double length = std::hypot(ax, ay);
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
    return max_a <= min_b + 0.01 || max_b <= min_a + 0.01;
  };
  return !(separated_along(ca[0], ca[1]) || separated_along(ca[1], ca[2]) ||
           separated_along(cb[0], cb[1]) || separated_along(cb[1], cb[2]));
}

Result<std::vector<Occurrence>> search_frame(const PicturePyramid& pyramid, const Region& region,
                                             const PixelRect& bounds,
                                             std::span<const SearchModel> models,
                                             const Params& params) {
  std::vector<Occurrence> all;
  for (const SearchModel& model : models) {
    VELMOR_TRY_ASSIGN(std::vector<Occurrence> found,
                      search_model(pyramid, region, bounds, model, params));
    all.insert(all.end(), found.begin(), found.end());
    if (params.search.certainty) {
      const double certainty = *params.search.certainty;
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
      const bool near = std::abs(o.x - c.x) < sep.x / 100 * o.width &&
                        std::abs(o.y - c.y) < sep.y / 100 * o.height &&
                        std::abs(o.angle - c.angle) < sep.angle;
      return near || (!sep.overlap && outlines_overlap(o, c));
    });
    if (!same_part) chosen.push_back(o);
  }
  return chosen;
}

}  // namespace velmor::nodes::pattern_match
