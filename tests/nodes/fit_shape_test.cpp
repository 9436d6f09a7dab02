/*
 * Checks fit_shape directly on points written out by the tests, with no picture or edge search
 * involved, so expected values can be worked out by hand and compared to about 1e-9. A FitRequest
 * bundles the shape, the build, a distance limit of 3 px, the smoothing radius and the region;
 * fitted and refusal then unpack the result as a fit or as an error text. The cases cover the
 * refusals, the dropping of far points over repeated passes, the radius correction, and the ends
 * of arcs and lines.
 */
#include "nodes/measure/fit_shape.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <variant>
#include <vector>

#include "geometry/region_geometry.hpp"

namespace velmor::nodes::fit_geometry {
namespace {

// Points on a circle at whole-degree bearings from `first` to `last` (counter-clockwise as seen).
std::vector<Point> rim(Point c, double r, int first, int last, int step = 1) {
  // The sine is subtracted because image y grows downward. Bearings may run past 360, so 300 to
  // 420 is one unbroken arc through 0.
  std::vector<Point> points;
  for (int b = first; b <= last; b += step) {
    const double a = b * std::numbers::pi / 180.0;
    points.push_back({c.x + r * std::cos(a), c.y - r * std::sin(a)});
  }
  return points;
}

// The region is static because requests hold its address. At 200 x 200 px it is large beside the
// test circles, so the check for a radius too flat for its region stays out of the way.
const Region& big_region() {
  static const Region region = region_from_shape(Rect{{100, 100}, 200, 200, 0});
  return region;
}

FitRequest request(FitShape geometry, CircleBuild build = CircleBuild::best, std::uint32_t g = 0,
                   const Region* region = &big_region()) {
  return FitRequest{geometry, build, 3.0, g, region};
}

// Reports a refusal as a test failure and returns an empty fit, since gtest's fatal macros cannot
// be used in a function that returns a value.
ShapeFit fitted(const FitRequest& r, const std::vector<Point>& points) {
  auto result = fit_shape(r, points);
  if (!result.ok()) {
    ADD_FAILURE() << result.error().text();
    return {};
  }
  return std::move(result).value();
}

std::string refusal(const FitRequest& r, const std::vector<Point>& points) {
  auto result = fit_shape(r, points);
  if (!result.ok()) return result.error().text();
  return "<fitted>";
}

// The count is of the points still kept, not of those passed in: the six-point case below expects
// a 2 here.
std::string too_few(int n, const char* name, int needed) {
  return std::to_string(n) + " edge point(s) in the region, and a " + name + " fit needs " +
         std::to_string(needed) +
         ". Raise `edges.detail` to keep weaker transitions, lower `edges.smoothness`, or draw "
         "the region over more of the feature.";
}

TEST(FitShape, RefusesWithTheFirstApplicableMessage) {
  // Six points whose first circle (about the origin, radius sqrt 250) keeps only the two on it.
  const double s = std::sqrt(250.0);
  // The mean squared distance is (100 + 250 + 400) / 3 = 250, so the first radius is 15.81. The
  // points at 10 lie 5.81 px off and those at 20 lie 4.19 px off, both beyond the limit of 3, and
  // only the two at sqrt 250 stay.
  const std::vector<Point> two_near = {{10, 0}, {-10, 0}, {s, 0}, {-s, 0}, {0, 20}, {0, -20}};
  // A gentle curve, radius 80, inside a 40 x 30 px box.
  const Region small = region_from_shape(Rect{{100, 25}, 40, 30, 0});
  // The diagonal is taken from the pixel box the region really yields, so the expected text
  // follows its rounding instead of assuming exactly 50.
  const std::optional<PixelRect> box = region_pixel_rect(small);
  const double diagonal = std::hypot(double(box->x1 - box->x0), double(box->y1 - box->y0));
  std::vector<Point> gentle;
  for (double x = 82; x <= 118; x += 0.5) {
    gentle.push_back({x, 90 - std::sqrt(80.0 * 80.0 - (x - 100) * (x - 100))});
  }
  char flat[200];
  std::snprintf(flat, sizeof flat, "the fitted radius is 80.0 px across a region only %.1f px",
                diagonal);
  struct Case {
    const char* what;
    FitRequest request;
    std::vector<Point> points;
    std::string starts;
  };
  // The collinear row has four points, so the count check cannot be what refuses it. The flat
  // curve covers only about 26 degrees, well under half a turn as well, so that row also shows
  // that flatness is reported before coverage.
  const std::vector<Case> cases = {
      {"no point, line", request(FitShape::line), {}, too_few(0, "Line", 2)},
      {"one point, line", request(FitShape::line), {{1, 1}}, too_few(1, "Line", 2)},
      {"two points, circle", request(FitShape::circle), {{1, 1}, {5, 2}}, too_few(2, "Circle", 3)},
      {"two points, arc", request(FitShape::arc), {{1, 1}, {5, 2}}, too_few(2, "Arc", 3)},
      {"collinear",
       request(FitShape::circle),
       {{0, 0}, {1, 1}, {2, 2}, {3, 3}},
       "the edge points are collinear, so no circle through them is determined."},
      {"a pass keeps two", request(FitShape::circle), two_near, too_few(2, "Circle", 3)},
      {"flat", request(FitShape::circle, CircleBuild::best, 0, &small), gentle, flat},
      {"a third of a turn", request(FitShape::circle), rim({100, 100}, 40, 0, 120),
       "the edge points cover 33% of the circle fitted through them, under the half a turn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(refusal(c.request, c.points).substr(0, c.starts.size()), c.starts);
  }
  // The same third of a turn is a fine arc.
  const ShapeFit arc = fitted(request(FitShape::arc), rim({100, 100}, 40, 0, 120));
  EXPECT_NEAR(*arc.sweep, 120.0, 1e-9);
  EXPECT_NEAR(*arc.angle, 60.0, 1e-9);
}

TEST(FitShape, PassesLeaveASpeckOutOfTheCircle) {
  std::vector<Point> points = rim({60, 50}, 20, 0, 359, 4);
  const std::size_t on_rim = points.size();
  points.push_back({60 + 30, 50});  // 10 px outside the rim
  const ShapeFit fit = fitted(request(FitShape::circle), points);
  // The speck lies 10 px off against a limit of 3, so the count returns to the 90 rim points.
  EXPECT_EQ(fit.point_count, on_rim);
  EXPECT_NEAR(fit.center.x, 60, 1e-9);
  EXPECT_NEAR(fit.center.y, 50, 1e-9);
  // No smoothing still corrects by the fit's own spread: (0.5 + 1/12) / (2 x 20).
  EXPECT_NEAR(*fit.radius, 20 + (0.5 + 1.0 / 12) / 40, 1e-9);
  // The error is 0 although the reported radius is about 20.015, so distances are measured from
  // the fitted radius before the correction is added.
  EXPECT_NEAR(fit.fit_error, 0, 1e-9);
  EXPECT_DOUBLE_EQ(fit.coverage, 1.0);
  EXPECT_FALSE(fit.angle || fit.sweep || fit.from || fit.to || fit.length);
}

TEST(FitShape, SmoothingCorrectionAndBuildsShareTheCentre) {
  const std::vector<Point> ring = rim({50, 50}, 30, 0, 359);
  // Smoothness 50 is a radius of 3 (w = 7): v = 8 + 0.5 + 1/12, so 30 reads as 30.143.
  EXPECT_NEAR(*fitted(request(FitShape::circle, CircleBuild::best, 3), ring).radius, 30.143, 5e-4);

  // A nick 1.5 px deep, shallower than fit_distance_max.
  std::vector<Point> nicked = ring;
  // Indexing by bearing works because the ring holds one point per degree starting at 0. The 21
  // moved points are 1.5 px in, within the limit of 3, so no pass drops them.
  for (int b = 80; b <= 100; ++b)
    nicked[static_cast<std::size_t>(b)] = rim({50, 50}, 28.5, b, b)[0];
  const ShapeFit best = fitted(request(FitShape::circle, CircleBuild::best, 3), nicked);
  const ShapeFit inner = fitted(request(FitShape::circle, CircleBuild::inner, 3), nicked);
  const ShapeFit outer = fitted(request(FitShape::circle, CircleBuild::outer, 3), nicked);
  EXPECT_EQ(best.center, inner.center);
  EXPECT_EQ(best.center, outer.center);
  // Nearest and farthest are recomputed over all the points about the reported centre, which is
  // valid only because none was dropped.
  double nearest = 1e9, farthest = 0;
  for (const Point& p : nicked) {
    const double d = std::hypot(p.x - best.center.x, p.y - best.center.y);
    nearest = std::min(nearest, d);
    farthest = std::max(farthest, d);
  }
  const double v = 8.5 + 1.0 / 12;
  // Each build corrects its own radius, so the divisor is twice the nearest or farthest distance,
  // not twice the best radius.
  EXPECT_DOUBLE_EQ(*inner.radius, nearest + v / (2 * nearest));
  EXPECT_DOUBLE_EQ(*outer.radius, farthest + v / (2 * farthest));
  EXPECT_LT(*inner.radius, *best.radius);
  EXPECT_GT(*outer.radius, *best.radius);
  // The form error is the spread of the raw distances, without the radius correction.
  EXPECT_DOUBLE_EQ(best.form_error, farthest - nearest);
}

TEST(FitShape, ArcIsTheTurnLessItsWidestGap) {
  struct Case {
    int first, last;  // bearings, possibly past 360
    double start, end, sweep, angle;
  };
  // For 300 to 420 the empty stretch runs from 60 to 300, a gap of 240, which leaves a sweep of
  // 120 with its middle at 0. The last case has its middle at 180, which is reported as -180.
  for (const Case& c : {Case{300, 420, 300, 60, 120, 0}, Case{10, 100, 10, 100, 90, 55},
                        Case{0, 270, 0, 270, 270, 135}, Case{170, 190, 170, 190, 20, -180}}) {
    SCOPED_TRACE(c.first);
    const ShapeFit arc = fitted(request(FitShape::arc), rim({100, 100}, 40, c.first, c.last));
    EXPECT_NEAR(*arc.sweep, c.sweep, 1e-9);
    EXPECT_NEAR(*arc.angle, c.angle, 1e-9);
    const double a0 = c.start * std::numbers::pi / 180, a1 = c.end * std::numbers::pi / 180;
    // `from` is the end where the arc starts counter-clockwise and `to` is where it stops, even
    // when the arc passes through 0.
    EXPECT_NEAR(arc.from->x, 100 + 40 * std::cos(a0), 1e-9);
    EXPECT_NEAR(arc.from->y, 100 - 40 * std::sin(a0), 1e-9);
    EXPECT_NEAR(arc.to->x, 100 + 40 * std::cos(a1), 1e-9);
    EXPECT_NEAR(arc.to->y, 100 - 40 * std::sin(a1), 1e-9);
  }
}

TEST(FitShape, LinesRunBetweenTheirEnds) {
  std::vector<Point> vertical, horizontal, noisy;
  for (int i = 0; i <= 50; ++i) {
    vertical.push_back({10, 5.0 + i});
    horizontal.push_back({20.0 + i, 7});
    // The points alternate half a pixel either side of y = 7, so each is about 0.5 from the line
    // and the full spread is 1.0. These are the fit and form errors expected below.
    noisy.push_back({20.0 + i, 7 + (i % 2 == 0 ? 0.5 : -0.5)});
  }
  noisy.push_back({40, 20});  // far off the line
  const ShapeFit v = fitted(request(FitShape::line), vertical);
  // The direction of a vertical line may come out either way, so the angle is compared without its
  // sign and the ends by their smaller and larger y.
  EXPECT_NEAR(std::fabs(*v.angle), 90, 1e-9);
  EXPECT_NEAR(std::min(v.from->y, v.to->y), 5, 1e-9);
  EXPECT_NEAR(std::max(v.from->y, v.to->y), 55, 1e-9);
  EXPECT_NEAR(*v.length, 50, 1e-9);
  EXPECT_NEAR(v.center.x, 10, 1e-9);
  EXPECT_NEAR(v.center.y, 30, 1e-9);

  const ShapeFit h = fitted(request(FitShape::line), horizontal);
  EXPECT_NEAR(*h.angle, 0, 1e-12);
  EXPECT_NEAR(h.from->x, 20, 1e-9);
  EXPECT_NEAR(h.to->x, 70, 1e-9);
  EXPECT_DOUBLE_EQ(h.coverage, 1.0);

  const ShapeFit n = fitted(request(FitShape::line), noisy);
  // The point at (40, 20) is 13 px off the line and is dropped, leaving the 51 alternating ones.
  EXPECT_EQ(n.point_count, 51u);
  EXPECT_NEAR(n.fit_error, 0.5, 1e-3);
  EXPECT_NEAR(n.form_error, 1.0, 1e-2);
  EXPECT_FALSE(n.radius || n.sweep);
}

}  // namespace
}  // namespace velmor::nodes::fit_geometry
