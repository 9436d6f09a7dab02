/*
 * Finds the inner corners of a checkerboard in a frame and gives them grid cells.
 * find_board_corners scores pixels as saddles of the blurred picture, keeps local peaks, and
 * filters them with a ring test that wants four alternating sectors. The survivors' spacing sets
 * the radii for a second, stricter ring test and for sub-pixel refinement. Only an exact corner
 * count goes on to the grid fit; a failed step ends in a refusal that tells the user what was
 * wrong. Pixel centres lie at index + 0.5.
 */
#include "nodes/imaging/checkerboard.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

#include "nodes/imaging/gray.hpp"
#include "nodes/imaging/grid_fit.hpp"

namespace velmor::imaging {
namespace {

constexpr double kPi = 3.14159265358979323846;

Error refusal(std::string message) {
  return Error(std::move(message));
}

Plane plane_of(const Frame& picture) {
  const Gray gray = gray_of(picture);
  Plane plane{gray.width, gray.height, std::vector<double>(gray.pixels.size())};
  for (std::size_t i = 0; i < gray.pixels.size(); ++i) plane.values[i] = gray.pixels[i];
  return plane;
}

// p98 - p2 through the histogram of the whole-number grey levels.
double frame_contrast(const Plane& plane) {
  std::array<std::uint64_t, 256> hist{};
  // The cast is an index into 256 bins, so the plane must hold levels 0 to 255, as plane_of makes
  // them.
  for (double v : plane.values) ++hist[static_cast<std::size_t>(v)];
  const std::uint64_t n = plane.values.size();
  const auto percentile = [&](double q) {
    // The rank is rounded down: for 1000 pixels it is 979 at 0.98 and 19 at 0.02. n - 1 would wrap
    // on an empty plane, so the caller's size check has to come first.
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

double bilinear(const Plane& g, double px, double py) {
  // px = 10.5 reads column 10 alone, and px = 11 mixes columns 10 and 11 equally.
  const double sx = px - 0.5, sy = py - 0.5;
  const double fx0 = std::floor(sx), fy0 = std::floor(sy);
  const auto x0 = static_cast<std::int64_t>(fx0), y0 = static_cast<std::int64_t>(fy0);
  const double fx = sx - fx0, fy = sy - fy0;
  return (1 - fy) * ((1 - fx) * g.at(x0, y0) + fx * g.at(x0 + 1, y0)) +
         fy * ((1 - fx) * g.at(x0, y0 + 1) + fx * g.at(x0 + 1, y0 + 1));
}

// Each point's distance to its nearest other point, by a sweep along x.
std::vector<double> nearest_distances(const std::vector<Point>& points) {
  const std::size_t n = points.size();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return points[a].x < points[b].x; });
  std::vector<double> best(n, std::numeric_limits<double>::infinity());
  for (std::size_t i = 0; i < n; ++i) {
    const Point p = points[order[i]];
    double& b = best[order[i]];
    // Points are in x order, so once the x gap alone reaches the best distance, no further point
    // that way can be nearer. b is a reference, so the bound tightens as the scan runs; a lone
    // point keeps infinity.
    for (std::size_t j = i + 1; j < n && points[order[j]].x - p.x < b; ++j)
      b = std::min(b, std::hypot(points[order[j]].x - p.x, points[order[j]].y - p.y));
    for (std::size_t j = i; j-- > 0 && p.x - points[order[j]].x < b;)
      b = std::min(b, std::hypot(points[order[j]].x - p.x, points[order[j]].y - p.y));
  }
  return best;
}

// Takes the upper middle for an even count, d[2] of four, and needs at least one point. A few
// stray points hardly move a median.
double median_nearest(const std::vector<Point>& points) {
  std::vector<double> d = nearest_distances(points);
  std::sort(d.begin(), d.end());
  return d[d.size() / 2];
}

// Moves a corner to its sub-pixel position. Near a corner, gradients stand at right angles to the
// line from the corner to their pixel, so this solves for the weighted least-squares point that
// fits them best over a disc of radius v, recentres the disc there, and repeats until the step is
// under 1e-4 px or 40 rounds are done. Gives none when the system is near singular or the point
// strays more than v from the start.
std::optional<Point> refine(const Plane& b2, Point p0, double v) {
  Point p = p0;
  for (int iteration = 1; iteration <= 40; ++iteration) {
    double a = 0, b = 0, e = 0, bx = 0, by = 0;
    // The limits 1 and size - 2 leave a neighbour on each side for the central differences.
    const auto j0 = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(p.y - v - 0.5)), 1);
    const auto j1 =
        std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(p.y + v - 0.5)), b2.height - 2);
    const auto i0 = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(p.x - v - 0.5)), 1);
    const auto i1 =
        std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(p.x + v - 0.5)), b2.width - 2);
    for (std::int64_t j = j0; j <= j1; ++j)
      for (std::int64_t i = i0; i <= i1; ++i) {
        const double mx = i + 0.5, my = j + 0.5;
        const double d2 = (mx - p.x) * (mx - p.x) + (my - p.y) * (my - p.y);
        if (d2 / (v * v) >= 1) continue;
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
    // A near-zero determinant means the gradients share one direction, as on a straight edge,
    // along which the point could slide freely. The bound scales with (a + e) squared, so it
    // follows the contrast.
    if (std::abs(det) < 1e-9 * std::max((a + e) * (a + e), 1e-12)) return std::nullopt;
    const Point q{(e * bx - b * by) / det, (a * by - b * bx) / det};
    if (std::hypot(q.x - p0.x, q.y - p0.y) > v) return std::nullopt;
    if (std::hypot(q.x - p.x, q.y - p.y) < 1e-4 || iteration == 40) return q;
    p = q;
  }
  return std::nullopt;
}

struct Candidate {
  double s;
  Point at;
};

}  // namespace

Plane gaussian_blur(const Plane& plane, double sigma) {
  // Three sigmas each side: sigma 1.5 gives r = 5 and 11 weights. sigma must be above zero, as it
  // divides below.
  const auto r = static_cast<std::int64_t>(std::ceil(3 * sigma));
  std::vector<double> kernel(static_cast<std::size_t>(2 * r + 1));
  double sum = 0;
  for (std::int64_t k = -r; k <= r; ++k) {
    kernel[k + r] = std::exp(-static_cast<double>(k * k) / (2 * sigma * sigma));
    sum += kernel[k + r];
  }
  for (double& k : kernel) k /= sum;
  const std::int64_t w = plane.width, h = plane.height;
  Plane across{w, h, std::vector<double>(plane.values.size())};
  // Rows: the interior reads straight; the ends clamp.
  for (std::int64_t y = 0; y < h; ++y) {
    const double* row = plane.values.data() + y * w;
    double* out = across.values.data() + y * w;
    for (std::int64_t x = 0; x < w; ++x) {
      double s = 0;
      if (x >= r && x + r < w) {
        for (std::int64_t k = -r; k <= r; ++k) s += kernel[k + r] * row[x + k];
      } else {
        for (std::int64_t k = -r; k <= r; ++k)
          s += kernel[k + r] * row[std::clamp<std::int64_t>(x + k, 0, w - 1)];
      }
      out[x] = s;
    }
  }
  // Columns: whole rows at a time, so that the inner loop runs along memory.
  Plane result{w, h, std::vector<double>(plane.values.size(), 0.0)};
  for (std::int64_t y = 0; y < h; ++y) {
    double* out = result.values.data() + y * w;
    for (std::int64_t k = -r; k <= r; ++k) {
      const double* src = across.values.data() + std::clamp<std::int64_t>(y + k, 0, h - 1) * w;
      const double weight = kernel[k + r];
      for (std::int64_t x = 0; x < w; ++x) out[x] += weight * src[x];
    }
  }
  return result;
}

// Samples 32 points on a circle and passes it only if bright and dark swap exactly four times
// around, as where four squares meet; a straight edge swaps twice. The contrast returned is the
// bright samples' mean less the dark samples' mean.
RingTest ring_contrast_test(const Plane& plane, Point centre, double radius) {
  std::array<double, 32> samples{};
  for (int i = 0; i < 32; ++i) {
    const double theta = i * 2 * kPi / 32;
    samples[i] =
        bilinear(plane, centre.x + radius * std::cos(theta), centre.y + radius * std::sin(theta));
  }
  const auto [lo_it, hi_it] = std::minmax_element(samples.begin(), samples.end());
  const double lo = *lo_it, hi = *hi_it;
  const double mid = (hi + lo) / 2, band = 0.15 * (hi - lo);
  std::array<int, 32> cls{};
  int first = -1;
  for (int i = 0; i < 32; ++i) {
    // Levels near the middle are undecided, so small noise on an edge adds no swaps. With lo 40
    // and hi 200, above 144 is bright and below 96 is dark.
    cls[i] = samples[i] > mid + band ? 1 : samples[i] < mid - band ? -1 : 0;
    if (cls[i] != 0 && first < 0) first = i;
  }
  if (first < 0) return {};
  int current = cls[first], changes = 0;
  // Starts from a decided sample and runs to k = 32, back at that sample, so that a swap across
  // the wrap is counted.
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

Result<BoardCorners> find_board_corners(const Frame& picture, std::uint32_t columns,
                                        std::uint32_t rows) {
  if (columns < 2 || rows < 2)
    return refusal(fmt::format(
        "a checkerboard needs at least 2 x 2 inner corners to have rows and columns at all; got "
        "{} x {}. Count the corners where four squares meet, not the squares.",
        columns, rows));
  const Plane grey = plane_of(picture);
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

  const Plane b1 = gaussian_blur(grey, 1.5);
  std::vector<double> s(static_cast<std::size_t>(w * h), 0.0);
  double m = 0;
  for (std::int64_t y = 1; y + 1 < h; ++y) {
    const double* up = b1.values.data() + (y - 1) * w;
    const double* row = b1.values.data() + y * w;
    const double* down = b1.values.data() + (y + 1) * w;
    double* out = s.data() + y * w;
    for (std::int64_t x = 1; x + 1 < w; ++x) {
      const double ixx = row[x + 1] - 2 * row[x] + row[x - 1];
      const double iyy = down[x] - 2 * row[x] + up[x];
      const double ixy = (down[x + 1] - up[x + 1] - down[x - 1] + up[x - 1]) / 4;
      // Minus the Hessian determinant: positive at a saddle, near zero along a straight edge,
      // negative on a blob.
      out[x] = ixy * ixy - ixx * iyy;
      m = std::max(m, out[x]);
    }
  }
  if (m <= 0) return no_board(0);

  std::vector<Candidate> candidates;
  const double floor_s = 0.02 * m;
  for (std::int64_t y = 3; y < h - 3; ++y)
    for (std::int64_t x = 3; x < w - 3; ++x) {
      const double v = s[y * w + x];
      if (v < floor_s) continue;
      bool keep = true;
      for (std::int64_t dy = -3; dy <= 3 && keep; ++dy)
        for (std::int64_t dx = -3; dx <= 3; ++dx) {
          if (dx == 0 && dy == 0) continue;
          const double o = s[(y + dy) * w + x + dx];
          // Earlier neighbours must be strictly lower while later ones may be equal, so of two
          // equal peaks in one window only the first in scan order can survive.
          const bool earlier = dy < 0 || (dy == 0 && dx < 0);
          if (earlier ? !(v > o) : !(v >= o)) {
            keep = false;
            break;
          }
        }
      if (keep) candidates.push_back({v, Point{x + 0.5, y + 0.5}});
    }
  // Strongest first, equal scores in scan order: the cap below then drops the weakest, and the
  // later spacing check keeps the stronger of two close corners.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.s > b.s; });
  if (candidates.size() > 20000) candidates.resize(20000);

  std::vector<Point> kept;
  for (const Candidate& c : candidates) {
    // The square size is not known yet, so this ring has a fixed radius of 4 px and asks for only
    // a tenth of the frame's contrast.
    const RingTest ring = ring_contrast_test(grey, c.at, 4);
    if (ring.passes && ring.contrast >= 0.1 * contrast) kept.push_back(c.at);
  }
  if (kept.size() < 4) return no_board(kept.size());
  const double t = median_nearest(kept);
  if (t < 8)
    return refusal(fmt::format(
        "the board's squares are about {:.1f} px across on this frame, and a corner is placed to "
        "a fraction of a pixel only from squares of at least {} px. Move the camera closer, use a "
        "board with bigger squares, or a lens with a narrower field.",
        t, 8));

  const Plane b2 = gaussian_blur(grey, 0.8);
  // Both radii follow the spacing: t = 30 refines within 12 px and tests a ring of 10 px; at the
  // smallest t, 8, they are 3 and 4. Staying under half a square keeps neighbouring corners out of
  // the disc.
  const double v = std::clamp(std::floor(0.4 * t), 3.0, 20.0);
  const double rho = std::max(t / 3, 4.0);
  std::vector<Point> refined;
  bool any_sharp = false;
  for (const Point& c : kept) {
    const RingTest ring = ring_contrast_test(grey, c, rho);
    if (!ring.passes || ring.contrast < 0.3 * contrast) continue;
    // Set before refine runs, so corners that are sharp but cannot be refined lead to the count
    // refusal, not the focus one.
    any_sharp = true;
    if (auto q = refine(b2, c, v)) refined.push_back(*q);
  }
  if (!any_sharp)
    return refusal(fmt::format(
        "corners were found, but none is sharp: a third of a square from each, the board shows "
        "under {}% of its contrast. The board is out of focus or moving; refocus, or shorten the "
        "exposure.",
        30));

  std::vector<Point> corners;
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
  // A board turned a quarter still matches: a request for 9 x 6 also accepts a 6 x 9 grid, and the
  // result reports the grid as found.
  if (!((gc == columns && gr == rows) || (gc == rows && gr == columns)))
    return refusal(fmt::format(
        "the corners found make a {} x {} grid, not the {} x {} that was asked for. Count the "
        "corners where four squares meet.",
        gc, gr, columns, rows));
  BoardCorners result;
  result.points = corners;
  for (const auto& [c, r] : grid->cells)
    result.grid.emplace_back(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(r));
  result.grid_columns = gc;
  result.grid_rows = gr;
  // Measured again on the refined corners, since t came from rough ones that could include strays.
  result.square_px = median_nearest(corners);
  return result;
}

}  // namespace velmor::imaging
