#include "nodes/pattern/pattern_templates.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "base/number_text.hpp"
#include "platform/scoped_workers.hpp"

namespace velmor::nodes::pattern_match {
namespace {

// A level under construction: every place's value and whether it is present.
struct DenseLevel {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double rx = 0;
  double ry = 0;
  std::vector<double> values;
  std::vector<std::uint8_t> present;
};

TemplateLevel runs_of(const DenseLevel& dense) {
  TemplateLevel level;
  level.width = dense.width;
  level.height = dense.height;
  level.rx = dense.rx;
  level.ry = dense.ry;
  for (std::uint32_t v = 0; v < dense.height; ++v) {
    const std::size_t row = std::size_t{v} * dense.width;
    std::uint32_t u = 0;
    while (u < dense.width) {
      if (dense.present[row + u] == 0) {
        ++u;
        continue;
      }
      TemplateRun run{v, u, 0, static_cast<std::uint32_t>(level.values.size())};
      while (u < dense.width && dense.present[row + u] != 0) {
        const double t = dense.values[row + u];
        level.values.push_back(t);
        level.st += t;
        level.stt += t * t;
        ++run.length;
        ++u;
      }
      level.runs.push_back(run);
    }
  }
  level.n = level.values.size();
  return level;
}

// The next level: each place present when at least two of its four sources are, with their mean.
DenseLevel halved(const DenseLevel& last) {
  DenseLevel next;
  next.width = last.width / 2;
  next.height = last.height / 2;
  next.rx = last.rx / 2;
  next.ry = last.ry / 2;
  next.values.assign(std::size_t{next.width} * next.height, 0.0);
  next.present.assign(next.values.size(), 0);
  for (std::uint32_t v = 0; v < next.height; ++v) {
    for (std::uint32_t u = 0; u < next.width; ++u) {
      double sum = 0;
      int count = 0;
      for (std::uint32_t dy = 0; dy < 2; ++dy) {
        for (std::uint32_t dx = 0; dx < 2; ++dx) {
          const std::size_t at = std::size_t{2 * v + dy} * last.width + (2 * u + dx);
          if (last.present[at] != 0) {
            sum += last.values[at];
            ++count;
          }
        }
      }
      if (count >= 2) {
        const std::size_t at = std::size_t{v} * next.width + u;
        next.values[at] = sum / count;
        next.present[at] = 1;
      }
    }
  }
  return next;
}

}  // namespace

GreyPicture grey_window(const Frame& frame, std::uint32_t x0, std::uint32_t y0, std::uint32_t w,
                        std::uint32_t h) {
  GreyPicture out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h)};
  const std::span<const std::uint8_t> bytes = frame.data();
  const bool rgb = frame.pixel_format() == FrameFormat::Rgb8;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::size_t src_row = std::size_t{y0 + y} * frame.width() + x0;
    std::uint8_t* dst = out.pixels.data() + std::size_t{y} * w;
    if (!rgb) {
      std::copy_n(bytes.data() + src_row, w, dst);
      continue;
    }
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t* p = bytes.data() + (src_row + x) * 3;
      dst[x] = static_cast<std::uint8_t>((299u * p[0] + 587u * p[1] + 114u * p[2]) / 1000u);
    }
  }
  return out;
}

double bilinear_sample(const GreyPicture& picture, double x, double y) {
  const double fx0 = std::floor(x);
  const double fy0 = std::floor(y);
  const auto x0 = static_cast<std::uint32_t>(std::max(fx0, 0.0));
  const auto y0 = static_cast<std::uint32_t>(std::max(fy0, 0.0));
  const std::uint32_t x1 = std::min(x0 + 1, picture.width - 1);
  const std::uint32_t y1 = std::min(y0 + 1, picture.height - 1);
  const double fx = x - fx0;
  const double fy = y - fy0;
  return (1 - fx) * (1 - fy) * picture.at(x0, y0) + fx * (1 - fy) * picture.at(x1, y0) +
         (1 - fx) * fy * picture.at(x0, y1) + fx * fy * picture.at(x1, y1);
}

std::size_t TemplateLevel::bytes() const {
  return sizeof(TemplateLevel) + values.size() * sizeof(double) + runs.size() * sizeof(TemplateRun);
}

std::size_t TemplateSet::bytes() const {
  std::size_t total = sizeof(TemplateSet);
  for (const TurnedModel& t : templates)
    for (const TemplateLevel& level : t.levels) total += level.bytes();
  return total;
}

std::size_t TemplateStore::bytes() const {
  std::size_t total = current ? current->bytes() : 0;
  for (const TemplateSet& set : older) total += set.bytes();
  return total;
}

TurnedModel prepare_turned_model(const ModelPictures& model, double angle) {
  const GreyPicture& picture = model.picture;
  const double w = picture.width;
  const double h = picture.height;
  const double mx = (w - 1) / 2;
  const double my = (h - 1) / 2;
  const double t = angle * 0.017453292519943295;
  const double c = std::cos(t);
  const double s = std::sin(t);

  DenseLevel dense;
  dense.width = picture.width;
  dense.height = picture.height;
  dense.values.assign(std::size_t{dense.width} * dense.height, 0.0);
  dense.present.assign(dense.values.size(), 0);
  for (std::uint32_t v = 0; v < dense.height; ++v) {
    for (std::uint32_t u = 0; u < dense.width; ++u) {
      const double du = u - mx;
      const double dv = v - my;
      const double sx = mx + c * du - s * dv;
      const double sy = my + s * du + c * dv;
      if (!(sx >= 0 && sx <= w - 1 && sy >= 0 && sy <= h - 1)) continue;
      if (model.mask) {
        const auto mxp = static_cast<std::uint32_t>(std::round(sx));
        const auto myp = static_cast<std::uint32_t>(std::round(sy));
        if (model.mask->at(mxp, myp) < 128) continue;
      }
      const std::size_t at = std::size_t{v} * dense.width + u;
      dense.values[at] = bilinear_sample(picture, sx, sy);
      dense.present[at] = 1;
    }
  }
  const double px = model.ref_x - mx;
  const double py = model.ref_y - my;
  dense.rx = mx + (c * px + s * py);
  dense.ry = my + (-s * px + c * py);

  TurnedModel out;
  out.angle = angle;
  const std::uint32_t most = model.level_count.value_or(5);
  const std::uint32_t smallest = model.level_count ? 1 : 12;
  out.levels.push_back(runs_of(dense));
  while (out.levels.size() < most) {
    if (dense.width / 2 < smallest || dense.height / 2 < smallest) break;
    dense = halved(dense);
    out.levels.push_back(runs_of(dense));
  }
  return out;
}

std::int64_t angle_key(double angle) {
  const double scaled = std::round(angle * 1000);
  if (std::isnan(scaled)) return 0;
  if (scaled >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (scaled <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(scaled);
}

Status ensure_template_set(TemplateStore& store, const ModelPictures& model,
                           std::span<const double> offsets, double search_angle) {
  const std::int64_t key = angle_key(search_angle);
  if (store.current && store.current->key == key) return ok();
  TemplateSet next;
  const auto kept = std::find_if(store.older.begin(), store.older.end(),
                                 [&](const TemplateSet& set) { return set.key == key; });
  if (kept != store.older.end()) {
    next = std::move(*kept);
    if (kept != store.older.end() - 1) *kept = std::move(store.older.back());
    store.older.pop_back();
  } else {
    const double base = static_cast<double>(key) / 1000;
    VELMOR_TRY_ASSIGN(next.templates, map_by_queue(offsets, [&](double offset) {
                        return prepare_turned_model(model, base + offset);
                      }));
    next.key = key;
  }
  if (store.current) {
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

void widen_reach(TemplateReach& reach, const TemplateSet& set) {
  for (const TurnedModel& t : set.templates) {
    if (t.levels.empty()) continue;
    const TemplateLevel& level = t.levels.front();
    reach.left = std::max(reach.left, static_cast<std::int64_t>(std::ceil(level.rx)));
    reach.top = std::max(reach.top, static_cast<std::int64_t>(std::ceil(level.ry)));
    reach.right = std::max(reach.right, static_cast<std::int64_t>(level.width) -
                                            static_cast<std::int64_t>(std::floor(level.rx)));
    reach.bottom = std::max(reach.bottom, static_cast<std::int64_t>(level.height) -
                                              static_cast<std::int64_t>(std::floor(level.ry)));
  }
}

PicturePyramid make_pyramid(const Frame& frame, const PixelRect& bounds, const TemplateReach& reach,
                            std::uint32_t levels) {
  constexpr std::int64_t kMargin = 68;
  const std::int64_t width = frame.width();
  const std::int64_t height = frame.height();
  const std::int64_t left = saturating_sub(saturating_sub(bounds.x0, reach.left), kMargin);
  const std::int64_t top = saturating_sub(saturating_sub(bounds.y0, reach.top), kMargin);
  const std::int64_t right = saturating_add(saturating_add(bounds.x1, reach.right), kMargin);
  const std::int64_t bottom = saturating_add(saturating_add(bounds.y1, reach.bottom), kMargin);
  const std::int64_t x0 = std::max<std::int64_t>(left, 0) / 32 * 32;
  const std::int64_t y0 = std::max<std::int64_t>(top, 0) / 32 * 32;
  const std::int64_t x1 = std::min(width, right);
  const std::int64_t y1 = std::min(height, bottom);
  const bool whole =
      x1 <= x0 || y1 <= y0 || (right >= width && bottom >= height && left < 32 && top < 32);
  PicturePyramid pyramid;
  if (whole) {
    pyramid.levels.push_back(grey_window(frame, 0, 0, frame.width(), frame.height()));
  } else {
    pyramid.ox = x0;
    pyramid.oy = y0;
    pyramid.levels.push_back(
        grey_window(frame, static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                    static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)));
  }
  while (pyramid.levels.size() < std::max<std::uint32_t>(levels, 1)) {
    const GreyPicture& last = pyramid.levels.back();
    if (last.width <= 1 || last.height <= 1) break;
    GreyPicture next{last.width / 2, last.height / 2, {}};
    next.pixels.resize(std::size_t{next.width} * next.height);
    for (std::uint32_t v = 0; v < next.height; ++v) {
      const std::uint8_t* a = last.pixels.data() + std::size_t{v} * 2 * last.width;
      const std::uint8_t* b = a + last.width;
      std::uint8_t* out = next.pixels.data() + std::size_t{v} * next.width;
      for (std::size_t u = 0; u < next.width; ++u) {
        const std::size_t x = 2 * u;
        out[u] = static_cast<std::uint8_t>((unsigned{a[x]} + a[x + 1] + b[x] + b[x + 1]) >> 2);
      }
    }
    pyramid.levels.push_back(std::move(next));
  }
  return pyramid;
}

}  // namespace velmor::nodes::pattern_match
