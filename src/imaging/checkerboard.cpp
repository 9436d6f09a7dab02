/*
 * Finds the inner corners of a checkerboard in a frame, places them to a fraction of a pixel and
 * numbers them by row and column, or refuses with a message that says what to change. The grey
 * picture is blurred and scored for saddle shapes. The peaks of that score must then show four
 * alternating sectors on a small ring, and the survivors' spacing sets the scale of a wider ring
 * test and of a gradient-based refinement. Positions put the centre of pixel i at i + 0.5
 * throughout. Parallel bands write to their own rows or slots, and what they merge is made
 * independent of finishing order, so thread timing does not alter the result.
 */
#include "imaging/checkerboard.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>

#include "base/parallel_rows.hpp"
#include "base/total_order.hpp"
#include "imaging/gray.hpp"
#include "imaging/grid_fit.hpp"
#include "imaging/threshold.hpp"
#include "value/angle_constants.hpp"

namespace velmor::imaging {
namespace {

Error refusal(std::string message) {
  return Error(std::move(message));
}

// Rows per band below which splitting the work costs more than it saves.
constexpr std::size_t kBoardMinBandRows = 128;

// The grey picture read as real numbers, clamped to its edge as Plane::at reads.
struct GrayGrid {
  // Held by reference, so the picture must outlive the grid.
  const Gray& g;
  double at(std::int64_t x, std::int64_t y) const {
    const std::int64_t w = g.width, h = g.height;
    x = x < 0 ? 0 : (x >= w ? w - 1 : x);
    y = y < 0 ? 0 : (y >= h ? h - 1 : y);
    return g.pixels[static_cast<std::size_t>(y * w + x)];
  }
};

// A rectangle of a blurred plane around one place, read in the plane's own coordinates; reads
// outside the rectangle clamp to its edge.
struct Patch {
  // The corner (x0, y0) is in picture coordinates, so callers can pass the same x and y they would
  // use on the whole plane.
  std::int64_t x0 = 0, y0 = 0, width = 0, height = 0;
  std::vector<double> values;
  double at(std::int64_t x, std::int64_t y) const {
    x = std::clamp<std::int64_t>(x - x0, 0, width - 1);
    y = std::clamp<std::int64_t>(y - y0, 0, height - 1);
    return values[static_cast<std::size_t>(y * width + x)];
  }
};

// p98 - p2 through the histogram of the grey levels.
double frame_contrast(const Gray& gray) {
  const auto hist = grey_histogram(gray);
  // The picture must not be empty, since n - 1 would wrap round; find_board_corners turns away
  // small frames before calling this.
  const std::uint64_t n = gray.pixels.size();
  const auto percentile = [&](double q) {
    // The rank of the wanted pixel in sorted order, counted from 0. With 256 pixels, 0.98 gives
    // 249 and 0.02 gives 5, and the answer is the first level at which more pixels than that have
    // been seen.
    const auto index = static_cast<std::uint64_t>(q * static_cast<double>(n - 1));
    std::uint64_t seen = 0;
    for (int v = 0; v < 256; ++v) {
      seen += hist[v];
      if (seen > index) return static_cast<double>(v);
    }
    return 255.0;
  };
  return percentile(0.98) - percentile(0.02);
}

// Reads between pixels by weighting the four nearest centres. At px = 3.5, sx is 3 and fx is 0, so
// pixel 3 is read unmixed; at px = 4.0, pixels 3 and 4 count half each. The position may lie at or
// past the edge, so the grid's at() has to accept outside coordinates.
template <typename Grid>
double bilinear(const Grid& g, double px, double py) {
  const double sx = px - 0.5, sy = py - 0.5;
  const double fx0 = std::floor(sx), fy0 = std::floor(sy);
  const auto x0 = static_cast<std::int64_t>(fx0), y0 = static_cast<std::int64_t>(fy0);
  const double fx = sx - fx0, fy = sy - fy0;
  return (1 - fy) * ((1 - fx) * g.at(x0, y0) + fx * g.at(x0 + 1, y0)) +
         fy * ((1 - fx) * g.at(x0, y0 + 1) + fx * g.at(x0 + 1, y0 + 1));
}

// The normalised Gaussian of radius ceil(3 sigma).
std::vector<double> gaussian_kernel(double sigma) {
  // Sigma 1.5 gives r = 5 and 11 weights; sigma 0.8 gives r = 3 and 7 weights. The length is odd,
  // which lets the blurs recover r as size / 2.
  const auto r = static_cast<std::int64_t>(std::ceil(3 * sigma));
  std::vector<double> kernel(static_cast<std::size_t>(2 * r + 1));
  double sum = 0;
  for (std::int64_t k = -r; k <= r; ++k) {
    kernel[k + r] = std::exp(-static_cast<double>(k * k) / (2 * sigma * sigma));
    sum += kernel[k + r];
  }
  // Weights that add up to 1 leave a flat area at its own level.
  for (double& k : kernel) k /= sum;
  return kernel;
}

// The blur across one row: out[x] = the kernel's weights times row[x - r] ... row[x + r] added in
// order from 0, reads clamped to the row. The inner part runs tap by tap over the whole row, which
// adds in the same order for each pixel and lets the compiler work several pixels at once.
void blur_row(const double* row, std::int64_t w, const std::vector<double>& kernel, double* out) {
  const auto r = static_cast<std::int64_t>(kernel.size() / 2);
  const auto clamped = [&](std::int64_t x) {
    double s = 0;
    for (std::int64_t k = -r; k <= r; ++k)
      s += kernel[k + r] * row[std::clamp<std::int64_t>(x + k, 0, w - 1)];
    out[x] = s;
  };
  // Here no pixel has its whole kernel inside the row, or the inner part is empty. For rows
  // shorter than r, the second edge loop below would also start at a negative x.
  if (w <= 2 * r) {
    for (std::int64_t x = 0; x < w; ++x) clamped(x);
    return;
  }
  for (std::int64_t x = 0; x < r; ++x) clamped(x);
  for (std::int64_t x = w - r; x < w; ++x) clamped(x);
  double* inner = out + r;
  const std::int64_t n = w - 2 * r;
  for (std::int64_t x = 0; x < n; ++x) inner[x] = 0;
  for (std::int64_t k = 0; k <= 2 * r; ++k) {
    const double weight = kernel[k];
    // inner[x] is out[x + r], whose tap k sits at row[x + r + (k - r)], that is row[x + k]; hence
    // the shift by k alone.
    const double* from = row + k;
    for (std::int64_t x = 0; x < n; ++x) inner[x] += weight * from[x];
  }
}

// Rows y0 to y1 of the separable blur of a plane `h` rows high whose row y (as real numbers) is
// written into a w-place buffer by `load(y, buffer)`: across each row the blur reaches, then down
// with clamped rows, whole rows at a time. Row y of the result goes to out + (y - y0) * w.
template <typename Load>
void blur_rows(std::int64_t w, std::int64_t h, const std::vector<double>& kernel, Load&& load,
               std::int64_t y0, std::int64_t y1, double* out) {
  const auto r = static_cast<std::int64_t>(kernel.size() / 2);
  // The rows the downward pass can reach. With r = 5 and rows 128 to 256 of a 1000-row plane, rows
  // 123 to 261 are blurred across, so neighbouring bands repeat a few rows instead of sharing
  // them.
  const std::int64_t a0 = std::max<std::int64_t>(y0 - r, 0), a1 = std::min(y1 + r, h);
  // Every place of these buffers is written before it is read.
  const std::unique_ptr<double[]> across(new double[static_cast<std::size_t>((a1 - a0) * w)]);
  const std::unique_ptr<double[]> line(new double[static_cast<std::size_t>(w)]);
  for (std::int64_t y = a0; y < a1; ++y) {
    load(y, line.get());
    blur_row(line.get(), w, kernel, across.get() + (y - a0) * w);
  }
  for (std::int64_t y = y0; y < y1; ++y) {
    double* o = out + (y - y0) * w;
    // The taps are added onto this row, and callers may pass memory that has not been initialised.
    std::fill(o, o + w, 0.0);
    for (std::int64_t k = -r; k <= r; ++k) {
      // The row is clamped against the whole plane first and then shifted by a0. The clamped row
      // falls within a0 to a1, so the index stays inside `across`.
      const double* src = across.get() + (std::clamp<std::int64_t>(y + k, 0, h - 1) - a0) * w;
      const double weight = kernel[k + r];
      for (std::int64_t x = 0; x < w; ++x) o[x] += weight * src[x];
    }
  }
}

// Loads row y of the grey picture as real numbers.
struct GrayRows {
  const Gray& g;
  void operator()(std::int64_t y, double* line) const {
    const std::uint8_t* row = g.pixels.data() + y * g.width;
    for (std::uint32_t x = 0; x < g.width; ++x) line[x] = row[x];
  }
};

// The blur of the grey picture over the rectangle x0 to x1, y0 to y1 (inside the picture); the
// same numbers a blur of the whole picture has there.
Patch blur_patch(const Gray& g, const std::vector<double>& kernel, std::int64_t x0, std::int64_t x1,
                 std::int64_t y0, std::int64_t y1) {
  const auto r = static_cast<std::int64_t>(kernel.size() / 2);
  const std::int64_t w = g.width, h = g.height;
  // Across each row, only the columns the rectangle's blur reaches (c0 to c1) are read.
  const std::int64_t c0 = std::max<std::int64_t>(x0 - r, 0), c1 = std::min(x1 + r, w);
  Patch patch{x0, y0, x1 - x0, y1 - y0,
              std::vector<double>(static_cast<std::size_t>((x1 - x0) * (y1 - y0)))};
  const std::int64_t a0 = std::max<std::int64_t>(y0 - r, 0), a1 = std::min(y1 + r, h);
  // `line` is as long as a full picture row so that it can be indexed by picture column, though
  // just c0 to c1 are filled.
  std::vector<double> across(static_cast<std::size_t>((a1 - a0) * (x1 - x0))), line(w);
  for (std::int64_t y = a0; y < a1; ++y) {
    const std::uint8_t* row = g.pixels.data() + y * w;
    for (std::int64_t x = c0; x < c1; ++x) line[x] = row[x];
    double* o = across.data() + (y - a0) * (x1 - x0);
    for (std::int64_t x = x0; x < x1; ++x) {
      double s = 0;
      // Clamping is to the picture's edge, not the rectangle's. That keeps the values equal to
      // those of a whole-picture blur; the clamped column still falls within c0 to c1.
      for (std::int64_t k = -r; k <= r; ++k)
        s += kernel[k + r] * line[std::clamp<std::int64_t>(x + k, 0, w - 1)];
      o[x - x0] = s;
    }
  }
  for (std::int64_t y = y0; y < y1; ++y) {
    double* o = patch.values.data() + (y - y0) * (x1 - x0);
    for (std::int64_t k = -r; k <= r; ++k) {
      const double* src =
          across.data() + (std::clamp<std::int64_t>(y + k, 0, h - 1) - a0) * (x1 - x0);
      const double weight = kernel[k + r];
      // Adding straight into the patch relies on its values having started at zero.
      for (std::int64_t x = 0; x < x1 - x0; ++x) o[x] += weight * src[x];
    }
  }
  return patch;
}

// Each point's distance to its nearest other point, by a sweep along x.
std::vector<double> nearest_distances(const std::vector<Point>& points) {
  const std::size_t n = points.size();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return points[a].x < points[b].x; });
  // A lone point keeps infinity; two points at the same place get 0.
  std::vector<double> best(n, std::numeric_limits<double>::infinity());
  for (std::size_t i = 0; i < n; ++i) {
    const Point p = points[order[i]];
    double& b = best[order[i]];
    // Neighbours are visited outward in x, and the scan stops once the gap in x alone is no
    // smaller than the best distance so far, as no later point can be nearer. The second loop does
    // the same to the left.
    for (std::size_t j = i + 1; j < n && points[order[j]].x - p.x < b; ++j)
      b = std::min(b, std::hypot(points[order[j]].x - p.x, points[order[j]].y - p.y));
    for (std::size_t j = i; j-- > 0 && p.x - points[order[j]].x < b;)
      b = std::min(b, std::hypot(points[order[j]].x - p.x, points[order[j]].y - p.y));
  }
  return best;
}

// Takes the upper of the two middle values for an even count: of 4 distances, the third smallest.
// The list must not be empty.
double median_nearest(const std::vector<Point>& points) {
  std::vector<double> d = nearest_distances(points);
  sort_numbers_ascending(d);
  return d[d.size() / 2];
}

// The corner near p0 where the gradients of the blurred plane around it point at it, by
// iteration; `b2` is read at whole pixels within 2v + 3 of p0.
template <typename Grid>
std::optional<Point> refine(const Grid& b2, std::int64_t width, std::int64_t height, Point p0,
                            double v) {
  // Near a corner, the gradient g at a pixel m lies across an edge that runs through the corner q,
  // so g · (m - q) is close to 0. Each pass solves the weighted least-squares form of that for q,
  // with a, b, e as the 2 x 2 matrix and bx, by as the right-hand side, then centres the window on
  // the answer and repeats.
  Point p = p0;
  for (int iteration = 1; iteration <= 40; ++iteration) {
    double a = 0, b = 0, e = 0, bx = 0, by = 0;
    // The window stays one pixel inside the picture because the gradients read a neighbour on each
    // side. `width` and `height` are therefore the picture's size, even when b2 is a patch.
    const auto j0 = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(p.y - v - 0.5)), 1);
    const auto j1 =
        std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(p.y + v - 0.5)), height - 2);
    const auto i0 = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(p.x - v - 0.5)), 1);
    const auto i1 =
        std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(p.x + v - 0.5)), width - 2);
    for (std::int64_t j = j0; j <= j1; ++j)
      for (std::int64_t i = i0; i <= i1; ++i) {
        const double mx = i + 0.5, my = j + 0.5;
        const double d2 = (mx - p.x) * (mx - p.x) + (my - p.y) * (my - p.y);
        if (d2 / (v * v) >= 1) continue;
        // The weight falls from 1 at the centre to 0 at distance v, so pixels enter and leave
        // smoothly as the window moves.
        const double w = 1 - d2 / (v * v);
        const double gx = (b2.at(i + 1, j) - b2.at(i - 1, j)) / 2;
        const double gy = (b2.at(i, j + 1) - b2.at(i, j - 1)) / 2;
        a += w * gx * gx;
        b += w * gx * gy;
        e += w * gy * gy;
        bx += w * (gx * gx * mx + gx * gy * my);
        by += w * (gx * gy * mx + gy * gy * my);
      }
    const double det = a * e - b * b;
    // The determinant nears 0 when the gradients all point one way, as along a single straight
    // edge, which fixes no point on it. Comparing it with the squared trace makes the test
    // independent of contrast, and the 1e-12 floor also turns away a flat window, where both are
    // 0.
    if (std::abs(det) < 1e-9 * std::max((a + e) * (a + e), 1e-12)) return std::nullopt;
    const Point q{(e * bx - b * by) / det, (a * by - b * bx) / det};
    // An answer more than v from the start has drifted to some other feature. The limit also
    // bounds which pixels later passes read, which the caller's patch size depends on.
    if (std::hypot(q.x - p0.x, q.y - p0.y) > v) return std::nullopt;
    // Settled to within 1e-4 px, or out of passes, in which case the last estimate is accepted.
    if (std::hypot(q.x - p.x, q.y - p.y) < 1e-4 || iteration == 40) return q;
    p = q;
  }
  return std::nullopt;
}

// A candidate corner: its saddle strength and the centre of its pixel.
struct SaddlePeak {
  double s;
  Point at;
};

// The saddle strength of the blurred picture: ixy^2 - ixx iyy, 0 on the outermost pixels. Its
// bands write their own rows, so the memory is first touched by the threads that fill it.
struct SaddleMap {
  std::int64_t width = 0, height = 0;
  // Row by row and uninitialised when allocated, so saddle_map has to write each place, edges
  // included.
  std::unique_ptr<double[]> values;
  double strongest = 0;  // the largest value, 0 when none is above 0

  double at(std::int64_t x, std::int64_t y) const { return values[y * width + x]; }
};

// Each band blurs its own rows plus a margin, then takes second differences, so no band waits for
// another.
SaddleMap saddle_map(const Gray& grey) {
  const std::int64_t w = grey.width, h = grey.height;
  const std::vector<double> coarse = gaussian_kernel(1.5);
  SaddleMap map{w, h, std::unique_ptr<double[]>(new double[static_cast<std::size_t>(w * h)]), 0};
  std::mutex merge;
  parallel_rows(grey.height, kBoardMinBandRows, [&](std::size_t band_begin, std::size_t band_end) {
    const auto y0 = static_cast<std::int64_t>(band_begin), y1 = static_cast<std::int64_t>(band_end);
    // The blur on the band's rows and one row further out each way.
    const std::int64_t b0 = std::max<std::int64_t>(y0 - 1, 0), b1 = std::min(y1 + 1, h);
    const std::unique_ptr<double[]> blurred(new double[static_cast<std::size_t>((b1 - b0) * w)]);
    blur_rows(w, h, coarse, GrayRows{grey}, b0, b1, blurred.get());
    double strongest = 0;
    for (std::int64_t y = y0; y < y1; ++y) {
      double* out = map.values.get() + y * w;
      if (y == 0 || y == h - 1) {
        std::fill(out, out + w, 0.0);
        continue;
      }
      const double* up = blurred.get() + (y - 1 - b0) * w;
      const double* row = blurred.get() + (y - b0) * w;
      const double* down = blurred.get() + (y + 1 - b0) * w;
      out[0] = 0;
      out[w - 1] = 0;
      for (std::int64_t x = 1; x + 1 < w; ++x) {
        const double ixx = row[x + 1] - 2 * row[x] + row[x - 1];
        const double iyy = down[x] - 2 * row[x] + up[x];
        const double ixy = (down[x + 1] - up[x + 1] - down[x - 1] + up[x - 1]) / 4;
        // This is the negated determinant of the second derivatives. It is positive where the
        // picture curves up one way and down the other, as where four squares meet: ixx = 2, iyy =
        // -2, ixy = 0 gives 4. A round blob with ixx = iyy = -2 gives -4, and a straight edge
        // gives about 0.
        out[x] = ixy * ixy - ixx * iyy;
      }
      for (std::int64_t x = 1; x + 1 < w; ++x) strongest = std::max(strongest, out[x]);
    }
    // The lock is taken once per band, and a maximum comes out the same in whichever order bands
    // arrive.
    std::lock_guard lock(merge);
    map.strongest = std::max(map.strongest, strongest);
  });
  return map;
}

// The places 3 or more pixels in from the edge whose strength is `floor_s` or more and beats
// every place in the 7 x 7 square round them, ties going to the place first in row order; in
// row order.
std::vector<SaddlePeak> saddle_peaks(const SaddleMap& map, double floor_s) {
  const std::int64_t w = map.width, h = map.height;
  std::mutex merge;
  std::vector<std::pair<std::size_t, std::vector<SaddlePeak>>> bands;
  parallel_rows(map.height, kBoardMinBandRows, [&](std::size_t band_begin, std::size_t band_end) {
    std::vector<SaddlePeak> peaks;
    const auto y0 = static_cast<std::int64_t>(band_begin), y1 = static_cast<std::int64_t>(band_end);
    // The 3-pixel margin keeps the 7 x 7 square inside the map, whose at() does not clamp. Squares
    // may reach into another band's rows, which is fine as the map is finished and just read here.
    for (std::int64_t y = std::max<std::int64_t>(y0, 3); y < std::min(y1, h - 3); ++y)
      for (std::int64_t x = 3; x < w - 3; ++x) {
        const double v = map.at(x, y);
        if (v < floor_s) continue;
        bool keep = true;
        for (std::int64_t dy = -3; dy <= 3 && keep; ++dy)
          for (std::int64_t dx = -3; dx <= 3; ++dx) {
            if (dx == 0 && dy == 0) continue;
            const double o = map.at(x + dx, y + dy);
            const bool earlier = dy < 0 || (dy == 0 && dx < 0);
            // Of two equal neighbours at x = 10 and 11, the one at 10 is kept because a later
            // place may equal it, while the one at 11 is dropped because an earlier place must be
            // strictly lower. A flat top thus cannot yield two adjacent peaks.
            if (earlier ? !(v > o) : !(v >= o)) {
              keep = false;
              break;
            }
          }
        if (keep) peaks.push_back({v, Point{x + 0.5, y + 0.5}});
      }
    std::lock_guard lock(merge);
    bands.emplace_back(band_begin, std::move(peaks));
  });
  // Bands finish in any order; sorting by first row restores row order, which later decides
  // between candidates of equal strength.
  std::sort(bands.begin(), bands.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<SaddlePeak> peaks;
  for (auto& [begin, band] : bands) peaks.insert(peaks.end(), band.begin(), band.end());
  return peaks;
}

}  // namespace

// The whole plane is done as one range of rows on the calling thread. `values` must hold width x
// height numbers, since the result is sized from it and filled by those dimensions.
Plane gaussian_blur(const Plane& plane, double sigma) {
  const std::vector<double> kernel = gaussian_kernel(sigma);
  Plane result{plane.width, plane.height, std::vector<double>(plane.values.size())};
  if (plane.values.empty()) return result;
  const auto load = [&](std::int64_t y, double* line) {
    std::copy_n(plane.values.data() + y * plane.width, plane.width, line);
  };
  blur_rows(plane.width, plane.height, kernel, load, 0, plane.height, result.values.data());
  return result;
}

namespace {

// Checks that a circle round the centre crosses two bright and two dark sectors, as it does where
// four squares meet, and measures how far apart they are in level. Failing rings return a default
// RingTest.
template <typename Grid>
RingTest ring_test(const Grid& plane, Point centre, double radius) {
  std::array<double, 32> samples{};
  for (int i = 0; i < 32; ++i) {
    const double theta = i * 2 * kPi / 32;
    samples[i] =
        bilinear(plane, centre.x + radius * std::cos(theta), centre.y + radius * std::sin(theta));
  }
  const auto [lo_it, hi_it] = std::minmax_element(samples.begin(), samples.end());
  const double lo = *lo_it, hi = *hi_it;
  // Samples near the middle level are left unclassed, so that noise on an edge does not add
  // changes. For levels from 50 to 200, mid is 125 and band 22.5: above 147.5 is bright, below
  // 102.5 is dark.
  const double mid = (hi + lo) / 2, band = 0.15 * (hi - lo);
  std::array<int, 32> cls{};
  int first = -1;
  for (int i = 0; i < 32; ++i) {
    cls[i] = samples[i] > mid + band ? 1 : samples[i] < mid - band ? -1 : 0;
    if (cls[i] != 0 && first < 0) first = i;
  }
  // A flat ring has hi equal to lo, so no sample is classed.
  if (first < 0) return {};
  int current = cls[first], changes = 0;
  // Starting from a classed sample and going on to k = 32, which is that sample again, counts the
  // change that closes the circle. Bright, dark, bright, dark gives 4; a plain edge through the
  // centre gives 2.
  for (int k = 1; k <= 32; ++k) {
    const int c = cls[(first + k) % 32];
    if (c != 0 && c != current) {
      current = c;
      ++changes;
    }
  }
  if (changes != 4) return {};
  double above = 0, below = 0;
  int n_above = 0, n_below = 0;
  // Here the unclassed samples count too, split at the middle level.
  for (double s : samples) {
    if (s > mid) {
      above += s;
      ++n_above;
    } else {
      below += s;
      ++n_below;
    }
  }
  if (n_above == 0 || n_below == 0) return {};
  return {true, above / n_above - below / n_below};
}

}  // namespace

// Offers the same test on a real-valued plane; find_board_corners runs it on the grey picture
// directly.
RingTest ring_contrast_test(const Plane& plane, Point centre, double radius) {
  return ring_test(plane, centre, radius);
}

// The checks run from cheap to costly, and each later step leans on the earlier ones: spacing
// needs enough candidates, refinement needs the spacing, and the grid needs exactly the expected
// number of corners.
Result<BoardCorners> find_board_corners(const Frame& picture, std::uint32_t columns,
                                        std::uint32_t rows) {
  if (columns < 2 || rows < 2)
    return refusal(fmt::format(
        "a checkerboard needs at least 2 x 2 inner corners to have rows and columns at all; got "
        "{} x {}. Count the corners where four squares meet, not the squares.",
        columns, rows));
  const Gray grey = gray_of(picture);
  const std::int64_t w = grey.width, h = grey.height;
  if (w < 16 || h < 16)
    return refusal(fmt::format("a {} x {} frame is too small to hold a board", w, h));
  const double contrast = frame_contrast(grey);
  if (contrast < 20)
    return refusal(fmt::format(
        "this frame has no contrast to find a board in: 96% of it lies within {:.0f} grey "
        "levels. Check the exposure and that the board is in view.",
        contrast));
  const auto no_board = [&](std::size_t places) {
    return refusal(fmt::format(
        "no {} x {} checkerboard in this frame: {} place(s) look like a corner where four squares "
        "meet. Check that the board is in view, lit evenly, and in focus.",
        columns, rows, places));
  };

  const SaddleMap saddles = saddle_map(grey);
  // Without a positive strength the floor below would be 0 or less, and flat places would qualify
  // as peaks.
  if (saddles.strongest <= 0) return no_board(0);
  std::vector<SaddlePeak> candidates = saddle_peaks(saddles, 0.02 * saddles.strongest);
  // Strongest first, with equal strengths left in row order, so the cap drops the weakest. This
  // order carries through to the removal of near-duplicates.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const SaddlePeak& a, const SaddlePeak& b) { return a.s > b.s; });
  if (candidates.size() > 20000) candidates.resize(20000);

  const GrayGrid grid_of_grey{grey};
  // One char per candidate gives each thread its own memory to write; the packed bits of a
  // vector<bool> would be shared between threads.
  std::vector<char> passes(candidates.size(), 0);
  parallel_rows(candidates.size(), 256, [&](std::size_t i0, std::size_t i1) {
    for (std::size_t i = i0; i < i1; ++i) {
      // The square size is not known yet, so this first ring has a fixed radius of 4 px.
      const RingTest ring = ring_test(grid_of_grey, candidates[i].at, 4);
      passes[i] = ring.passes && ring.contrast >= 0.1 * contrast;
    }
  });
  std::vector<Point> kept;
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (passes[i]) kept.push_back(candidates[i].at);
  // The smallest board allowed, 2 x 2, already has four corners.
  if (kept.size() < 4) return no_board(kept.size());
  // The typical gap between neighbouring candidates stands for the square size; a median is little
  // moved by a few strays.
  const double t = median_nearest(kept);
  if (t < 8)
    return refusal(fmt::format(
        "the board's squares are about {:.1f} px across on this frame, and a corner is placed to "
        "a fraction of a pixel only from squares of at least {} px. Move the camera closer, use a "
        "board with bigger squares, or a lens with a narrower field.",
        t, 8));

  // The fine blur is needed only round the corners being placed: each gets its own patch.
  const std::vector<double> fine = gaussian_kernel(0.8);
  // The refinement window grows with the squares but stays short of the next corner: t = 30 gives
  // v = 12 and rho = 10. At t = 8 the lower limits apply, giving v = 3 and rho = 4; at t = 60, v
  // is held to 20.
  const double v = std::clamp(std::floor(0.4 * t), 3.0, 20.0);
  const double rho = std::max(t / 3, 4.0);
  // The refined point may move v from its start and its window extends about v further, plus
  // pixels for rounding and gradients. With v = 12 the patch reaches 28 px each way.
  const auto reach = static_cast<std::int64_t>(2 * v) + 4;
  std::vector<char> sharp(kept.size(), 0);
  std::vector<std::optional<Point>> placed(kept.size());
  parallel_rows(kept.size(), 8, [&](std::size_t i0, std::size_t i1) {
    for (std::size_t i = i0; i < i1; ++i) {
      const Point c = kept[i];
      const RingTest ring = ring_test(grid_of_grey, c, rho);
      if (!ring.passes || ring.contrast < 0.3 * contrast) continue;
      // Set before refinement, so a sharp corner that refine cannot place does not get reported as
      // poor focus.
      sharp[i] = 1;
      const auto cx = static_cast<std::int64_t>(std::floor(c.x));
      const auto cy = static_cast<std::int64_t>(std::floor(c.y));
      const Patch b2 =
          blur_patch(grey, fine, std::max<std::int64_t>(cx - reach, 0), std::min(cx + reach + 1, w),
                     std::max<std::int64_t>(cy - reach, 0), std::min(cy + reach + 1, h));
      // Picture size, not patch size: the patch is read in picture coordinates.
      placed[i] = refine(b2, w, h, c, v);
    }
  });
  std::vector<Point> refined;
  bool any_sharp = false;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    any_sharp = any_sharp || sharp[i];
    if (placed[i]) refined.push_back(*placed[i]);
  }
  if (!any_sharp)
    return refusal(fmt::format(
        "corners were found, but none is sharp: a third of a square from each, the board shows "
        "under {}% of its contrast. The board is out of focus or moving; refocus, or shorten the "
        "exposure.",
        30));

  std::vector<Point> corners;
  // Several peaks can settle on one corner. Points run from strongest candidate to weakest, so the
  // stronger is kept and others within t / 4 of it are dropped, 7.5 px for t = 30.
  for (const Point& p : refined) {
    bool apart = true;
    for (const Point& k : corners)
      if (!(std::hypot(p.x - k.x, p.y - k.y) > t / 4)) {
        apart = false;
        break;
      }
    if (apart) corners.push_back(p);
  }
  const std::size_t n = corners.size();
  // Widened before multiplying, so large arguments do not wrap at 32 bits.
  const std::size_t expected = std::size_t{columns} * rows;
  if (n < expected)
    return refusal(fmt::format(
        "found {} of the {} inner corners a {} x {} board has. The whole board must be in the "
        "frame and evenly lit: with corners missing, the rest cannot be numbered without guessing "
        "which are gone.",
        n, expected, columns, rows));
  if (n > expected)
    return refusal(fmt::format(
        "found {} corners where a {} x {} board has {}. Something else in the frame looks like a "
        "corner where four squares meet, or the board has more corners than --checkerboard says: "
        "count the corners inside the board, not the squares.",
        n, columns, rows, expected));
  const auto grid = arrange_points_in_grid(corners);
  if (!grid)
    return refusal(fmt::format(
        "the {} corners found could not be ordered into rows and columns. The board may be folded "
        "or curled, or another pattern in view may be standing in for a corner. A board seen "
        "steeply is not the cause: its near squares may be several times its far ones.",
        n));
  const auto gc = static_cast<std::uint32_t>(grid->columns);
  const auto gr = static_cast<std::uint32_t>(grid->rows);
  // The arrangement cannot tell which side was meant as columns, so a 9 x 6 request also accepts a
  // 6 x 9 grid.
  if (!((gc == columns && gr == rows) || (gc == rows && gr == columns)))
    return refusal(fmt::format(
        "the corners found make a {} x {} grid, not the {} x {} that was asked for. Count the "
        "corners where four squares meet.",
        gc, gr, columns, rows));
  BoardCorners result;
  result.points = corners;
  for (const auto& [c, r] : grid->cells)
    result.grid.emplace_back(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(r));
  // These are the sizes as arranged, which may be swapped from those asked for; the cell numbers
  // in `grid` go with these.
  result.grid_columns = gc;
  result.grid_rows = gr;
  // Measured again from the final corners, as t came from unrefined candidates that could include
  // strays and duplicates.
  result.square_px = median_nearest(corners);
  return result;
}

}  // namespace velmor::imaging
