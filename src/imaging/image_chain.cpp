#include "imaging/image_chain.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>

#include "base/number_text.hpp"
#include "geometry/region_geometry.hpp"
#include "geometry/region_parse.hpp"
#include "imaging/box_filter.hpp"
#include "imaging/gray.hpp"
#include "imaging/morphology.hpp"
#include "imaging/threshold.hpp"

namespace velmor::imaging {
namespace {

Error refusal(std::string message) {
  return Error(std::move(message));
}

Result<void> check_foreground(const std::string& foreground) {
  if (foreground == "white" || foreground == "black") return ok();
  return refusal(fmt::format("foreground = \"{}\" must be \"white\" or \"black\"", foreground));
}

Result<void> check_fields(const Op& op, const Binarize& b) {
  (void)op;
  if (b.mode != "fixed" && b.mode != "otsu")
    return refusal(
        fmt::format("mode = \"{}\" is not a threshold mode; write \"otsu\" or \"fixed\"", b.mode));
  if (b.mode == "fixed" && !b.threshold)
    return refusal(
        "mode = \"fixed\" needs a `threshold`; write `mode = \"otsu\"` to have one chosen");
  return check_foreground(b.foreground);
}

Result<void> check_fields(const Op&, const AdaptiveBinarize& a) {
  if (a.mode != "local_mean" && a.mode != "niblack")
    return refusal(fmt::format(
        "mode = \"{}\" is not an adaptive mode; write \"local_mean\" or \"niblack\"", a.mode));
  if (a.mode == "local_mean" && a.bias)
    return refusal(fmt::format(
        "bias = {} is read only by mode = \"niblack\", and mode = \"{}\" would ignore it; remove "
        "`bias`, or write mode = \"niblack\" to use it",
        number_text(*a.bias), a.mode));
  if (a.local_dimension % 2 == 0 || a.local_dimension < 3)
    return refusal(fmt::format(
        "local_dimension = {} must be odd and at least 3, so the neighbourhood has a centre pixel",
        a.local_dimension));
  return check_foreground(a.foreground);
}

Result<void> check_fields(const Op&, const Morph& m) {
  if (m.width % 2 == 0 || m.height % 2 == 0)
    return refusal(fmt::format(
        "a structuring element is {} x {}; it is centred on each pixel, so each side is odd: 1, "
        "3, 5 and so on",
        m.width, m.height));
  if (m.iterations == 0)
    return refusal(
        "iterations = 0 does nothing; remove the operation instead of disabling it in place");
  return ok();
}

Result<void> check_fields(const Op&, const Blur& b) {
  if (b.size % 2 == 0 || b.size < 3)
    return refusal(fmt::format("size = {} must be odd and at least 3", b.size));
  return ok();
}

Result<void> check_fields(const Op&, const WindowLevel& w) {
  if (w.mode != "min_max" && w.mode != "std_dev" && w.mode != "custom")
    return refusal(fmt::format(
        "mode = \"{}\" is not a range mode; write \"min_max\", \"std_dev\" or \"custom\"", w.mode));
  if (w.mode == "custom") {
    if (!w.low || !w.high) return refusal("mode = \"custom\" needs both `low` and `high`");
    if (!(*w.low < *w.high)) return refusal("low must be below high");
  }
  return ok();
}

Result<void> check_fields(const Op&, const Mask& m) {
  if (m.mode != "outside" && m.mode != "fill")
    return refusal(fmt::format(
        "mode = \"{}\" is not supported yet; write \"outside\" or \"fill\". `fill_hole` and "
        "`smooth` arrive with the bead and glue tools that need them.",
        m.mode));
  auto region = chain_region(m.region);
  if (!region.ok()) return std::move(region).error();
  return ok();
}

Result<void> check_fields(const Op&, const Crop& c) {
  auto region = chain_region(c.region);
  if (!region.ok()) return std::move(region).error();
  return ok();
}

std::string op_context(std::size_t index, OpKind kind) {
  return fmt::format("in operation {} ({})", index + 1, op_kind_name(kind));
}

Gray fill_region(const Gray& in, const Region& region, bool inside, double value) {
  double v = std::clamp(value, 0.0, 255.0);
  if (std::isnan(v)) v = 0;
  const auto level = static_cast<std::uint8_t>(v);
  Gray out = in;
  const std::int64_t w = in.width, h = in.height;
  // Pixels outside the region's box are outside it; only the box is tested pixel by pixel.
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (auto box = region_pixel_rect(region)) {
    x0 = std::clamp<std::int64_t>(box->x0, 0, w);
    x1 = std::clamp<std::int64_t>(box->x1, 0, w);
    y0 = std::clamp<std::int64_t>(box->y0, 0, h);
    y1 = std::clamp<std::int64_t>(box->y1, 0, h);
  }
  for (std::int64_t y = 0; y < h; ++y) {
    std::uint8_t* row = out.pixels.data() + y * w;
    for (std::int64_t x = 0; x < w; ++x) {
      const bool in_box = y >= y0 && y < y1 && x >= x0 && x < x1;
      const bool contained = in_box && region_contains(region, x + 0.5, y + 0.5);
      if (contained == inside) row[x] = level;
    }
  }
  return out;
}

// The crop's result, or the sentence saying why there is nothing to crop to.
struct Cropped {
  Gray gray;
  std::int64_t x0 = 0, y0 = 0;
  std::optional<std::string> nothing;
};

Cropped crop_to(const Gray& in, const Region& region) {
  Cropped result;
  const auto box = region_pixel_rect(region);
  if (!box) {
    result.nothing = "the crop's region is empty, so there is nothing to crop to";
    return result;
  }
  const std::int64_t w = in.width, h = in.height;
  const std::int64_t bx0 = std::max<std::int64_t>(box->x0, 0),
                     bx1 = std::min<std::int64_t>(box->x1, w);
  const std::int64_t by0 = std::max<std::int64_t>(box->y0, 0),
                     by1 = std::min<std::int64_t>(box->y1, h);
  std::int64_t x0 = w, x1 = -1, y0 = h, y1 = -1;
  for (std::int64_t y = by0; y < by1; ++y)
    for (std::int64_t x = bx0; x < bx1; ++x)
      if (region_contains(region, x + 0.5, y + 0.5)) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  if (x1 < 0) {
    result.nothing = fmt::format(
        "the crop's region does not overlap the {} x {} picture, so there is nothing in it. A "
        "region that has left the sensor usually means a part further out than expected.",
        in.width, in.height);
    return result;
  }
  const std::int64_t cw = x1 - x0 + 1, ch = y1 - y0 + 1;
  result.gray = Gray{static_cast<std::uint32_t>(cw), static_cast<std::uint32_t>(ch),
                     std::vector<std::uint8_t>(static_cast<std::size_t>(cw * ch))};
  for (std::int64_t y = 0; y < ch; ++y) {
    const std::uint8_t* src = in.pixels.data() + (y0 + y) * w + x0;
    std::copy(src, src + cw, result.gray.pixels.data() + y * cw);
  }
  result.x0 = x0;
  result.y0 = y0;
  return result;
}

MorphKind morph_kind(OpKind kind) {
  switch (kind) {
    case OpKind::erode:
      return MorphKind::erode;
    case OpKind::dilate:
      return MorphKind::dilate;
    case OpKind::open:
      return MorphKind::open;
    default:
      return MorphKind::close;
  }
}

}  // namespace

Result<Region> chain_region(const toml::Value& setting) {
  auto region = region_parse(setting);
  if (!region.ok()) return std::move(region).error().context("parsing the operation's region");
  if (region.value().relative_to)
    return refusal(fmt::format(
        "this operation's region says `relative_to = \"{}\"`, and a region inside the chain does "
        "not follow a fixture yet. Straighten or crop on the fixture with `image_correct`, whose "
        "window does, and process its picture.",
        *region.value().relative_to));
  return region;
}

Result<void> check_op(const Op& op) {
  return std::visit([&](const auto& fields) { return check_fields(op, fields); }, op.fields);
}

Result<void> check_ops(const std::vector<Op>& ops) {
  for (std::size_t i = 0; i < ops.size(); ++i) {
    auto checked = check_op(ops[i]);
    if (!checked.ok()) return std::move(checked).error().context(op_context(i, ops[i].kind));
  }
  return ok();
}

Result<ChainRun> run_chain(const std::vector<Op>& ops, const Image& input) {
  ChainRun run;
  run.current = input;
  Gray gray = gray_of(input.frame);
  run.current.frame = frame_of(gray);
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const Op& op = ops[i];
    Gray next;
    Transform transform = run.current.transform;
    std::optional<std::string> nothing;
    if (const auto* b = std::get_if<Binarize>(&op.fields)) {
      double level = b->threshold.value_or(0.0);
      if (b->mode == "otsu") {
        level = otsu_level(gray);
        run.chosen_level = level;
      }
      next = binarize(gray, level, b->foreground == "white");
    } else if (const auto* a = std::get_if<AdaptiveBinarize>(&op.fields)) {
      next =
          adaptive_binarize(gray, a->local_dimension / 2,
                            a->mode == "niblack" ? AdaptiveMode::niblack : AdaptiveMode::local_mean,
                            a->bias.value_or(0.0), a->foreground == "white");
    } else if (const auto* m = std::get_if<Morph>(&op.fields)) {
      next = morphology(gray, morph_kind(op.kind), m->width, m->height, m->iterations);
    } else if (const auto* bl = std::get_if<Blur>(&op.fields)) {
      next = box_blur(gray, bl->size / 2);
    } else if (const auto* wl = std::get_if<WindowLevel>(&op.fields)) {
      const LevelRange range = wl->mode == "std_dev"  ? LevelRange::std_dev
                               : wl->mode == "custom" ? LevelRange::custom
                                                      : LevelRange::min_max;
      next = window_level(gray, range, wl->sigma, wl->low.value_or(0.0), wl->high.value_or(0.0));
    } else if (const auto* mk = std::get_if<Mask>(&op.fields)) {
      auto region = chain_region(mk->region);
      if (!region.ok()) return std::move(region).error().context(op_context(i, op.kind));
      next = fill_region(gray, region.value(), mk->mode == "fill", mk->value);
    } else if (const auto* c = std::get_if<Crop>(&op.fields)) {
      auto region = chain_region(c->region);
      if (!region.ok()) return std::move(region).error().context(op_context(i, op.kind));
      Cropped cropped = crop_to(gray, region.value());
      if (cropped.nothing) {
        nothing = cropped.nothing;
      } else {
        next = std::move(cropped.gray);
        Transform shift;
        shift.m[0][2] = static_cast<double>(cropped.x0);
        shift.m[1][2] = static_cast<double>(cropped.y0);
        transform = transform_compose(shift, transform);
      }
    }
    if (nothing) {
      run.stopped = fmt::format("operation {} ({}): {}", i + 1, op_kind_name(op.kind), *nothing);
      return run;
    }
    gray = std::move(next);
    run.current.frame = frame_of(gray);
    run.current.transform = transform;
    run.stages.push_back(run.current);
  }
  return run;
}

}  // namespace velmor::imaging
