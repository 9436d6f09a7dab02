#include "imaging/image_chain.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>

#include "geometry/region_geometry.hpp"
#include "imaging/box_filter.hpp"
#include "imaging/gray.hpp"
#include "imaging/morphology.hpp"
#include "imaging/threshold.hpp"

namespace velmor::imaging {
namespace {

// Sets the pixels inside the region (outside it when `inside` is false) to the level.
void fill_region_over(GrayOver picture, const Region& region, bool inside, double value) {
  double v = std::clamp(value, 0.0, 255.0);
  if (std::isnan(v)) v = 0;
  const auto level = static_cast<std::uint8_t>(v);
  const std::int64_t w = picture.width, h = picture.height;
  // Pixels outside the region's box are outside it; only the box is tested pixel by pixel.
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (auto box = region_pixel_rect(region)) {
    x0 = std::clamp<std::int64_t>(box->x0, 0, w);
    x1 = std::clamp<std::int64_t>(box->x1, 0, w);
    y0 = std::clamp<std::int64_t>(box->y0, 0, h);
    y1 = std::clamp<std::int64_t>(box->y1, 0, h);
  }
  for (std::int64_t y = 0; y < h; ++y) {
    std::uint8_t* row = picture.pixels.data() + y * w;
    for (std::int64_t x = 0; x < w; ++x) {
      const bool in_box = y >= y0 && y < y1 && x >= x0 && x < x1;
      const bool contained = in_box && region_contains(region, x + 0.5, y + 0.5);
      if (contained == inside) row[x] = level;
    }
  }
}

// The crop's result, or the sentence saying why there is nothing to crop to.
struct Cropped {
  Gray gray;
  std::int64_t x0 = 0, y0 = 0;
  std::optional<std::string> nothing;
};

Cropped crop_to(GrayView in, const Region& region) {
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
  result.gray = gray_buffer(static_cast<std::uint32_t>(cw), static_cast<std::uint32_t>(ch));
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

// Whether the operation can write its picture over the one before it.
bool writes_over(const Op& op) {
  return std::holds_alternative<Binarize>(op.fields) || std::holds_alternative<Blur>(op.fields) ||
         std::holds_alternative<WindowLevel>(op.fields) || std::holds_alternative<Mask>(op.fields);
}

}  // namespace

ChainRun run_chain(const std::vector<Op>& ops, Image&& input,
                   const std::vector<bool>& stage_pixels) {
  ChainRun run;
  run.current = input;
  // The chain holds the picture from here on; the caller's copy lets go of it.
  input.frame = Frame();
  // A grey picture is read where it lies; a colour one is made grey once for every chain that
  // reads it.
  run.current.frame = grey_frame_of(run.current.frame);
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const Op& op = ops[i];
    // Each operation reads the picture before it and writes its own: over the one before when
    // nothing else holds that one (nobody can see it change), else into a fresh buffer.
    std::optional<std::span<std::uint8_t>> own;
    if (writes_over(op)) own = run.current.frame.own_bytes();
    const Frame& before = run.current.frame;
    const GrayView gray(before.width(), before.height(), before.data());
    const GrayOver over{before.width(), before.height(), own.value_or(std::span<std::uint8_t>())};
    std::optional<Gray> next;
    Transform transform = run.current.transform;
    std::optional<std::string> nothing;
    if (const auto* b = std::get_if<Binarize>(&op.fields)) {
      double level = b->threshold;
      if (b->mode == ThresholdMode::otsu) {
        level = otsu_level(gray);
        run.chosen_level = level;
      }
      const bool white = b->foreground == Foreground::white;
      if (own)
        binarize_over(over, level, white);
      else
        next = binarize(gray, level, white);
    } else if (const auto* a = std::get_if<AdaptiveBinarize>(&op.fields)) {
      next = adaptive_binarize(gray, a->local_dimension / 2, a->mode, a->bias,
                               a->foreground == Foreground::white);
    } else if (const auto* m = std::get_if<Morph>(&op.fields)) {
      next = morphology(gray, morph_kind(op.kind), m->width, m->height, m->iterations);
    } else if (const auto* bl = std::get_if<Blur>(&op.fields)) {
      if (own)
        box_blur_over(over, bl->size / 2);
      else
        next = box_blur(gray, bl->size / 2);
    } else if (const auto* wl = std::get_if<WindowLevel>(&op.fields)) {
      if (own)
        window_level_over(over, wl->range, wl->sigma, wl->low, wl->high);
      else
        next = window_level(gray, wl->range, wl->sigma, wl->low, wl->high);
    } else if (const auto* mk = std::get_if<Mask>(&op.fields)) {
      Gray copy;
      if (!own) copy = gray_copy(gray);
      const GrayOver target = own ? over : GrayOver{copy.width, copy.height, copy.pixels};
      fill_region_over(target, mk->region, mk->mode == MaskMode::fill, mk->value);
      if (!own) next = std::move(copy);
    } else if (const auto* c = std::get_if<Crop>(&op.fields)) {
      Cropped cropped = crop_to(gray, c->region);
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
    if (next) run.current.frame = frame_of(std::move(*next));
    run.current.transform = transform;
    run.stages.push_back(run.current);
    // A stage nobody reads keeps only what its record shows, so the next operation may write
    // over the picture.
    if (i < stage_pixels.size() && !stage_pixels[i])
      run.stages.back().frame = run.current.frame.without_pixels();
  }
  return run;
}

ChainRun run_chain(const std::vector<Op>& ops, const Image& input) {
  Image shared = input;
  return run_chain(ops, std::move(shared));
}

}  // namespace velmor::imaging
