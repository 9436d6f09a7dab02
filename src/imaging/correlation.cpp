/*
 * Finds where a turned grey template lies in a picture by normalised correlation, on a scale of 0
 * to 100. The model is turned and halved into template levels, stored as horizontal runs of
 * present pixels with their sums taken once; the frame is cropped to grey and halved too, so that
 * a template level can be matched with a picture level of the same scale. A scan scores a block of
 * whole-pixel positions together, other calls score one position, and a candidate can then be
 * moved by a fraction of a pixel and measured. Positions are checked to lie wholly in the picture
 * first, because the sampling itself checks no bounds.
 */
#include "imaging/correlation.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <utility>

namespace velmor::imaging {
namespace {

// A level under construction: every place's value and whether it is present.
struct DenseLevel {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double rx = 0;
  double ry = 0;
  // Both vectors go row by row, place (u, v) at v * width + u. An absent place holds 0 here, so
  // only present tells it from a black pixel.
  std::vector<double> values;
  std::vector<std::uint8_t> present;
};

// Packs the present places into runs that never cross a row, with their values end to end in one
// vector. A row with presence 0 1 1 0 1 gives a run at column 1 of length 2 and one at column 4 of
// length 1.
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
      // The run's first value is the next one to be pushed, so this must be read before the inner
      // loop adds any.
      TemplateRun run{v, u, 0, static_cast<std::uint32_t>(level.values.size())};
      while (u < dense.width && dense.present[row + u] != 0) {
        const double t = dense.values[row + u];
        level.values.push_back(t);
        // The template's sum and sum of squares do not depend on the position, so they are taken
        // here once and reused for every score.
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
  // An odd last column or row is dropped: a width of 7 gives 3, whose sources end at column 5.
  // This also keeps the 2x2 reads below inside the last level.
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
      // The mean is over the present sources only, so absent zeros do not darken the rim: 10 and
      // 20 present with two absent give 15, not 7.5.
      if (count >= 2) {
        const std::size_t at = std::size_t{v} * next.width + u;
        next.values[at] = sum / count;
        next.present[at] = 1;
      }
    }
  }
  return next;
}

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

// Needs the picture's width as the row stride. With fx 0.75 and fy 0 the left pixel weighs 0.25,
// the right one 0.75, and the lower offset is 0.
Weights weights_of(double fx, double fy, std::uint32_t width) {
  return {(1 - fx) * (1 - fy),
          fx * (1 - fy),
          (1 - fx) * fy,
          fx * fy,
          fx > 0 ? std::size_t{1} : 0,
          fy > 0 ? std::size_t{width} : 0};
}

// All four pixels are read even at weight 0. The zero offsets then point back at p itself, which
// keeps a sample on the last column or row inside the picture.
inline double sample(const std::uint8_t* p, const Weights& w) {
  return w.w00 * p[0] + w.w10 * p[w.dx] + w.w01 * p[w.dy] + w.w11 * p[w.dy + w.dx];
}

// The integer placement of a whole-pixel position: the fraction is that of the reference point
// alone, the same at every position.
std::optional<Placement> place_whole(const GreyPicture& picture, const TemplateLevel& level,
                                     std::int64_t x, std::int64_t y) {
  // Written as a negated "less than" so that a NaN reference is refused too, before the casts to
  // integers.
  if (!(std::abs(level.rx) < kFarthestReference && std::abs(level.ry) < kFarthestReference))
    return std::nullopt;
  const double cx = std::ceil(level.rx);
  const double cy = std::ceil(level.ry);
  // The corner x - rx is split without rounding at each x: with rx 3.25 and x 10, the ceiling 4
  // gives bx 6 and fx 0.75, which is the corner 6.75.
  Placement at{x - static_cast<std::int64_t>(cx), y - static_cast<std::int64_t>(cy), cx - level.rx,
               cy - level.ry};
  // A fraction needs one more column to the right for the second bilinear neighbour, and likewise
  // one more row below.
  const std::int64_t right = at.bx + level.width + (at.fx > 0 ? 1 : 0);
  const std::int64_t bottom = at.by + level.height + (at.fy > 0 ? 1 : 0);
  if (at.bx < 0 || at.by < 0 || right > picture.width || bottom > picture.height)
    return std::nullopt;
  return at;
}

// The same placement for a position that may itself be fractional. Here the fraction changes with
// the position, so it comes from the floor of the corner.
std::optional<Placement> place_real(const GreyPicture& picture, const TemplateLevel& level,
                                    double x, double y) {
  const double sx = x - level.rx;
  const double sy = y - level.ry;
  // Needs no separate allowance for the neighbour: a corner at 6.75 with width 4 ends at 10.75, so
  // it fits a picture 11 wide, whose last column 10 is the neighbour read. NaN fails the
  // comparisons, and passing them bounds the casts below.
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
  // One set of weights serves the whole level, since its pixels all share the corner's fraction.
  // The placement must have come from place_whole or place_real for this same picture and level.
  const Weights w = weights_of(at.fx, at.fy, picture.width);
  const std::uint8_t* base = picture.pixels.data();
  for (const TemplateRun& run : level.runs) {
    const std::uint8_t* p = base + static_cast<std::size_t>(at.by + run.row) * picture.width +
                            static_cast<std::size_t>(at.bx + run.col);
    const double* t = level.values.data() + run.first;
    for (std::uint32_t k = 0; k < run.length; ++k) visit(t[k], sample(p + k, w));
  }
}

// Gathers only the sums that depend on the position; the template's own come from the level.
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
    // Copying through memcpy allows any alignment, which is needed because runs start at arbitrary
    // doubles.
    std::memcpy(&a0, a + k, sizeof a0);
    std::memcpy(&a1, a + k + 2, sizeof a1);
    std::memcpy(&b0, b + k, sizeof b0);
    std::memcpy(&b1, b + k + 2, sizeof b1);
    s0 += a0 * b0;
    s1 += a1 * b1;
  }
  double out = (s0[0] + s1[0]) + (s0[1] + s1[1]);
  // The tail takes what is left after the blocks of four: for n 7, one block and then three single
  // products. Changing the order of the additions can change the last bits of a score.
  for (; k < n; ++k) out += a[k] * b[k];
  return out;
}

}  // namespace

// The window must lie inside the frame; nothing here clips it. A format other than Rgb8 is copied
// as one byte per pixel.
GreyPicture grey_window(const Frame& frame, std::uint32_t x0, std::uint32_t y0, std::uint32_t w,
                        std::uint32_t h) {
  GreyPicture out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h)};
  const std::span<const std::uint8_t> bytes = frame.pixel_source().data();
  const bool rgb = frame.pixel_source().pixel_format() == FrameFormat::Rgb8;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::size_t src_row = std::size_t{y0 + y} * frame.width() + x0;
    std::uint8_t* dst = out.pixels.data() + std::size_t{y} * w;
    if (!rgb) {
      std::copy_n(bytes.data() + src_row, w, dst);
      continue;
    }
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t* p = bytes.data() + (src_row + x) * 3;
      // The weights add up to 1000, so white stays 255 and the sum, at most 255000, fits easily.
      // The division rounds down: pure red gives 76245 / 1000 = 76.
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
  // On the last column the right neighbour is the pixel itself: width 10 and x 9 give x0 and x1
  // both 9, with fx 0. The picture must not be empty, or width - 1 would wrap round.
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

// Works backwards: for each place of the turned picture it finds the source point and samples
// there, which leaves no holes. The turned picture keeps the model's size, so corners turned out
// of it are lost and places with no source stay absent.
TurnedModel prepare_turned_model(const ModelPictures& model, double angle) {
  const GreyPicture& picture = model.picture;
  const double w = picture.width;
  const double h = picture.height;
  // The centre in pixel-index coordinates, between two pixels for an even side: width 5 gives 2,
  // width 4 gives 1.5.
  const double mx = (w - 1) / 2;
  const double my = (h - 1) / 2;
  // The angle is in degrees; cos and sin take radians.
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
        // The mask is read at the nearest pixel with the picture's coordinates, so it must cover
        // the whole picture. Values of 128 and above count as part of the model.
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
  // The reference point goes the opposite way to the sampling above, from source to turned place,
  // hence the swapped signs of s. At 90 degrees a point 2 right of the centre lands 2 above it,
  // and the place 2 above the centre indeed samples 2 to the right.
  dense.rx = mx + (c * px + s * py);
  dense.ry = my + (-s * px + c * py);

  TurnedModel out;
  out.angle = angle;
  const std::uint32_t most = model.level_count.value_or(5);
  // With a given level count, halving goes on while a side of 1 remains; otherwise it stops before
  // a side falls below 12. A 100x60 model without a count gives 100x60, 50x30 and 25x15, since
  // 12x7 is too small. The full-size level is kept whatever the count.
  const std::uint32_t smallest = model.level_count ? 1 : 12;
  out.levels.push_back(runs_of(dense));
  while (out.levels.size() < most) {
    if (dense.width / 2 < smallest || dense.height / 2 < smallest) break;
    dense = halved(dense);
    out.levels.push_back(runs_of(dense));
  }
  return out;
}

// Crops the frame to the bounds, widened by the template's reach and a margin, and halves that
// window into at most the given number of levels, never fewer than one.
PicturePyramid make_pyramid(const Frame& frame, const PixelRect& bounds, const TemplateReach& reach,
                            std::uint32_t levels) {
  constexpr std::int64_t kMargin = 68;
  const std::int64_t width = frame.width();
  const std::int64_t height = frame.height();
  const std::int64_t left = saturating_sub(saturating_sub(bounds.x0, reach.left), kMargin);
  const std::int64_t top = saturating_sub(saturating_sub(bounds.y0, reach.top), kMargin);
  const std::int64_t right = saturating_add(saturating_add(bounds.x1, reach.right), kMargin);
  const std::int64_t bottom = saturating_add(saturating_add(bounds.y1, reach.bottom), kMargin);
  // A corner on a multiple of 32 halves evenly five times, so the window's 2x2 groups are those
  // the whole frame would have down to that level. With bounds at 200 and a reach of 50, left is
  // 82 and x0 becomes 64.
  const std::int64_t x0 = std::max<std::int64_t>(left, 0) / 32 * 32;
  const std::int64_t y0 = std::max<std::int64_t>(top, 0) / 32 * 32;
  const std::int64_t x1 = std::min(width, right);
  const std::int64_t y1 = std::min(height, bottom);
  // The whole frame is used when the window is empty, or when it would cover the frame anyway: a
  // left edge below 32 rounds down to 0.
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
    // This reference, and the row pointers taken from it, end at the push_back below, which may
    // move the vector's storage. The next level is therefore built apart and moved in last.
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
        // Unsigned arithmetic holds the sum of four bytes, up to 1020; the shift rounds the mean
        // down, so 10, 11, 11, 11 gives 10.
        out[u] = static_cast<std::uint8_t>((unsigned{a[x]} + a[x + 1] + b[x] + b[x + 1]) >> 2);
      }
    }
    pyramid.levels.push_back(std::move(next));
  }
  return pyramid;
}

// The covariance over the root of both variances, from sums alone, so brightness and contrast
// cancel. Template 1, 2, 3 over samples 2, 4, 6 has sums 28, 12, 56, 3, 6, 14: variances 2 and 8,
// covariance 4, score 100.
double correlation_score(double sst, double ss, double sss, double n, double st, double stt) {
  if (!(n > 0)) return 0;
  const double vt = stt - st * st / n;
  const double vs = sss - ss * ss / n;
  // A flat template or a flat patch has no correlation and scores 0, as does rounding that leaves
  // a variance at or below 0. This also guards the division.
  if (!(vt > 0) || !(vs > 0)) return 0;
  const double score = 100 * (sst - ss * st / n) / std::sqrt(vs * vt);
  // An inverted match correlates negatively and counts as none.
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

// Gives the scores of score_at, up to rounding, but shares the resampling and the sums between
// positions. Candidates come row by row, and a min_score of 0 lets in positions that score 0.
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
  // The window's ends are inclusive, and these are the limits place_whole applies. Picture width
  // 100, level width 10 and rx 3.25 give 93: the corner is then 89, the level ends at 98 and the
  // neighbour is 99.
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
  // All columns touched from the first position's left edge to the last one's right edge: xe - xs
  // + 1 positions plus w - 1 more.
  const std::size_t cols = static_cast<std::size_t>(xe - xs + w);
  constexpr std::int64_t kBand = 64;
  std::vector<double> resampled;
  std::vector<double> sums;
  std::vector<double> squares;
  // Bands keep the buffers to at most 63 + h rows however tall the window is; the rows that two
  // bands share are resampled again.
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
      // Each row of sums has one more entry than the samples, starting at 0, so that a run at
      // column 0 needs no special case.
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
          // A run's sum is the difference of two entries: samples 5, 7, 2 give 0, 5, 12, 14, and
          // the run at column 1 of length 2 gives 14 - 5 = 9.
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

// The candidate's score must belong to this picture and level, as it is compared with neighbours
// scored here.
Refined refine_candidate(const GreyPicture& window, const TemplateLevel& level,
                         const Candidate& candidate) {
  const double s = candidate.score;
  const auto score_or_0 = [&](std::int64_t x, std::int64_t y) {
    // A neighbour that does not fit in the picture counts as score 0.
    return score_at(window, level, x, y).value_or(0.0);
  };
  const auto offset = [&](double e, double g) {
    // The top of the parabola through the scores one pixel before, at and after the candidate.
    // Scores 80, 90, 86 give k = -14 and an offset of -6 / -28, about 0.21 towards the higher
    // side. Three scores nearly in line have no top and leave the position alone.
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
  // The shift can push a candidate at the picture's edge outside it; the whole-pixel position is
  // then used instead.
  if (!at) {
    out.x = x;
    out.y = y;
    at = place_real(window, level, x, y);
  }
  // Set before the early returns, so a position that cannot be measured keeps an infinite error.
  out.fit_error = std::numeric_limits<double>::infinity();
  if (!at || level.n == 0) return out;
  const auto n = static_cast<double>(level.n);
  // The samples are kept because the deviations need both means, which are known only after a full
  // pass.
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
    // Both sides are in units of their own spread, so a change of lighting does not count as a
    // difference. With zt 1.2 and zs 0.4 the pixel is explained, and is informative for the
    // template but not for the picture.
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
  // The root mean square difference, scaled back to the template's grey levels: a spread of 20 and
  // a difference of 0.3 give 6.
  out.fit_error = sigma_t * std::sqrt(squared / n);
  return out;
}

}  // namespace velmor::imaging
