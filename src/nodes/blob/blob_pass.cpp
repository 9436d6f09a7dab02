/*
 * Measures the blobs of a labelled picture and builds the node's answers. measure_blobs drives the
 * work: one pass over runs of equal labels fills an accumulator per label, hole and border facts
 * are added, and the filter rules settle which labels are kept. Moments, centrelines and outlines
 * come after that, for kept blobs only. Sorting and record building both read values through
 * evaluate_blob_feature and share a cache per blob. Label k sits at index k - 1 of the
 * accumulators, while flag vectors are indexed by the label itself and outlines by position in the
 * kept list.
 */
#include "nodes/blob/blob_pass.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "imaging/labelling.hpp"
#include "nodes/blob/blob_centreline.hpp"
#include "nodes/blob/blob_order.hpp"
#include "nodes/blob/blob_shape.hpp"
#include "nodes/logging/result_log_files.hpp"
#include "nodes/node_params.hpp"

namespace velmor::nodes::blob_analysis {
namespace {

using F = Feature;

// Shared by both centreline features, so that the points and the length are absent for the same
// stated reason.
constexpr const char* kNoLine =
    "this blob thins to a dot, so it has no line to follow; `feret_max` measures a blob about as "
    "wide as it is long";

bool lists(const std::vector<Feature>& measurements, auto&& test) {
  return std::any_of(measurements.begin(), measurements.end(), test);
}

// Decides whether measure_blobs counts holes at all. A new feature that depends on holes must be
// added here, or it would be evaluated on counts that were never filled in.
bool is_hole_feature(Feature f) {
  return f == F::number_of_holes || f == F::euler_number || f == F::total_hole_area;
}
// Plays the same part for centrelines, which are traced only when one of these features is listed.
bool is_centreline_feature(Feature f) {
  return f == F::centreline || f == F::centreline_length;
}

// The moments as the node reports them: rebuilt from the central ones, carried through a class
// map's transform by its Jacobian at the centroid, or scaled by a calibrated picture's mm/px.
Value moment_value(Feature f, const BlobAccumulator& blob, const BlobUnits& units) {
  // The moments must already exist; pass_feature_value tests for them before it calls this. The
  // area must be non-zero, as it is the divisor below.
  const BlobMoments& m = *blob.moments;
  const auto n = static_cast<double>(blob.area);
  const Point c = blob.centroid();
  // Dividing by the area turns the sums into a covariance matrix, which a Jacobian can carry to
  // new axes. The cases below multiply by the (possibly transformed) area to get back to moments.
  double kxx = m.mu20 / n, kxy = m.mu11 / n, kyy = m.mu02 / n;
  double area = n;
  Point at = c;
  if (units.transform) {
    const Transform& t = *units.transform;
    at = transform_apply(t, c);
    // The Jacobian is taken by finite differences: the centroid and its neighbours one pixel to
    // the right and one pixel down are transformed, and the differences form its columns. The
    // whole blob is then treated as if the transform were linear there.
    const Point ex = transform_apply(t, Point{c.x + 1, c.y});
    const Point ey = transform_apply(t, Point{c.x, c.y + 1});
    const double j00 = ex.x - at.x, j10 = ex.y - at.y;
    const double j01 = ey.x - at.x, j11 = ey.y - at.y;
    // The determinant is the local change of area, and its absolute value keeps the area positive
    // under a mirroring transform. With a plain doubling of both axes, j00 = j11 = 2, so the area
    // grows by 4 and so does kxx.
    area = n * std::abs(j00 * j11 - j01 * j10);
    // K' = J K J^T.
    const double a00 = j00 * kxx + j01 * kxy, a01 = j00 * kxy + j01 * kyy;
    const double a10 = j10 * kxx + j11 * kxy, a11 = j10 * kxy + j11 * kyy;
    const double new_xx = a00 * j00 + a01 * j01;
    const double new_xy = a00 * j10 + a01 * j11;
    const double new_yy = a10 * j10 + a11 * j11;
    kxx = new_xx;
    kxy = new_xy;
    kyy = new_yy;
  }
  double value = 0;
  switch (f) {
    case F::moment_m00:
      value = area;
      break;
    case F::moment_m10:
      value = area * at.x;
      break;
    case F::moment_m01:
      value = area * at.y;
      break;
    // Raw second moments follow from the central ones by the parallel axis theorem. Two pixels
    // side by side at x = 0 and 1 have their centroid at 1.0 and kxx = 0.25, so m20 is 2 * (1 +
    // 0.25) = 2.5, which equals 0.5² + 1.5².
    case F::moment_m11:
      value = area * (at.x * at.y + kxy);
      break;
    case F::moment_m20:
      value = area * (at.x * at.x + kxx);
      break;
    case F::moment_m02:
      value = area * (at.y * at.y + kyy);
      break;
    case F::moment_mu11:
      value = area * kxy;
      break;
    case F::moment_mu20:
      value = area * kxx;
      break;
    // Stands for mu02, so any feature that is not a moment would be answered with mu02 as well;
    // callers must filter beforehand.
    default:
      value = area * kyy;
      break;
  }
  const Dimension dim = feature_value_type(f).dim;
  Scalar scalar{value, dim, false};
  // A transform has already carried the value to its target axes, so the scale applies only
  // without one. The factor is raised to the length exponent of the feature's dimension: at 0.5
  // mm/px an exponent of 2 gives 0.25.
  if (!units.transform && units.mm_per_px) {
    scalar.value *= std::pow(*units.mm_per_px, dim.length);
    scalar.calibrated = true;
  }
  return Value(scalar);
}

// Hu's seven invariants of the normalised central moments, with y pointing up.
double hu_invariant(Feature f, const BlobMoments& m, double n) {
  // Normalising divides second-order moments by n² and third-order ones by n^2.5, which removes
  // the effect of size. Moments with an odd power of y change sign because picture rows count
  // downwards. Of the seven results only hu_7 depends on that flip. For two pixels side by side
  // mu20 = 0.5 and n = 2, so e20 = 0.125, hu_1 = 0.125 and hu_2 = 0.015625.
  const double n2 = n * n, n25 = std::pow(n, 2.5);
  const double e20 = m.mu20 / n2, e02 = m.mu02 / n2, e11 = -m.mu11 / n2;
  const double e30 = m.mu30 / n25, e12 = m.mu12 / n25, e21 = -m.mu21 / n25, e03 = -m.mu03 / n25;
  const double a = e30 + e12, b = e21 + e03;
  switch (f) {
    case F::hu_1:
      return e20 + e02;
    case F::hu_2:
      return (e20 - e02) * (e20 - e02) + 4 * e11 * e11;
    case F::hu_3:
      return (e30 - 3 * e12) * (e30 - 3 * e12) + (3 * e21 - e03) * (3 * e21 - e03);
    case F::hu_4:
      return a * a + b * b;
    case F::hu_5:
      return (e30 - 3 * e12) * a * (a * a - 3 * b * b) + (3 * e21 - e03) * b * (3 * a * a - b * b);
    case F::hu_6:
      return (e20 - e02) * (a * a - b * b) + 4 * e11 * a * b;
    default:
      return (3 * e21 - e03) * a * (a * a - 3 * b * b) - (e30 - 3 * e12) * b * (3 * a * a - b * b);
  }
}

Value grey_value(Feature f, const BlobAccumulator& blob, const FeatureContext& context) {
  const auto n = static_cast<double>(blob.area);
  if (f == F::gray_centroid) {
    // The brightness sum is the divisor of the weighted centroid, so a blob with a sum of zero has
    // to leave before the division.
    if (!context.has_grey || !(blob.sum_g > 0)) {
      return absent_not_applicable(
          "every pixel of the blob is black, so there is no brightness to weigh");
    }
    return Value(
        feature_point(*context.units, Point{blob.sum_xg / blob.sum_g, blob.sum_yg / blob.sum_g}));
  }
  if (!context.has_grey) return absent_plain();
  const auto plain = [&](double v) { return Value(Scalar{v, feature_value_type(f).dim, false}); };
  switch (f) {
    case F::gray_min:
      return plain(blob.min_g);
    case F::gray_max:
      return plain(blob.max_g);
    case F::gray_mean:
      return plain(blob.sum_g / n);
    case F::gray_sum:
      return plain(blob.sum_g);
    case F::gray_sum_squares:
      return plain(blob.sum_gg);
    default: {
      // The spread comes from the two running sums, as the mean of the squares minus the square of
      // the mean. Levels 10 and 14 give 296 / 2 - 12² = 4, so the result is 2. Rounding can push
      // the difference slightly below zero for an even blob, and the clamp keeps sqrt from
      // returning NaN.
      if (blob.area < 2) return absent_not_applicable("the standard deviation of one pixel");
      const double mean = blob.sum_g / n;
      return plain(std::sqrt(std::max(blob.sum_gg / n - mean * mean, 0.0)));
    }
  }
}

Value contact_points_value(const BlobAccumulator& blob, const BlobUnits& units) {
  // Pixel indices become pixel centres by adding 0.5, before the units are applied.
  const auto at = [&](std::uint32_t x, std::uint32_t y) {
    return Value(feature_point(units, Point{x + 0.5, y + 0.5}));
  };
  const auto& names = contact_point_names();
  // Names and points are paired by position. The points run clockwise in the picture, starting at
  // the left end of the top row and ending at the top of the left column, so contact_point_names
  // must keep that order.
  return named_record(std::vector<std::string>(names.begin(), names.end()),
                      {at(blob.top_left_x, blob.min_y), at(blob.top_right_x, blob.min_y),
                       at(blob.max_x, blob.right_top_y), at(blob.max_x, blob.right_bottom_y),
                       at(blob.bottom_right_x, blob.max_y), at(blob.bottom_left_x, blob.max_y),
                       at(blob.min_x, blob.left_bottom_y), at(blob.min_x, blob.left_top_y)});
}

// The measurements of the pixel pass and the second pass.
Value pass_feature_value(Feature f, const BlobAccumulator& blob, const FeatureContext& context) {
  const BlobUnits& units = *context.units;
  const Point centroid = blob.centroid();
  const auto scalar = [&](double v) { return Value(measured_scalar(f, v, units, centroid)); };
  switch (f) {
    case F::centroid:
      return Value(feature_point(units, centroid));
    case F::bounding_box: {
      Region region;
      // The extremes are inclusive pixel indices, hence the + 1. Columns 3 to 5 give a width of 3
      // and a centre of 4.5, so the box spans 3 to 6 and covers whole pixels.
      const double width = static_cast<double>(blob.max_x) - blob.min_x + 1;
      const double height = static_cast<double>(blob.max_y) - blob.min_y + 1;
      region.shapes.emplace_back(ShapeOp::Add, Rect{Point{(blob.min_x + blob.max_x + 1.0) / 2,
                                                          (blob.min_y + blob.max_y + 1.0) / 2},
                                                    width, height, 0});
      return Value(place_feature_region(units, std::move(region)));
    }
    case F::touching_border:
      return Value(blob.touching_border);
    // Rows are scanned from the top, so the run that created the accumulator lies in row min_y,
    // and first_pixel_x is its leftmost pixel.
    case F::first_pixel:
      return Value(feature_point(units, Point{blob.first_pixel_x + 0.5, blob.min_y + 0.5}));
    case F::contact_points:
      return contact_points_value(blob, units);
    case F::gray_min:
    case F::gray_max:
    case F::gray_mean:
    case F::gray_stddev:
    case F::gray_sum:
    case F::gray_sum_squares:
    case F::gray_centroid:
      return grey_value(f, blob, context);
    case F::centreline:
      if (!blob.centreline) return absent_not_applicable(kNoLine);
      return Value(Array{centreline_point_values(blob.centreline->points, units)});
    case F::centreline_length:
      if (!blob.centreline) return absent_not_applicable(kNoLine);
      return scalar(blob.centreline->length);
    default:
      break;
  }
  // These features need measure_moments to have run for this blob; without it they are absent
  // rather than zero.
  if (feature_is_second_pass(f)) {
    if (!blob.moments) return absent_plain();
    const BlobMoments& m = *blob.moments;
    switch (f) {
      case F::intercept_0:
        return scalar(static_cast<double>(m.intercept_0));
      case F::intercept_45:
        return scalar(static_cast<double>(m.intercept_45));
      case F::intercept_90:
        return scalar(static_cast<double>(m.intercept_90));
      case F::intercept_135:
        return scalar(static_cast<double>(m.intercept_135));
      default:
        break;
    }
    // The range test relies on hu_1 to hu_7 standing next to each other in the Feature enum, in
    // that order.
    if (f >= F::hu_1 && f <= F::hu_7) {
      if (blob.area < 2) return absent_not_applicable(kOnePixelNoShape);
      return scalar(hu_invariant(f, m, static_cast<double>(blob.area)));
    }
    return moment_value(f, blob, units);
  }
  // Everything else is a number the filter rules read too.
  const std::optional<double> value = blob_rule_value(f, blob);
  if (!value) return absent_plain();
  return scalar(*value);
}

// The two ends of one of the box's edge rows or columns: both start again at `v` when the pixel
// lies beyond that edge, and widen to take it in when the pixel lies on it.
void track_ends(std::uint32_t& first, std::uint32_t& last, std::uint32_t v, bool beyond, bool on) {
  if (beyond) {
    first = last = v;
  } else if (on) {
    first = std::min(first, v);
    last = std::max(last, v);
  }
}

}  // namespace

namespace {

// The sum of the pixel centres x + 0.5 and of their squares over the columns [a, b).
std::pair<double, double> centre_sums(std::uint32_t a, std::uint32_t b) {
  // The closed form also works for n = -1, where it gives 0, so a run starting at column 0 needs
  // no special case. The arguments are doubles, which keeps 0 - 1 from wrapping round as it would
  // in unsigned arithmetic.
  const auto square_sum = [](double n) { return n * (n + 1) * (2 * n + 1) / 6; };  // 0² .. n²
  const double len = static_cast<double>(b) - a;
  const double sum_x = (static_cast<double>(a) + b - 1) * len / 2;
  const double sum_xx =
      square_sum(static_cast<double>(b) - 1) - square_sum(static_cast<double>(a) - 1);
  // Expands (x + 0.5)² into x² + x + 0.25 and sums each part. For columns [2, 4) sum_x is 5 and
  // sum_xx is 13, which gives 6 and 18.5; directly, 2.5 + 3.5 = 6 and 6.25 + 12.25 = 18.5.
  return {sum_x + len / 2, sum_xx + sum_x + len / 4};
}

// One pass over the label picture a run of equal labels at a time; `level(i)` is the grey level
// of pixel i when `kGrey`.
template <bool kGrey, typename Level>
void accumulate_runs(const LabelPicture& picture, std::vector<BlobAccumulator>& blobs,
                     Level&& level) {
  const auto count = static_cast<std::uint32_t>(blobs.size());
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * picture.width;
    const std::uint32_t* labels = picture.labels.data() + row;
    const double cy = y + 0.5;
    std::uint32_t a = 0;
    while (a < picture.width) {
      const std::uint32_t label = labels[a];
      std::uint32_t b = a + 1;
      while (b < picture.width && labels[b] == label) ++b;
      // Label 0 is background. Labels above the count have no accumulator, so skipping them keeps
      // the index below inside the vector.
      if (label == 0 || label > count) {
        a = b;
        continue;
      }
      BlobAccumulator& blob = blobs[label - 1];
      const std::uint32_t last = b - 1;
      ++blob.number_of_runs;
      // An area of zero marks a blob not met before. This depends on the area being increased
      // further down, after the extremes are set.
      if (blob.area == 0) {
        blob.top_left_x = blob.bottom_left_x = a;
        blob.top_right_x = blob.bottom_right_x = last;
        blob.left_top_y = blob.left_bottom_y = blob.right_top_y = blob.right_bottom_y = y;
        blob.first_pixel_x = a;
        blob.min_x = a;
        blob.max_x = last;
        blob.min_y = blob.max_y = y;
      } else {
        // Rows come in order, so y is never above the top row. Of a run only its first pixel
        // can reach the left column and only its last the right one.
        track_ends(blob.top_left_x, blob.top_right_x, a, false, y == blob.min_y);
        track_ends(blob.top_left_x, blob.top_right_x, last, false, y == blob.min_y);
        const bool on_bottom = y >= blob.max_y;
        // The first call restarts both ends at `a` when the run opens a new bottom row, and the
        // second widens them to `last`. Both compare with the old max_y, so it may only be updated
        // afterwards.
        track_ends(blob.bottom_left_x, blob.bottom_right_x, a, y > blob.max_y, y == blob.max_y);
        track_ends(blob.bottom_left_x, blob.bottom_right_x, last, false, on_bottom);
        // Tracks the rows in which the left column is reached. With runs starting at column 4 in
        // row 2 and at column 3 in rows 3 and 4, row 3 restarts both ends at 3 and row 4 widens
        // the lower one to 4. The old min_x is needed here, so it is updated below.
        track_ends(blob.left_top_y, blob.left_bottom_y, y, a < blob.min_x, a == blob.min_x);
        track_ends(blob.right_top_y, blob.right_bottom_y, y, last > blob.max_x, last == blob.max_x);
        blob.min_x = std::min(blob.min_x, a);
        blob.max_x = std::max(blob.max_x, last);
        blob.max_y = std::max(blob.max_y, y);
      }
      const double len = static_cast<double>(b) - a;
      const auto [sum_x, sum_xx] = centre_sums(a, b);
      blob.area += b - a;
      blob.sum_x += sum_x;
      blob.sum_y += len * cy;
      blob.sum_xx += sum_xx;
      blob.sum_yy += len * cy * cy;
      // The row centre is the same for the whole run, so it can be factored out of the sum of
      // products.
      blob.sum_xy += sum_x * cy;
      // Without grey levels this loop is left out at compile time, and a run then costs the same
      // however long it is, apart from finding its end.
      if constexpr (kGrey) {
        for (std::uint32_t x = a; x < b; ++x) {
          const double g = level(row + x);
          blob.sum_g += g;
          blob.sum_gg += g * g;
          blob.sum_xg += (x + 0.5) * g;
          blob.sum_yg += cy * g;
          if (g < blob.min_g) blob.min_g = g;
          if (g > blob.max_g) blob.max_g = g;
        }
      }
      a = b;
    }
  }
}

}  // namespace

// Creates the accumulators in label order, so that label k is found at index k - 1, and then fills
// them in one pass. Bytes take precedence over classes if both are given; with neither, the grey
// sums stay as they were started. The grey vector in use must have an entry for each pixel, as it
// is read by the pixel's index in the whole picture.
std::vector<BlobAccumulator> accumulate_blobs(const LabelPicture& picture, std::uint32_t count,
                                              const GreyLevels& grey) {
  std::vector<BlobAccumulator> blobs;
  blobs.reserve(count);
  for (std::uint32_t k = 1; k <= count; ++k) {
    blobs.push_back(BlobAccumulator::start(k, picture.width, picture.height));
  }
  if (!grey.bytes.empty()) {
    accumulate_runs<true>(picture, blobs, [&](std::size_t i) { return double(grey.bytes[i]); });
  } else if (!grey.classes.empty()) {
    accumulate_runs<true>(picture, blobs, [&](std::size_t i) { return double(grey.classes[i]); });
  } else {
    accumulate_runs<false>(picture, blobs, [](std::size_t) { return 0.0; });
  }
  return blobs;
}

// Finds the holes of the whole foreground at once and then gives each to a blob that borders it. A
// hole of 3 pixels bordering label 2 adds 1 to number_of_holes and 3 to total_hole_area of
// blobs[1].
void count_blob_holes(const LabelPicture& picture, std::uint32_t connectivity,
                      std::vector<BlobAccumulator>& blobs) {
  const std::uint32_t w = picture.width, h = picture.height;
  const std::size_t n = static_cast<std::size_t>(w) * h;
  std::vector<std::uint8_t> foreground(n);
  for (std::size_t i = 0; i < n; ++i) foreground[i] = picture.labels[i] != 0 ? 1 : 0;
  const imaging::Labelling hole_labels = imaging::label_holes(foreground, {}, w, h, connectivity);
  // Slot 0 collects the pixels that belong to no hole; the final loop starts at 1 and leaves it
  // out.
  std::vector<std::uint64_t> size(hole_labels.count + 1, 0);
  for (std::uint32_t label : hole_labels.labels) ++size[label];
  std::vector<std::uint32_t> owner(hole_labels.count + 1, 0);
  // Left, right, up, down, up-left, up-right, down-left, down-right.
  constexpr int kDx[8] = {-1, 1, 0, 0, -1, 1, -1, 1};
  constexpr int kDy[8] = {0, 0, -1, 1, -1, -1, 1, 1};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t hole = hole_labels.labels[static_cast<std::size_t>(y) * w + x];
      // A hole is settled by the first labelled neighbour met in scan order and counted once, even
      // when several blobs border it. Straight neighbours are tried before diagonal ones.
      if (hole == 0 || owner[hole] != 0) continue;
      for (int k = 0; k < 8; ++k) {
        // Signed 64-bit arithmetic lets the step left of column 0 or above row 0 become -1 and be
        // rejected, where unsigned values would wrap.
        const std::int64_t nx = static_cast<std::int64_t>(x) + kDx[k];
        const std::int64_t ny = static_cast<std::int64_t>(y) + kDy[k];
        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
        const std::uint32_t label =
            picture.at(static_cast<std::uint32_t>(nx), static_cast<std::uint32_t>(ny));
        if (label != 0) {
          owner[hole] = label;
          break;
        }
      }
    }
  }
  for (std::uint32_t hole = 1; hole <= hole_labels.count; ++hole) {
    const std::uint32_t label = owner[hole];
    if (label == 0 || label > blobs.size()) continue;
    ++blobs[label - 1].number_of_holes;
    blobs[label - 1].total_hole_area += size[hole];
  }
}

// Needs a pass of its own because central moments are taken about the centroid, which is known
// only once accumulate_blobs has finished. `kept` is indexed by label and must have an entry for
// each one, plus the unused slot 0.
void measure_moments(const LabelPicture& picture, const std::vector<bool>& kept,
                     std::vector<BlobAccumulator>& blobs) {
  std::vector<Point> centroid(blobs.size());
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    if (!kept[i + 1]) continue;
    blobs[i].moments = BlobMoments{};
    centroid[i] = blobs[i].centroid();
  }
  const std::uint32_t w = picture.width, h = picture.height;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint32_t* row = picture.labels.data() + static_cast<std::size_t>(y) * w;
    const std::uint32_t* below = y + 1 < h ? row + w : nullptr;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t label = row[x];
      if (label == 0 || label > blobs.size() || !kept[label]) continue;
      // Only kept blobs were given moments above, and the test just before lets only their pixels
      // through, so the optional holds a value here.
      BlobMoments& m = *blobs[label - 1].moments;
      const double dx = x + 0.5 - centroid[label - 1].x;
      const double dy = y + 0.5 - centroid[label - 1].y;
      m.mu20 += dx * dx;
      m.mu02 += dy * dy;
      m.mu11 += dx * dy;
      m.mu30 += dx * dx * dx;
      m.mu21 += dx * dx * dy;
      m.mu12 += dx * dy * dy;
      m.mu03 += dy * dy * dy;
      // Each counter goes up for a pixel whose neighbour in one direction has another label: left,
      // below left, below, and below right. Beyond the picture's edge counts as another label. A 2
      // by 2 block gives 2 for intercept_0 and intercept_90 and 3 for the two diagonals, since
      // just one of its pixels has its diagonal neighbour inside the block.
      if (x == 0 || row[x - 1] != label) ++m.intercept_0;
      if (below == nullptr || x == 0 || below[x - 1] != label) ++m.intercept_45;
      if (below == nullptr || below[x] != label) ++m.intercept_90;
      if (below == nullptr || x + 1 >= w || below[x + 1] != label) ++m.intercept_135;
    }
  }
}

// Shape features are worked out from the outline and the cache, and the rest from the accumulator
// alone. `outline` may be null, as it is for blobs that had none traced.
Value evaluate_blob_feature(Feature feature, const BlobAccumulator& blob,
                            const BlobOutline* outline, const FeatureContext& context,
                            ShapeCache* cache) {
  if (is_shape_feature(feature)) {
    return shape_feature_value(feature, blob, outline, *context.units, *context.features, cache);
  }
  return pass_feature_value(feature, blob, context);
}

// The order of steps matters. The filter rules read the accumulators, so holes and border contact
// are filled in before them, while moments, centrelines and outlines do not exist yet when the
// rules run. After filtering, `blobs` still holds every label and only kept_labels shrinks the
// work.
std::vector<NamedValue> measure_blobs(const BlobSegmentation& segmentation,
                                      const BlobSource& source, const GreyLevels& grey,
                                      const BlobConfig& config) {
  const Params& params = config.params;
  const std::vector<Feature>& measurements = config.measurements;
  const LabelPicture picture{segmentation.labels, segmentation.width, segmentation.height};
  const BlobUnits units = BlobUnits::of(source);

  std::vector<BlobAccumulator> blobs = accumulate_blobs(picture, segmentation.count, grey);
  // Skipped when holes are filled or when no listed feature depends on them, as it labels the
  // whole picture again.
  if (!params.cleanup.fill_holes && lists(measurements, is_hole_feature)) {
    count_blob_holes(picture, params.segment.connectivity, blobs);
  }
  const std::vector<bool> touching =
      imaging::border_touch_flags(segmentation.labels, segmentation.region_mask, segmentation.width,
                                  segmentation.height, segmentation.count);
  for (BlobAccumulator& blob : blobs) blob.touching_border = touching[blob.label];

  std::vector<std::uint32_t> kept_labels;
  kept_labels.reserve(blobs.size());
  for (const BlobAccumulator& blob : blobs) kept_labels.push_back(blob.label);
  const auto accumulator_of = [&](std::uint32_t label) -> const BlobAccumulator& {
    return blobs[label - 1];
  };
  // Rules are applied in their configured sequence, each one working on the list left by the rule
  // before it.
  for (const CompiledRule& rule : config.rules) {
    apply_filter_rule(kept_labels, rule, units, accumulator_of);
  }
  // One slot more than there are labels, so a label can be used as the index directly; slot 0
  // stays false for the background.
  std::vector<bool> kept(static_cast<std::size_t>(segmentation.count) + 1, false);
  for (std::uint32_t label : kept_labels) kept[label] = true;

  if (lists(measurements, feature_is_second_pass)) measure_moments(picture, kept, blobs);
  if (lists(measurements, is_centreline_feature)) {
    for (std::uint32_t label : kept_labels) {
      blobs[label - 1].centreline = trace_centreline(picture, blobs[label - 1]);
    }
  }
  const std::vector<std::optional<BlobOutline>> outlines = outline_if_needed(
      kept_labels, measurements,
      [&](std::uint32_t label) { return trace_blob_outline(picture, blobs[label - 1]); });

  // A kept blob is its index into the kept list, which outlines share.
  std::vector<std::size_t> order(kept_labels.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const FeatureContext context{&units, &params.features, grey.present()};
  // One cache per kept blob lets the sort and the records reuse work on the same shape. The vector
  // has its full size from the start, so the pointers handed out by value_of stay valid.
  std::vector<ShapeCache> caches(kept_labels.size());
  const auto value_of = [&](std::size_t i, Feature f) {
    const BlobOutline* outline = outlines[i] ? &*outlines[i] : nullptr;
    return evaluate_blob_feature(f, blobs[kept_labels[i] - 1], outline, context, &caches[i]);
  };
  // Only the indices are reordered; kept_labels, outlines and caches stay in place and in step
  // with each other.
  order_blobs(order, config.sort_keys, value_of);
  Array records = blob_records(order, measurements, value_of);
  // Must come before the records are moved into the answers below, as it reads them.
  Value stats = blob_stats_record(records, measurements);

  std::vector<NamedValue> answers;
  // Room for every port at once: a reallocation would copy the records.
  answers.reserve(8);
  answers.push_back({"count", count_value(kept_labels.size())});
  answers.push_back({"blobs", Value(std::move(records))});
  answers.push_back({"stats", std::move(stats)});
  answers.push_back({"region", Value(Region{})});
  const Segment& segment = params.segment;
  // The port appears only in this mode. It is still present, holding an absent value with a
  // reason, when no threshold could be chosen.
  if (segment.threshold == BlobThreshold::auto_level) {
    answers.push_back({"auto_threshold",
                       segmentation.threshold_chosen
                           ? Value(Scalar{segmentation.threshold, Dimension{.intensity = 1}, false})
                           : absent_none("the region held no pixels to choose a threshold from")});
  }
  const OutputImage& output = params.output_image;
  const bool pictures = segment.show_binary || output.enabled;
  if (pictures) {
    BlobPictures made = build_blob_pictures(source, segmentation, kept, segment, output);
    if (segment.show_binary && made.binary_image) {
      answers.push_back({"binary_image", Value(std::move(*made.binary_image))});
    }
    // The draw mode decides between output_image and label_map, so at most one of them is added.
    // Together with the other ports that makes seven answers at the most, within the eight
    // reserved.
    if (output.enabled && output.draw != BlobDraw::labels && made.output_image) {
      answers.push_back({"output_image", Value(std::move(*made.output_image))});
    }
    if (output.enabled && output.draw == BlobDraw::labels && made.label_map) {
      answers.push_back({"label_map", std::move(*made.label_map)});
    }
  }
  return answers;
}

}  // namespace velmor::nodes::blob_analysis
