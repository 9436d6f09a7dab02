/*
 * Judges a template picture by its grey values in three steps. Sobel gradients give each inner
 * pixel an edge strength and direction; too few strong edges ends the check with that one flaw.
 * The strong edges then fill a histogram of directions, where one dominant peak means parallel
 * lines. Last, the picture is correlated with turned copies of itself to find symmetry, so the
 * last two flaws can be reported together.
 */
#include "geometry/pattern_orientation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include <fmt/format.h>

#include "value/angle_constants.hpp"

namespace velmor {
namespace {

// The grey values of the picture, row after row.
std::vector<double> gray_values(const Frame& frame) {
  const std::size_t w = frame.width();
  const std::size_t h = frame.height();
  std::vector<double> out(w * h);
  const auto data = frame.pixel_source().data();
  const bool rgb = frame.pixel_source().pixel_format() == FrameFormat::Rgb8;
  for (std::size_t i = 0; i < w * h; ++i) {
    if (rgb) {
      // Integer weights that add up to 1000, with the fraction cut off: pure red 255 gives 76, and
      // white stays 255. Other formats are read as one byte per pixel.
      const unsigned gray =
          (299u * data[3 * i] + 587u * data[3 * i + 1] + 114u * data[3 * i + 2]) / 1000u;
      out[i] = gray;
    } else {
      out[i] = data[i];
    }
  }
  return out;
}

// Whether the picture correlates with itself turned by `degrees` about its centre.
bool matches_rotated(const std::vector<double>& gray, std::size_t w, std::size_t h,
                     double degrees) {
  const double theta = degrees * kPi / 180.0;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const double cx = (static_cast<double>(w) - 1) / 2;
  const double cy = (static_cast<double>(h) - 1) / 2;
  const double max_x = static_cast<double>(w) - 1;
  const double max_y = static_cast<double>(h) - 1;
  std::vector<double> a;
  std::vector<double> b;
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const double dx = static_cast<double>(x) - cx;
      const double dy = static_cast<double>(y) - cy;
      // Works backwards: for each pixel of the turned picture, finds the place in the unturned one
      // to sample, so the turned picture has no holes.
      const double sx = cx + dx * c - dy * s;
      const double sy = cy + dx * s + dy * c;
      // Places outside the picture are left out of both lists, which keeps a and b paired and
      // compares only the overlap.
      if (!(sx >= 0 && sx <= max_x && sy >= 0 && sy <= max_y)) continue;
      const auto x0 = static_cast<std::size_t>(std::floor(sx));
      const auto y0 = static_cast<std::size_t>(std::floor(sy));
      // On the last column x0 + 1 would run into the next row. The clamp prevents that and does
      // not alter the sample, since fx is 0 there; y1 does the same for the last row.
      const std::size_t x1 = std::min(x0 + 1, w - 1);
      const std::size_t y1 = std::min(y0 + 1, h - 1);
      const double fx = sx - static_cast<double>(x0);
      const double fy = sy - static_cast<double>(y0);
      // Bilinear: the four neighbours' weights add up to 1. With fx 0.25 and fy 0.5 they are
      // 0.375, 0.125, 0.375 and 0.125.
      const double sample = gray[y0 * w + x0] * (1 - fx) * (1 - fy) +
                            gray[y0 * w + x1] * fx * (1 - fy) + gray[y1 * w + x0] * (1 - fx) * fy +
                            gray[y1 * w + x1] * fx * fy;
      a.push_back(gray[y * w + x]);
      b.push_back(sample);
    }
  }
  return !a.empty() && correlation(a, b) >= 0.9;
}

}  // namespace

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  if (n == 0) return 0.0;
  double mean_a = 0;
  double mean_b = 0;
  for (std::size_t i = 0; i < n; ++i) {
    mean_a += a[i];
    mean_b += b[i];
  }
  mean_a /= static_cast<double>(n);
  mean_b /= static_cast<double>(n);
  double cross = 0;
  double square_a = 0;
  double square_b = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double da = a[i] - mean_a;
    const double db = b[i] - mean_b;
    cross += da * db;
    square_a += da * da;
    square_b += db * db;
  }
  // A constant list has no spread, and the division below would be by 0.
  if (square_a <= 0 || square_b <= 0) return 0.0;
  return cross / std::sqrt(square_a * square_b);
}

std::vector<ModelFlaw> model_orientation_check(const Frame& frame) {
  const std::size_t w = frame.width();
  const std::size_t h = frame.height();
  // Also keeps w - 2 and h - 2 from wrapping round or reaching 0, since count is a divisor further
  // down.
  if (w <= 2 || h <= 2) {
    return {{"featureless",
             fmt::format("is {}x{} px, which is too small to correlate against anything", w, h)}};
  }
  const std::vector<double> gray = gray_values(frame);
  const std::size_t count = (w - 2) * (h - 2);
  std::vector<double> magnitudes;
  std::vector<double> angles;
  magnitudes.reserve(count);
  angles.reserve(count);
  for (std::size_t y = 1; y + 1 < h; ++y) {
    for (std::size_t x = 1; x + 1 < w; ++x) {
      const auto g = [&](std::size_t px, std::size_t py) { return gray[py * w + px]; };
      const double tl = g(x - 1, y - 1), tc = g(x, y - 1), tr = g(x + 1, y - 1);
      const double ml = g(x - 1, y), mr = g(x + 1, y);
      const double bl = g(x - 1, y + 1), bc = g(x, y + 1), br = g(x + 1, y + 1);
      const double gx = (tr + 2 * mr + br) - (tl + 2 * ml + bl);
      const double gy = (bl + 2 * bc + br) - (tl + 2 * tc + tr);
      // The quarter undoes the Sobel weights' sum of 4: a straight vertical step of 100 grey
      // levels gives gx 400 and a magnitude of 100.
      magnitudes.push_back(std::sqrt(gx * gx + gy * gy) * 0.25);
      // gy is negated to make the angle counter-clockwise with y up. It is the gradient's
      // direction, at right angles to the edge itself.
      angles.push_back(std::atan2(-gy, gx) * kDegreesPerRadian);
    }
  }
  double mean = 0;
  for (double m : magnitudes) mean += m;
  mean /= static_cast<double>(count);
  double variance = 0;
  for (double m : magnitudes) variance += (m - mean) * (m - mean);
  variance /= static_cast<double>(count);
  // An edge must stand one standard deviation above the mean. The floor of 8 matters for flat
  // pictures, where the mean and deviation near 0 would let every pixel pass.
  const double threshold = std::max(mean + std::sqrt(variance), 8.0);

  std::array<double, 18> bins{};
  std::size_t edges = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (magnitudes[i] < threshold) continue;
    ++edges;
    // Folded to half a turn, so both sides of a stripe, dark to bright and bright to dark, share a
    // bin: -90 and 90 both go to bin 9.
    double reduced = std::fmod(angles[i], 180.0);
    if (reduced < 0) reduced += 180.0;
    // A tiny negative angle plus 180 can round to 180 itself, which would be bin 18; the cut keeps
    // it in 17.
    const auto bin = std::min<std::size_t>(static_cast<std::size_t>(std::floor(reduced / 10)), 17);
    bins[bin] += magnitudes[i];
  }
  const double fraction = static_cast<double>(edges) / static_cast<double>(count);
  // A 100x100 picture has 9604 inner pixels and needs at least 193 edges to go on.
  if (fraction < 0.02) {
    return {{"featureless",
             fmt::format("has almost no edge content ({:.1f}% of it), so correlation has nothing "
                         "to lock onto and will score high on any similarly flat area",
                         fraction * 100)}};
  }

  std::vector<ModelFlaw> flaws;
  double best = -1;
  std::size_t best_centre = 0;
  double total = 0;
  for (std::size_t c = 0; c < 18; ++c) {
    total += bins[c];
    // Three neighbouring bins, 30 degrees in all, so a direction on a bin border is not split. The
    // ring wraps, as 0 and 180 degrees are the same: centre 0 adds bins 17, 0 and 1. Adding 17
    // steps back one without going below zero.
    const double sum = bins[(c + 17) % 18] + bins[c] + bins[(c + 1) % 18];
    // On a tie the later centre is kept.
    if (sum >= best) {
      best = sum;
      best_centre = c;
    }
  }
  if (total > 0 && best / total >= 0.85) {
    flaws.push_back(
        {"parallel_lines",
         fmt::format("is composed almost entirely of edges at one orientation ({:.0f}% of its edge "
                     "energy within 15 deg of {} deg), so its position *along* those lines is not "
                     "determined and a match may land anywhere on them",
                     best / total * 100, 10 * best_centre + 5)});
  }

  std::vector<int> matching;
  for (int angle : {45, 90, 135, 180}) {
    // A quarter turn maps the picture's outline onto itself only when it is square.
    if (angle == 90 && w != h) continue;
    if (matches_rotated(gray, w, h, angle)) matching.push_back(angle);
  }
  // A square picture needs three of its four angles to match; any other has only three tried and
  // needs them all.
  if (matching.size() >= 3) {
    flaws.push_back({"symmetric",
                     "is very nearly rotationally symmetric at every angle — a model that is only "
                     "a circle — so the angle it reports is whichever one the search happened to "
                     "try first"});
  } else if (!matching.empty()) {
    std::vector<std::string> words;
    for (int angle : matching) words.push_back(fmt::format("{} deg", angle));
    flaws.push_back(
        {"symmetric", fmt::format("matches itself rotated by {}, so an occurrence may be reported "
                                  "at the wrong angle and any fixture hung off it will be rotated "
                                  "with it",
                                  fmt::join(words, " and "))});
  }
  return flaws;
}

}  // namespace velmor
