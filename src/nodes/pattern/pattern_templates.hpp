// What the pattern search compares: grey pictures and their bilinear samples, a model turned to an
// angle with its pyramid of halved copies (the turned model, a template), the sets of templates a
// model keeps from frame to frame, and the grey window of a frame with its pyramid.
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
#include "nodes/pattern/pattern_lists.hpp"
#include "value/picture.hpp"

namespace velmor::nodes::pattern_match {

// Whole-pixel sums and differences that stop at the ends of the range instead of wrapping.
inline std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_add_overflow(a, b, &out)) return out;
  return b > 0 ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}
inline std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  return b < 0 ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}

// One byte a pixel, row after row.
struct GreyPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;

  std::uint8_t at(std::uint32_t x, std::uint32_t y) const {
    return pixels[std::size_t{y} * width + x];
  }
};

// The grey levels of a frame's columns x0.. and rows y0.. (w by h): a Mono8 frame's bytes, an Rgb8
// frame's pixels by the one grey formula. The window must lie in the frame.
GreyPicture grey_window(const Frame& frame, std::uint32_t x0, std::uint32_t y0, std::uint32_t w,
                        std::uint32_t h);

// The bilinear sample at (x, y) in pixel-centre coordinates (pixel (u, v) sits at (u, v)); the
// neighbours past the last column or row are the last ones.
double bilinear_sample(const GreyPicture& picture, double x, double y);

// Consecutive present pixels of one row of a template level: columns col .. col + length - 1,
// their values at values[first ..].
struct TemplateRun {
  std::uint32_t row = 0;
  std::uint32_t col = 0;
  std::uint32_t length = 0;
  std::uint32_t first = 0;
};

// One level of a turned model: its present pixels (row order) as runs, its size, where the
// model's reference point falls (pixel-centre coordinates of the level), and the sums of the
// present values.
struct TemplateLevel {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double rx = 0;
  double ry = 0;
  std::vector<double> values;
  std::vector<TemplateRun> runs;
  std::uint64_t n = 0;
  double st = 0;
  double stt = 0;

  std::size_t bytes() const;
};

// A model turned to `angle` degrees: its levels, finest first.
struct TurnedModel {
  double angle = 0;
  std::vector<TemplateLevel> levels;
};

// What turning a model needs: its grey picture, its mask (same size) or none, its reference point
// in pixel-centre coordinates, and the level count `tuning.shrink` fixes, or none.
struct ModelPictures {
  GreyPicture picture;
  std::optional<GreyPicture> mask;
  double ref_x = 0;
  double ref_y = 0;
  std::optional<std::uint32_t> level_count;
};

// The model turned counter-clockwise (as the picture is seen) by `angle` degrees, same size as the
// model, with the pixels whose source lies off the model or under a dark mask left out, and its
// halved levels.
TurnedModel prepare_turned_model(const ModelPictures& model, double angle);

// The thousandths of a degree of a search angle, rounded half away from 0, saturating; 0 for NaN.
std::int64_t angle_key(double angle);

// One template per angle offset, made at offset + key / 1000.
struct TemplateSet {
  std::int64_t key = 0;
  std::vector<TurnedModel> templates;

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
Status ensure_template_set(TemplateStore& store, const ModelPictures& model,
                           std::span<const double> offsets, double search_angle);

// Drops older sets until all the stores together hold at most `limit` bytes or no older set is
// left: a round over the stores in order takes each one's oldest set. Current sets stay, so the
// answers are the same; a dropped set is made again when its search angle comes back.
void bound_template_memory(std::span<TemplateStore* const> stores, std::size_t limit);

inline constexpr std::size_t kTemplateMemoryLimit = std::size_t{1} << 30;

// The level count `tuning.shrink` = shrink gives (log2 + 1), or the refusal of a shrink that is
// not 1, 2, 4, 8 or 16 or that would shrink a model below 4 pixels across.
Result<std::uint32_t> check_shrink(std::uint32_t shrink, std::span<const ModelSize> models);

// How far the templates of level 0 reach from their reference points: the column and row counts
// left and above it (ceil of rx, ry) and right and below (width - floor(rx), height - floor(ry)).
struct TemplateReach {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t right = 0;
  std::int64_t bottom = 0;
};

// The reach over every template of `set`, widened into `reach`.
void widen_reach(TemplateReach& reach, const TemplateSet& set);

// The frame's grey window and its halved copies, finest first, with the window's offset.
struct PicturePyramid {
  std::vector<GreyPicture> levels;
  std::int64_t ox = 0;
  std::int64_t oy = 0;
};

// The window the search region's pixel bounds, grown by the reach and a margin of 68, cut from
// the frame (left and top on multiples of 32), or the whole frame when it would cover it; and
// `levels` levels of it at most (halving stops at a side of 1).
PicturePyramid make_pyramid(const Frame& frame, const PixelRect& bounds, const TemplateReach& reach,
                            std::uint32_t levels);

}  // namespace velmor::nodes::pattern_match
