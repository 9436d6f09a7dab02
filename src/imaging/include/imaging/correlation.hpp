// Normalised cross-correlation of templates against grey pictures: grey windows of frames and
// their bilinear samples, a model turned to an angle with its pyramid of halved copies (a
// template), a frame's window with its pyramid, the score of a template at a position, the scan of
// a window, pruning to the best separated candidates and sub-pixel refinement with the coverages
// and fit error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "geometry/region_geometry.hpp"
#include "imaging/saturating.hpp"
#include "value/picture.hpp"

namespace velmor::imaging {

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
// in pixel-centre coordinates, and the number of levels to make, or none for as many as the
// model's size allows (at most 5, none under 12 pixels a side).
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

// How far the templates of level 0 reach from their reference points: the column and row counts
// left and above it (ceil of rx, ry) and right and below (width - floor(rx), height - floor(ry)).
struct TemplateReach {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t right = 0;
  std::int64_t bottom = 0;
};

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

// A match candidate in pixels of its level, with its score (0 to 100).
struct Candidate {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::uint64_t angle_entry = 0;
  double score = 0.0;

  friend bool operator==(const Candidate&, const Candidate&) = default;
};

// The same in pixels of one pyramid level, relative to the search area's origin.
struct LevelWindow {
  std::int64_t x_lo = 0;
  std::int64_t x_hi = 0;
  std::int64_t y_lo = 0;
  std::int64_t y_hi = 0;

  friend bool operator==(const LevelWindow&, const LevelWindow&) = default;
};

// The correlation in percent of the sums over n present pixels (s the picture, t the template);
// 0 when either side has no variance left or the correlation is negative.
double correlation_score(double sst, double ss, double sss, double n, double st, double stt);

// The score with the template level's reference point on (x, y) of `picture` (pixel-centre
// coordinates); none when the template does not lie wholly in the picture there.
std::optional<double> score_position(const GreyPicture& picture, const TemplateLevel& level,
                                     double x, double y);

// The same at a whole-pixel position, the way the scans sample it.
std::optional<double> score_at(const GreyPicture& picture, const TemplateLevel& level,
                               std::int64_t x, std::int64_t y);

// Every position of `window` (rows outer, columns inner) where the template level fits in the
// picture and scores at least `min_score`, as candidates of `angle_entry`. The picture is
// resampled once by the fraction of the reference point, so each position reads whole pixels.
std::vector<Candidate> scan_window(const GreyPicture& picture, const TemplateLevel& level,
                                   std::uint64_t angle_entry, double min_score,
                                   const LevelWindow& window);

// One refined full-size candidate: its position in the window's pixel-centre coordinates and the
// measures of agreement there.
struct Refined {
  double x = 0;
  double y = 0;
  double model_coverage = 0;
  double target_coverage = 0;
  double fit_error = 0;
};

// Refines a level-0 candidate below a pixel and measures it. A refined position that would take
// the template off the window is measured at the candidate's whole-pixel place.
Refined refine_candidate(const GreyPicture& window, const TemplateLevel& level,
                         const Candidate& candidate);

}  // namespace velmor::imaging
