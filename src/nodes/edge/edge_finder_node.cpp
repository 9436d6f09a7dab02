/*
 * Locates edges that cross a rectangular, possibly rotated, search box in a picture. Configuration
 * checks the settings and keeps them with the parsed region; each run places that region for the
 * frame and derives a box from it. The box is cut into strips, each strip is summed into a profile
 * along the search arrow, and the transitions found in the profiles become points. Points from
 * different strips that lie at about the same distance along the arrow are grouped, the preferred
 * groups are kept, and a line is fitted to each. The scalar outputs describe the first kept edge
 * along the arrow, while `occurrences` lists them all.
 */
#include "nodes/edge/edge_finder_node.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "base/number_text.hpp"
#include "base/total_order.hpp"
#include "geometry/region_geometry.hpp"
#include "geometry/region_parse.hpp"
#include "nodes/edge/profile_edges.hpp"
#include "nodes/measure/measure_values.hpp"
#include "nodes/node_params.hpp"
#include "nodes/node_readers.hpp"

namespace velmor::nodes::edge_finder {
namespace {

using toml::Source;

Result<FitSelect> read_select(const toml::Value& value, Source source) {
  static const toml::EnumReader<FitSelect> reader({{"first", FitSelect::first},
                                                   {"last", FitSelect::last},
                                                   {"strongest", FitSelect::strongest}});
  return reader(value, source);
}

// Only min_contrast must be given. A misspelt key is refused, since it would otherwise leave a
// default in force unnoticed.
Result<EdgeSpec> read_edge_spec(const toml::Value& value, Source source) {
  static const auto reader = toml::RecordReader<EdgeSpec>("EdgeSpec")
                                 .optional("polarity", &EdgeSpec::polarity, read_polarity)
                                 .optional("smoothness", &EdgeSpec::smoothness, toml::read_f64)
                                 .required("min_contrast", &EdgeSpec::min_contrast, toml::read_f64)
                                 .refuse_unknown_fields();
  return reader(value, source);
}

Result<FitSpec> read_fit_spec(const toml::Value& value, Source source) {
  static const auto reader = toml::RecordReader<FitSpec>("FitSpec")
                                 .optional("select", &FitSpec::select, read_select)
                                 .optional("count", &FitSpec::count, read_usize)
                                 .optional("min_count", &FitSpec::min_count, present(read_usize))
                                 .refuse_unknown_fields();
  return reader(value, source);
}

Result<AngleSpec> read_angle_spec(const toml::Value& value, Source source) {
  static const auto reader =
      toml::RecordReader<AngleSpec>("AngleSpec")
          .optional("sub_regions", &AngleSpec::sub_regions, toml::read_integer<std::uint32_t>)
          .optional("max_outlier_distance", &AngleSpec::max_outlier_distance, toml::read_f64)
          .refuse_unknown_fields();
  return reader(value, source);
}

// Within 1e-9 of a whole number.
bool near_whole(double v) {
  // Infinity minus itself is not a number, and that compares false, so infinite and undefined
  // values are not taken as whole.
  return std::fabs(v - std::round(v)) <= 1e-9;
}

// Without min_count, all `count` edges are needed: count = 2 alone asks for two, while count = 2
// with min_count = 1 is content with one.
std::size_t effective_minimum(const FitSpec& fit) {
  return fit.min_count.value_or(fit.count);
}

// A floor value as a count: negative or not a number gives 0, too large the largest count.
std::size_t floor_count(double v) {
  const double f = std::floor(v);
  if (!(f > 0)) return 0;
  // The largest count may round up when turned into a double, so equality has to be caught too;
  // casting a double the integer type cannot hold is undefined.
  if (f >= static_cast<double>(std::numeric_limits<std::size_t>::max())) {
    return std::numeric_limits<std::size_t>::max();
  }
  return static_cast<std::size_t>(f);
}

// The mean of the values `of` gives for each point, summed in order from minus zero.
template <typename F>
double mean_of(std::span<const StripPoint> points, F of) {
  // Starting from plus zero would turn a sum of minus zeros into plus zero. The points must not be
  // empty, because the sum is divided by their number; groups begin with one point and so meet
  // this.
  double sum = -0.0;
  for (const StripPoint& p : points) sum += of(p);
  return sum / static_cast<double>(points.size());
}

double mean_along(std::span<const StripPoint> points) {
  return mean_of(points, [](const StripPoint& p) { return p.along; });
}

// A non-negative number rounded to the nearest whole number, halves up (away from zero).
double round_non_negative(double v) {
  // The fraction is compared instead of adding 0.5 and truncating, because that addition can
  // itself round up: 0.49999999999999994 + 0.5 gives 1, while this gives 0.
  const double whole = std::trunc(v);
  return v - whole >= 0.5 ? whole + 1 : whole;
}

// Whether a sample of the box lies in its placed region, as region_contains answers. Every
// sample lies at least half a pixel inside the box's rectangle, the one added shape, so only the
// shapes after it decide; the pose is inverted once, and each shape's bounds are tried before the
// shape itself.
class MaskTest {
 public:
  explicit MaskTest(const Region& region) : region_(region) {
    identity_ = transform_is_identity(region.pose);
    if (!identity_) inverse_ = transform_inverse(region.pose);
    for (std::size_t i = 0; i < region.shapes.size(); ++i) {
      // Ends one past the last added shape, since whatever came before is covered by it. For
      // subtract, add, subtract it becomes 2, and only the third shape is tested.
      if (region.shapes[i].first == ShapeOp::Add) first_ = i + 1;
    }
    for (const auto& shape : region.shapes) {
      const BoundingBox b = shape_box(shape.second);
      // Widened a little, so that a point the shape holds on its very edge is never cut off by
      // the rounding of its bounds.
      const double margin = 1e-6 * (1 + std::max({std::fabs(b.min_x), std::fabs(b.max_x),
                                                  std::fabs(b.min_y), std::fabs(b.max_y)}));
      boxes_.push_back({b.min_x - margin, b.min_y - margin, b.max_x + margin, b.max_y + margin});
    }
  }

  bool contains(double x, double y) const {
    // The shapes are stored before the pose is applied, so the sample is carried back through the
    // inverse instead of moving every shape. A pose without an inverse contains no sample.
    if (!identity_) {
      if (!inverse_) return false;
      const Point p = transform_apply(*inverse_, Point{x, y});
      x = p.x;
      y = p.y;
    }
    // The sample is known to lie in the rectangle, so it starts as inside. The remaining shapes
    // are applied in order, and the last one that holds the sample decides.
    bool inside = true;
    for (std::size_t i = first_; i < boxes_.size(); ++i) {
      const BoundingBox& b = boxes_[i];
      if (x < b.min_x || x > b.max_x || y < b.min_y || y > b.max_y) continue;
      const auto& [op, shape] = region_.shapes[i];
      if (region_shape_contains(shape, x, y)) inside = op == ShapeOp::Add;
    }
    return inside;
  }

 private:
  // Only a reference is held, so the region has to outlive this object.
  const Region& region_;
  bool identity_ = true;
  std::optional<Transform> inverse_;
  std::size_t first_ = 0;  // the first shape after the box's rectangle
  std::vector<BoundingBox> boxes_;
};

// How the box's pixels are read.
class BoxReader {
 public:
  // The region, the box and the pixel bytes are borrowed, so all of them must outlive the reader.
  // How to sample is settled here once, for the whole box.
  BoxReader(const Image& picture, const Region& placed, const SearchBox& box)
      : mask_(placed),
        box_(box),
        w_(picture.frame.width()),
        h_(picture.frame.height()),
        bytes_(picture.frame.pixel_source().data()),
        rgb_(picture.frame.pixel_source().pixel_format() == FrameFormat::Rgb8),
        grid_(reads_on_grid(box)) {}

  // Adds the samples of one line, `offset` pixels across from the centre, to the sums and counts
  // of its positions; `along` holds the centre plus each position's offset along the arrow.
  void add_line(double offset, std::span<const Point> along, std::span<double> sums,
                std::span<std::uint32_t> counts) const {
    const double ox = offset * box_.across.x, oy = offset * box_.across.y;
    // The fast run declines a line whose samples come too close to a pixel border. Such a line is
    // then read below with the same nearest-pixel rule, one sample at a time.
    if (grid_ && add_grid_run(ox, oy, along, sums, counts)) return;
    if (rgb_) {
      grid_ ? add_samples<true, true>(ox, oy, along, sums, counts)
            : add_samples<false, true>(ox, oy, along, sums, counts);
    } else {
      grid_ ? add_samples<true, false>(ox, oy, along, sums, counts)
            : add_samples<false, false>(ox, oy, along, sums, counts);
    }
  }

 private:
  // The line sample by sample, for each way of reading the picture.
  template <bool Grid, bool Rgb>
  void add_samples(double ox, double oy, std::span<const Point> along, std::span<double> sums,
                   std::span<std::uint32_t> counts) const {
    for (std::size_t j = 0; j < along.size(); ++j) {
      const double x = along[j].x + ox, y = along[j].y + oy;
      double value = 0;
      // A sample off the picture or outside the mask changes neither sum nor count. The count of a
      // position can therefore be lower than the number of lines, down to 0, and a sum means
      // nothing without its count.
      if (!(Grid ? grid_value<Rgb>(x, y, value) : bilinear_value<Rgb>(x, y, value))) continue;
      if (box_.masked && !mask_.contains(x, y)) continue;
      sums[j] += value;
      ++counts[j];
    }
  }

  template <bool Rgb>
  double grey(std::size_t i) const {
    if constexpr (Rgb) {
      // Three bytes per pixel, red first. The weights add up to 1000, so white gives 255000 / 1000
      // = 255, and (10, 20, 30) gives 18150 / 1000, truncated to 18.
      const std::uint32_t r = bytes_[3 * i], g = bytes_[3 * i + 1], b = bytes_[3 * i + 2];
      // The grey level of a colour pixel is a whole number: the quotient is truncated.
      const std::uint32_t level = (299 * r + 587 * g + 114 * b) / 1000;
      return level;
    } else {
      return bytes_[i];
    }
  }
  // Chooses the format at run time, for the masked run, which has a single loop for both formats.
  double grey(std::size_t i) const { return rgb_ ? grey<true>(i) : grey<false>(i); }
  template <bool Rgb>
  double grey(std::size_t col, std::size_t row) const {
    return grey<Rgb>(row * w_ + col);
  }

  // The nearest pixel; false off the picture.
  template <bool Rgb>
  bool grid_value(double x, double y, double& value) const {
    // Pixel centres lie at half coordinates, so x = 2.5 is the middle of column 2. In a picture 10
    // wide, vx may run from just above -0.5 to just below 9.5.
    const double vx = x - 0.5, vy = y - 0.5;
    // Rounding halves away from zero lands inside exactly on these open intervals.
    if (!(vx > -0.5 && vx < w_ - 0.5 && vy > -0.5 && vy < h_ - 0.5)) return false;
    // Between -0.5 and 0 the truncation gives zero and the negative fraction does not round up, so
    // the cast sees column or row 0, not a negative number.
    value = grey<Rgb>(static_cast<std::size_t>(round_non_negative(vx)),
                      static_cast<std::size_t>(round_non_negative(vy)));
    return true;
  }

  template <bool Rgb>
  bool bilinear_value(double x, double y, double& value) const {
    // Samples are taken only between the centres of the outermost pixels, so nothing is
    // extrapolated. The test is negated so that coordinates that are not numbers are turned away
    // as well.
    if (!(x >= 0.5 && x <= w_ - 0.5 && y >= 0.5 && y <= h_ - 0.5)) return false;
    const double fx = x - 0.5, fy = y - 0.5;
    // Both are at least 0 here, so the floor is the whole part.
    const auto c0 = static_cast<std::size_t>(fx), r0 = static_cast<std::size_t>(fy);
    // The fractions are the weights of the farther pixels: x = 2.75 gives fx = 2.25, so column 2
    // counts for 0.75 and column 3 for 0.25.
    const double tx = fx - static_cast<double>(c0), ty = fy - static_cast<double>(r0);
    // On the centre of the last column there is no next pixel. Its weight tx is 0 there, so the
    // clamp leaves the value alone and only keeps the read inside the picture.
    const std::size_t c1 = std::min(c0 + 1, w_ - 1);
    const std::size_t r1 = std::min(r0 + 1, h_ - 1);
    value = grey<Rgb>(c0, r0) * (1 - tx) * (1 - ty) + grey<Rgb>(c1, r0) * tx * (1 - ty) +
            grey<Rgb>(c0, r1) * (1 - tx) * ty + grey<Rgb>(c1, r1) * tx * ty;
    return true;
  }

  // One coordinate of a line's samples on the grid: the whole pixel of the first sample and the
  // step to the next, when every sample lies well inside its pixel (then stepping gives the
  // pixels rounding each sample gives); none otherwise.
  struct GridAxis {
    std::int64_t first;
    std::int64_t step;
  };
  static std::optional<GridAxis> grid_axis(double first, double last, double direction,
                                           std::size_t n) {
    const double v0 = first - 0.5, v1 = last - 0.5;
    // Keeps the casts to 64-bit integers in range and the whole numbers exact as doubles. It also
    // declines infinite coordinates and those that are not numbers.
    if (!(std::fabs(v0) < 1e15 && std::fabs(v1) < 1e15)) return std::nullopt;
    // Lines come here only when reads_on_grid holds, so the direction is within 1e-9 of -1, 0 or 1
    // and rounding gives the true step. With first 10.5, last 14.5, direction 1 and n = 5, n0 is
    // 10 and n1 is 14, both matching the samples exactly. The limit of 0.499 stays short of half a
    // pixel, where a rounding error could choose the neighbour.
    const double step = std::round(direction);
    const double n0 = std::round(v0);
    const double n1 = n0 + step * static_cast<double>(n - 1);
    // The distance from the lattice is affine along the line: within bounds at both ends, it is
    // within them everywhere.
    if (!(std::fabs(v0 - n0) < 0.499 && std::fabs(v1 - n1) < 0.499)) return std::nullopt;
    return GridAxis{static_cast<std::int64_t>(n0), static_cast<std::int64_t>(step)};
  }

  // The samples j of an axis whose pixel lies in [0, size).
  static void clip(const GridAxis& a, std::int64_t size, std::int64_t& lo, std::int64_t& hi) {
    // The line never leaves its column or row on this axis, so either all samples stay or the
    // range is emptied. Calls for the two axes follow one another and can only narrow the range.
    if (a.step == 0) {
      if (a.first < 0 || a.first >= size) hi = lo;
      return;
    }
    // first + j * step in [0, size)
    const std::int64_t from = a.step > 0 ? -a.first : a.first - (size - 1);
    // These bounds hold for steps of 1 and -1 alone. With size 10, first 12 and step -1, `from` is
    // 3 and `to` is 12: samples 3 to 12 fall on pixels 9 down to 0.
    const std::int64_t to = a.step > 0 ? size - 1 - a.first : a.first;
    lo = std::max(lo, from);
    hi = std::min(hi, to + 1);
  }

  // A whole line on the grid read by stepping from pixel to pixel; false when the line has to be
  // read sample by sample.
  bool add_grid_run(double ox, double oy, std::span<const Point> along, std::span<double> sums,
                    std::span<std::uint32_t> counts) const {
    // Taking the front and back needs at least one position; read_strips supplies no fewer than
    // three.
    const std::size_t n = along.size();
    const auto ax = grid_axis(along.front().x + ox, along.back().x + ox, box_.direction.x, n);
    const auto ay = grid_axis(along.front().y + oy, along.back().y + oy, box_.direction.y, n);
    if (!ax || !ay) return false;
    std::int64_t lo = 0, hi = static_cast<std::int64_t>(n);
    clip(*ax, static_cast<std::int64_t>(w_), lo, hi);
    clip(*ay, static_cast<std::int64_t>(h_), lo, hi);
    // The line misses the picture altogether. That is a finished line with nothing to add, so it
    // must not fall back to the slow way.
    if (lo >= hi) return true;
    const auto w = static_cast<std::int64_t>(w_);
    // Counted in pixels, not bytes; grey multiplies by three for colour. In a picture 640 wide, a
    // scan straight down has a stride of 640, and one towards lower rows has -640.
    const std::int64_t stride = ay->step * w + ax->step;
    std::int64_t index = (ay->first + lo * ay->step) * w + ax->first + lo * ax->step;
    const auto from = static_cast<std::size_t>(lo), to = static_cast<std::size_t>(hi);
    if (box_.masked) {
      for (std::size_t j = from; j < to; ++j, index += stride) {
        // The mask is asked about the sample's own position, not the centre of its pixel, just as
        // in add_samples, so both ways of reading keep the same samples.
        if (!mask_.contains(along[j].x + ox, along[j].y + oy)) continue;
        sums[j] += grey(static_cast<std::size_t>(index));
        ++counts[j];
      }
    } else if (rgb_) {
      // No bounds test is needed inside the loop, because clip has already limited j to samples on
      // the picture.
      for (std::size_t j = from; j < to; ++j, index += stride) {
        sums[j] += grey<true>(static_cast<std::size_t>(index));
        ++counts[j];
      }
    } else {
      // Plain pointers: the compiler cannot tell that the sums never overwrite the picture's own
      // pointer, and would load it again for every sample.
      const std::uint8_t* pixel = bytes_.data() + index;
      double* sum = sums.data();
      std::uint32_t* count = counts.data();
      for (std::size_t j = from; j < to; ++j, pixel += stride) {
        sum[j] += *pixel;
        ++count[j];
      }
    }
    return true;
  }

  MaskTest mask_;
  const SearchBox& box_;
  std::size_t w_;
  std::size_t h_;
  std::span<const std::uint8_t> bytes_;
  bool rgb_;
  bool grid_;
};

// The sign of the strength tells which way the grey level changes along the arrow: positive rises
// from dark to light. A strength of exactly zero suits only `either`.
bool suits_polarity(imaging::Polarity polarity, double strength) {
  switch (polarity) {
    case imaging::Polarity::dark_to_light:
      return strength > 0;
    case imaging::Polarity::light_to_dark:
      return strength < 0;
    case imaging::Polarity::either:
      return true;
  }
  // Reached only by a value outside the enumeration; it is treated like `either`.
  return true;
}

// The strip points of every strip, strip after strip.
// Reads the box strip after strip, handing each strip's sums and counts to `take`; the buffers
// are the same from strip to strip.
template <typename F>
void read_strips(const Image& picture, const Region& placed, const SearchBox& box,
                 std::uint32_t strips, F take) {
  // An empty picture yields no strips at all, so `take` is never called.
  if (picture.frame.width() == 0 || picture.frame.height() == 0) return;
  // Strips may have a fractional height while the lines are whole in number. A box 25 high in 10
  // strips has strips of 2.5, each read by two lines, 0.5 and 1.5 from its edge. A strip thinner
  // than one pixel still gets one line.
  const double sw = box.height / strips;
  const std::size_t lines = std::max<std::size_t>(1, floor_count(sw));
  const std::size_t n = std::max<std::size_t>(floor_count(box.width), 3);
  // The first sample lies half a pixel inside the box: for a width of 20 the samples run from -9.5
  // to 9.5 about the centre.
  const double u0 = -box.width / 2.0 + 0.5;
  std::vector<Point> along(n);
  for (std::size_t j = 0; j < n; ++j) {
    const double t = u0 + static_cast<double>(j);
    // The positions along the arrow are worked out once for the centre line; other lines differ
    // only by a fixed shift across.
    along[j] = {box.centre.x + t * box.direction.x, box.centre.y + t * box.direction.y};
  }
  const BoxReader reader(picture, placed, box);
  std::vector<double> sums(n);
  std::vector<std::uint32_t> counts(n);
  for (std::uint32_t s = 0; s < strips; ++s) {
    // The buffers still hold the previous strip, so they are cleared first. For the same reason
    // `take` has to copy whatever it wants to keep.
    std::fill(sums.begin(), sums.end(), 0.0);
    std::fill(counts.begin(), counts.end(), 0u);
    const double first = s * sw - box.height / 2.0;
    for (std::size_t a = 0; a < lines; ++a) {
      reader.add_line(first + 0.5 + static_cast<double>(a), along, sums, counts);
    }
    take(s, std::span<const double>(sums), std::span<const std::uint32_t>(counts));
  }
}

// The strip points of every strip, strip after strip.
std::vector<StripPoint> strip_points(const Image& picture, const Region& placed,
                                     const SearchBox& box, const Params& params) {
  std::vector<StripPoint> points;
  const std::uint32_t strips = params.angle.sub_regions;
  const double sw = box.height / strips;
  const double u0 = -box.width / 2.0 + 0.5;
  read_strips(
      picture, placed, box, strips,
      [&](std::uint32_t s, std::span<const double> sums, std::span<const std::uint32_t> counts) {
        // The middle of the strip, measured from the centre of the box. A height of 30 in three
        // strips gives -10, 0 and 10.
        const double across = s * sw - box.height / 2.0 + sw / 2.0;
        for (const ProfileEdge& e : find_profile_edges(sums, counts, params.edge.smoothness)) {
          if (!suits_polarity(params.edge.polarity, e.strength)) continue;
          // A contrast equal to the threshold is kept. One that is not a number fails the
          // comparison and is dropped.
          if (!(std::fabs(e.contrast) >= params.edge.min_contrast)) continue;
          // The edge position counts samples from the first one, so adding u0 measures it from the
          // centre: in a box 20 wide, position 9.5 lies at u = 0.
          const double u = u0 + e.position;
          points.push_back(StripPoint{box.centre.x + u * box.direction.x + across * box.across.x,
                                      box.centre.y + u * box.direction.y + across * box.across.y, s,
                                      u, e.strength, e.contrast});
        }
      });
  return points;
}

using Group = std::vector<StripPoint>;

// Points in order along the arrow join the group started last while they lie near its mean and
// it has no point of their strip yet.
std::vector<Group> group_points(std::vector<StripPoint> points, double max_distance) {
  // Grouping relies on this order, since it looks back at one group only. A plain less-than is no
  // valid sort order once a value is not a number; the stable sort keeps equal positions in strip
  // order.
  std::stable_sort(points.begin(), points.end(), [](const StripPoint& a, const StripPoint& b) {
    return total_order_less(a.along, b.along);
  });
  std::vector<Group> groups;
  for (const StripPoint& p : points) {
    if (!groups.empty()) {
      Group& g = groups.back();
      // The mean moves as points join. With a limit of 2 and points at 10, 11.5 and 13 from three
      // strips, the second joins and the mean becomes 10.75; the third is then 2.25 away and
      // starts a new group.
      const double d = std::fabs(p.along - mean_along(g));
      const bool near = !(d > max_distance);  // a difference that is not a number joins
      // A group holds at most one point per strip, so two transitions in the same strip end up in
      // different groups however close they are.
      const bool strip_taken =
          std::any_of(g.begin(), g.end(), [&](const StripPoint& q) { return q.strip == p.strip; });
      if (near && !strip_taken) {
        g.push_back(p);
        continue;
      }
    }
    groups.push_back({p});
  }
  return groups;
}

// The larger key is preferred, which is why `first` negates the mean: groups at -5 and 3 get the
// keys 5 and -3, and the one at -5 wins.
double select_key(FitSelect select, const Group& g) {
  switch (select) {
    case FitSelect::first:
      return -mean_along(g);
    case FitSelect::last:
      return mean_along(g);
    case FitSelect::strongest:
      return mean_of(g, [](const StripPoint& p) { return std::fabs(p.contrast); });
  }
  return 0;
}

Value intensity_value(double v) {
  return Value(Scalar{v, Dimension{.intensity = 1}, false});
}

// Reads line_angle without a test, so callers must have checked that it is set. The strengths are
// summed with their signs, which keeps the direction of the change from dark to light that
// magnitudes would lose.
double oriented_angle_of(const EdgeOccurrence& o) {
  double strength_sum = 0;
  for (const StripPoint& p : o.points) strength_sum += p.strength;
  return oriented_edge_angle(*o.line_angle, o.box_angle, strength_sum);
}

Value fixture_of(const EdgeOccurrence& o) {
  Fixture f;
  f.x = o.position.x;
  f.y = o.position.y;
  if (o.line_angle) {
    f.angle = oriented_angle_of(o);
  } else {
    // Without a line the fixture has a position but no measured angle, and the flag says so.
    f.ambiguous = true;
  }
  return Value(std::move(f));
}

// The residuals must not be empty, because the mean and the spread are divided by their number;
// run checks this before calling. The spread is divided by n, not n - 1: residuals of 1 and 3 give
// a mean of 2 and a stddev of 1.
Value stats_of(const EdgeOccurrence& o, const Image& picture) {
  const std::vector<double>& r = o.residuals;
  // fmin and fmax ignore an argument that is not a number, so the first real residual replaces
  // this starting value in both.
  double lo = std::numeric_limits<double>::quiet_NaN(), hi = lo, sum = 0;
  for (double v : r) {
    lo = std::fmin(lo, v);
    hi = std::fmax(hi, v);
    sum += v;
  }
  const auto n = static_cast<double>(r.size());
  const double mean = sum / n;
  double spread = 0;
  for (double v : r) spread += (v - mean) * (v - mean);
  Record record;
  record.fields = {{"min", length_value(lo, picture)},
                   {"max", length_value(hi, picture)},
                   {"mean", length_value(mean, picture)},
                   {"stddev", length_value(std::sqrt(spread / n), picture)},
                   {"sum", length_value(sum, picture)},
                   {"count", count_value(r.size())}};
  return Value(std::move(record));
}

constexpr const char* kNoExtent =
    "one sub-region point survived, so the edge has a position and no extent";

// The fields every occurrence shares with the scalar ports.
double mean_abs_strength(const EdgeOccurrence& o) {
  // Magnitudes are averaged so that opposite signs do not cancel: 4 and -4 give 4, not 0.
  return mean_of(o.points, [](const StripPoint& p) { return std::fabs(p.strength); });
}
double mean_abs_contrast(const EdgeOccurrence& o) {
  return mean_of(o.points, [](const StripPoint& p) { return std::fabs(p.contrast); });
}

// The declared type of the records edge_occurrence_record builds. Names, order and dimensions
// match it field by field, so the two have to change together.
std::vector<TypeField> occurrence_fields() {
  const ValueType point = ValueType::of(ValueTypeKind::Point);
  const ValueType intensity = ValueType::f32(Dimension{.intensity = 1});
  return {{"position", point},
          {"strength", intensity},
          {"contrast", intensity},
          {"angle", ValueType::f32(Dimension{.angle = 1})},
          {"fixture", ValueType::of(ValueTypeKind::Fixture)},
          {"start_position", point},
          {"end_position", point},
          {"straightness", ValueType::f32(Dimension{.length = 1})}};
}

// Pairs with the record stats_of fills in, so a field added to one belongs in the other.
std::vector<TypeField> stats_fields() {
  const ValueType length = ValueType::f32(Dimension{.length = 1});
  return {{"min", length},    {"max", length}, {"mean", length},
          {"stddev", length}, {"sum", length}, {"count", ValueType::f32(Dimension{.count = 1})}};
}

// The outputs declared here are answered by both branches of run, with and without an edge. A new
// port needs a value in each of them.
Result<NodePorts> edge_finder_ports(const EdgeFinderState& state) {
  std::vector<PortDecl> inputs = {input_port("image", ValueType::of(ValueTypeKind::Image))};
  // The fixture port exists only when the region follows something else; a fixed region needs the
  // image alone.
  if (state.region.relative_to) inputs.push_back(region_fixture_port());
  const ValueType point = ValueType::of(ValueTypeKind::Point);
  const ValueType intensity = ValueType::f32(Dimension{.intensity = 1});
  std::vector<PortDecl> outputs = {
      output_port("found", ValueType::of(ValueTypeKind::Bool)),
      output_port("count", ValueType::f32(Dimension{.count = 1})),
      output_port("position", point),
      output_port("start_position", point),
      output_port("end_position", point),
      output_port("angle", ValueType::f32(Dimension{.angle = 1})),
      output_port("strength", intensity),
      output_port("contrast", intensity),
      output_port("straightness", ValueType::f32(Dimension{.length = 1})),
      output_port("fixture", ValueType::of(ValueTypeKind::Fixture)),
      output_port("region", ValueType::of(ValueTypeKind::Region)),
      output_port("occurrences", ValueType::array(ValueType::record(occurrence_fields()))),
      output_port("stats", ValueType::record(stats_fields())),
  };
  return node_check_ports(std::move(inputs), std::move(outputs));
}

}  // namespace

// The region is taken as raw toml at this point. configure_edge_finder parses it later, so that
// its errors carry the region's own context.
Result<Params> read_params(const toml::Value& value, Source source) {
  static const auto reader = toml::RecordReader<Params>("Params")
                                 .required("region", &Params::region, toml::read_any)
                                 .required("edge", &Params::edge, read_edge_spec)
                                 .optional("fit", &Params::fit, read_fit_spec)
                                 .optional("angle", &Params::angle, read_angle_spec)
                                 .refuse_unknown_fields();
  return reader(value, source);
}

// When this holds, samples are read from the nearest pixel; otherwise they are interpolated. An
// unrotated box of 10 by 6 centred on (20, 15) gives 15 and 12 and is on the grid; moving the
// centre to x = 20.25 takes it off.
bool reads_on_grid(const SearchBox& box) {
  return near_whole(box.direction.x) && near_whole(-box.direction.y) &&
         near_whole(box.centre.x - box.width / 2.0) && near_whole(box.centre.y - box.height / 2.0);
}

// The error texts begin with a verb because configure_edge_finder puts the name of the region in
// front of them.
Result<SearchBox> search_box_from_region(const Region& region) {
  const Rect* rect = nullptr;
  std::size_t added = 0;
  const RegionShape* shape = nullptr;
  for (const auto& [op, s] : region.shapes) {
    // Subtracted shapes do not count towards the one rectangle; they only cause the box to be
    // masked.
    if (op != ShapeOp::Add) continue;
    ++added;
    shape = &s;
  }
  if (added != 1) {
    return Error("has " + std::to_string(added) +
                 " added shapes; a caliper searches along one direction and takes it from one "
                 "rectangle. Subtracting shapes is fine and masks the scan — it is adding a second "
                 "that has no single answer.");
  }
  rect = std::get_if<Rect>(shape);
  if (rect == nullptr) {
    const char* what = std::holds_alternative<Polygon>(*shape) ? "a polygon" : "a ring sector";
    return Error(std::string("is ") + what +
                 ", which has no search direction. Rotate a `rect` instead: its angle *is* the "
                 "direction. Curved boundaries are `shape_finder`'s (circles and segments today); "
                 "a circular caliper marker riding a ring region is not built yet.");
  }
  const std::string size = number_text(rect->width) + " x " + number_text(rect->height) + " px";
  // Negated so that sizes that are not numbers are refused too. The three samples agree with the
  // least that read_strips takes along the arrow.
  if (!(rect->width >= 3 && rect->height >= 1)) {
    return Error("is " + size + "; a scan needs at least three samples along it and one across.");
  }
  // Each sample position along the box keeps a sum and a count, and each line across is read in
  // full: both are bounded by the largest side of any picture.
  constexpr auto kMax = static_cast<double>(kMaxPictureSide);
  if (!(rect->width <= kMax && rect->height <= kMax)) {
    return Error("is " + size + "; a scan reads at most " + std::to_string(kMaxPictureSide) +
                 " samples along it and " + std::to_string(kMaxPictureSide) +
                 " lines across, the largest side of any picture.");
  }
  SearchBox box;
  const auto& m = region.pose.m;
  const double cx = rect->center.x, cy = rect->center.y;
  // The divisor of a projective transform; with a bottom row of 0, 0, 1 it is 1 and the division
  // changes nothing.
  const double w = m[2][0] * cx + m[2][1] * cy + m[2][2];
  if (std::fabs(w) < 1e-12) {
    // A divisor this close to zero sends the centre to infinity. Every sample then fails the
    // picture's bounds test, so nothing is counted.
    box.centre = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  } else {
    box.centre = {(m[0][0] * cx + m[0][1] * cy + m[0][2]) / w,
                  (m[1][0] * cx + m[1][1] * cy + m[1][2]) / w};
  }
  box.angle = transform_angle(region.pose) + rect->angle;
  const double radians = box.angle * kRadiansPerDegree;
  // y counts rows downwards, hence the minus sign. An angle of 0 gives the direction (1, 0) with
  // across (0, 1); an angle of 90 points towards lower rows, (0, -1), with across (1, 0).
  box.direction = {std::cos(radians), -std::sin(radians)};
  box.across = {std::sin(radians), std::cos(radians)};
  box.width = rect->width;
  box.height = rect->height;
  // Exactly one shape is added, so any other shape is a subtraction and each sample has to be
  // tested against the mask.
  box.masked = region.shapes.size() > 1;
  return box;
}

Result<EdgeFinderState> configure_edge_finder(const toml::Value& params) {
  // Looked for before the settings are read, because the reader would refuse it as an unknown key
  // without this explanation.
  if (params.is_table() && params.as_table().find("search_angle") != nullptr) {
    return Error(
        "`search_angle` is not built. Angular search sweeps the region through a range of angles "
        "looking for the part's rotation; a `shape_finder` upstream recovers the same rotation "
        "from two edges once, and the region's `relative_to` then follows it. Use that; angular "
        "search arrives only if a pipeline turns up that cannot.");
  }
  VELMOR_TRY_ASSIGN(Params settings, read_node_params("edge_finder", params, read_params));
  VELMOR_CHECK(imaging::EdgeParams{.smoothness = settings.edge.smoothness}.validate());
  if (!(settings.edge.min_contrast > 0)) {
    return Error(
        "min_contrast is the intensity difference across the edge, in grey levels, and every "
        "pair of pixels differs by something. A threshold of " +
        number_text(settings.edge.min_contrast) +
        " makes `found` true on a blank frame, which removes the signal the verdict depends on.");
  }
  // Comes before the comparison with the minimum: with min_count left out, a count of 0 would pass
  // that test as 0 against 0.
  if (settings.fit.count == 0) return Error("fit.count must be at least 1");
  if (effective_minimum(settings.fit) > settings.fit.count) {
    return Error("fit.min_count is " + std::to_string(effective_minimum(settings.fit)) +
                 " but only " + std::to_string(settings.fit.count) +
                 " occurrence(s) are looked for, so `found` could never be true.");
  }
  // read_strips divides the height of the box by this number.
  if (settings.angle.sub_regions == 0) return Error("angle.sub_regions must be at least 1");
  if (!(settings.angle.max_outlier_distance > 0)) {
    return Error(
        "angle.max_outlier_distance is a distance in pixels, so it must be positive; got " +
        number_text(settings.angle.max_outlier_distance));
  }
  VELMOR_TRY_ASSIGN(Region region, with_fixed_context(region_parse(settings.region),
                                                      "parsing edge_finder region"));
  // Only the check matters here. The box itself is worked out again for each frame, from the
  // region as placed.
  VELMOR_CHECK(with_fixed_context(search_box_from_region(region), "the search region"));
  return EdgeFinderState{std::move(settings), std::move(region)};
}

std::vector<StripSums> strip_sums(const Image& picture, const Region& placed, const SearchBox& box,
                                  std::uint32_t strips) {
  std::vector<StripSums> out;
  read_strips(
      picture, placed, box, strips,
      [&](std::uint32_t, std::span<const double> sums, std::span<const std::uint32_t> counts) {
        // Both spans view buffers that read_strips fills again for the next strip, so their
        // contents are copied.
        out.push_back({{sums.begin(), sums.end()}, {counts.begin(), counts.end()}});
      });
  return out;
}

std::vector<EdgeOccurrence> find_edge_occurrences(const Image& picture, const Region& placed,
                                                  const Params& params) {
  std::vector<EdgeOccurrence> occurrences;
  const Result<SearchBox> box = search_box_from_region(placed);
  // The placed region is tested again after configuration. If it no longer yields a box, the
  // result is an empty list, which run reports like a picture without an edge.
  if (!box.ok()) return occurrences;
  const double max_distance = params.angle.max_outlier_distance;
  std::vector<Group> groups =
      group_points(strip_points(picture, placed, *box, params), max_distance);
  const FitSelect select = params.fit.select;
  // The arguments are swapped to sort from the largest key down, so the cut below keeps the
  // preferred groups. Equal keys stay in order along the arrow.
  std::stable_sort(groups.begin(), groups.end(), [&](const Group& a, const Group& b) {
    return total_order_less(select_key(select, b), select_key(select, a));
  });
  if (groups.size() > params.fit.count) groups.resize(params.fit.count);
  // Puts the chosen groups back in order along the arrow. With means 30, 10 and 20, contrasts 9, 7
  // and 3, `strongest` and a count of 2, the groups at 30 and 10 are kept and then listed as 10,
  // 30.
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    return total_order_less(mean_along(a), mean_along(b));
  });
  occurrences.reserve(groups.size());
  for (const Group& g : groups) {
    occurrences.push_back(fit_edge_occurrence(g, box->angle, max_distance));
  }
  return occurrences;
}

// Follows the same conditions as the scalar ports in run: a quantity the fit could not give
// becomes an absence with its reason, so each record has every declared field.
Value edge_occurrence_record(const EdgeOccurrence& o, const Image& picture) {
  Record record;
  record.fields.push_back({"position", point_value(o.position, picture)});
  record.fields.push_back({"strength", intensity_value(mean_abs_strength(o))});
  record.fields.push_back({"contrast", intensity_value(mean_abs_contrast(o))});
  record.fields.push_back(
      {"angle", o.line_angle ? Value(Scalar{oriented_angle_of(o), Dimension{.angle = 1}, false})
                             : absent_none("fewer than two sub-region points survived, so no "
                                           "line could be fitted")});
  record.fields.push_back({"fixture", fixture_of(o)});
  record.fields.push_back(
      {"start_position", o.start ? point_value(*o.start, picture) : absent_none(kNoExtent)});
  record.fields.push_back(
      {"end_position", o.end ? point_value(*o.end, picture) : absent_none(kNoExtent)});
  record.fields.push_back({"straightness", o.straightness
                                               ? length_value(*o.straightness, picture)
                                               : absent_none("fewer than three sub-region "
                                                             "points survived")});
  return Value(std::move(record));
}

Result<NodePorts> EdgeFinderNode::configure(const toml::Value& params) {
  // The `image` key wires an input and is no setting, so it is removed first; the strict reader
  // would refuse it.
  VELMOR_TRY_ASSIGN(EdgeFinderState state,
                    configure_edge_finder(params_without_inputs(params, {"image"})));
  VELMOR_TRY_ASSIGN(NodePorts ports, edge_finder_ports(state));
  // Replaced only after the ports are accepted, so a failed configuration leaves the earlier state
  // untouched.
  state_ = std::move(state);
  return ports;
}

Result<NodeAnswer> EdgeFinderNode::run(const NodeInputs& inputs) {
  if (!state_) return Error("edge_finder ran without being configured");
  VELMOR_TRY_ASSIGN(const Image* picture, input_image(inputs, "image"));
  const Params& params = state_->params;
  // A separate region for this frame, so the configured one stays as it was. It is moved into the
  // `region` output further down and must not be read after that.
  Region placed = region_for_frame(state_->region, inputs);
  const std::vector<EdgeOccurrence> occurrences = find_edge_occurrences(*picture, placed, params);
  const bool found = occurrences.size() >= effective_minimum(params.fit);

  NodeAnswer answer;
  answer.push_back({"found", Value(found)});
  answer.push_back({"count", count_value(occurrences.size())});
  if (occurrences.empty()) {
    // Built once and given to each port that needs an edge, so they all state the same reason. The
    // count, the region and the empty list are real answers even without an edge.
    const Value none = absent_none(fmt::format(
        "no transition in the region reached min_contrast {:.1f} gl", params.edge.min_contrast));
    for (const char* port : {"position", "start_position", "end_position", "angle", "strength",
                             "contrast", "straightness", "fixture"}) {
      answer.push_back({port, none});
    }
    answer.push_back({"region", Value(std::move(placed))});
    answer.push_back({"occurrences", Value(Array{})});
    answer.push_back({"stats", none});
    return answer;
  }

  // The list is ordered along the arrow, so this is the first of the kept edges, even when
  // `select` is `strongest` or `last`.
  const EdgeOccurrence& o = occurrences.front();
  answer.push_back({"position", point_value(o.position, *picture)});
  answer.push_back(
      {"start_position", o.start ? point_value(*o.start, *picture) : absent_none(kNoExtent)});
  answer.push_back(
      {"end_position", o.end ? point_value(*o.end, *picture) : absent_none(kNoExtent)});
  answer.push_back(
      {"angle", o.line_angle
                    ? Value(Scalar{oriented_angle_of(o), Dimension{.angle = 1}, false})
                    : absent_none("fewer than two sub-region points survived, so no line could "
                                  "be fitted. Raise angle.sub_regions, widen "
                                  "angle.max_outlier_distance, or accept that this edge has no "
                                  "measurable angle")});
  answer.push_back({"strength", intensity_value(mean_abs_strength(o))});
  answer.push_back({"contrast", intensity_value(mean_abs_contrast(o))});
  answer.push_back(
      {"straightness", o.straightness ? length_value(*o.straightness, *picture)
                                      : absent_none("fewer than three sub-region points survived; "
                                                    "two lie on their own line exactly, so a "
                                                    "residual from them says nothing about the "
                                                    "edge")});
  answer.push_back({"fixture", fixture_of(o)});
  answer.push_back({"region", Value(std::move(placed))});
  Array records;
  for (const EdgeOccurrence& each : occurrences) {
    records.items.push_back(edge_occurrence_record(each, *picture));
  }
  answer.push_back({"occurrences", Value(std::move(records))});
  // Also protects stats_of, which would divide by zero without residuals.
  answer.push_back({"stats", o.residuals.empty()
                                 ? absent_none("fewer than two sub-region points survived, so "
                                               "there is no line for them to be spread around")
                                 : stats_of(o, *picture)});
  return answer;
}

std::unique_ptr<Node> new_edge_finder_node() {
  return std::make_unique<EdgeFinderNode>();
}

}  // namespace velmor::nodes::edge_finder
