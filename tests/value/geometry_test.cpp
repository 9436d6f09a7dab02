/*
 * Checks plane geometry in layers: 3x3 transforms that act on points, fixtures whose pose becomes
 * such a transform through their parent chain, and regions whose added shapes give a bounding box,
 * carried through a pose. The expected values are worked out by hand. Exact comparison is used
 * where the arithmetic comes out exact, and a small tolerance where sines, cosines or an inversion
 * leave rounding. A bottom row that vanishes shows up at every level: as infinite coordinates, an
 * empty scale or an empty box.
 */
#include "value/geometry.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "value/geometry_region.hpp"

namespace velmor {
namespace {

Transform matrix(std::array<std::array<double, 3>, 3> m) {
  Transform t;
  t.m = m;
  return t;
}

// Compares entry by entry, so a failure names the row and column that drifted, for results that
// carry rounding error.
void expect_near(const Transform& a, const Transform& b, double tolerance = 1e-9) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << r << "," << c;
  }
}

// For (4, 2) the rows give 9, 5 and a divisor of 2, hence (4.5, 2.5). When the divisor vanishes,
// both coordinates become infinity, even at (0, 0), where a plain division would give NaN.
TEST(Transform, ApplyDividesByThePerspectiveRow) {
  const Transform t = matrix({{{2, 0, 1}, {0, 3, -1}, {0, 0, 2}}});
  EXPECT_EQ(transform_apply(t, {4, 2}), (Point{4.5, 2.5}));

  const double inf = std::numeric_limits<double>::infinity();
  const Transform flat = matrix({{{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}});
  for (Point p : {Point{0, 0}, Point{5, -3}, Point{1e9, 1e9}}) {
    EXPECT_EQ(transform_apply(flat, p), (Point{inf, inf}));
  }
  // Just below the threshold still counts as vanishing; just above does not.
  EXPECT_TRUE(
      std::isinf(transform_apply(matrix({{{1, 0, 0}, {0, 1, 0}, {0, 0, 9e-13}}}), {1, 1}).x));
  // Together with the check above, this pins the cut-off for the divisor between 9e-13 and 2e-12.
  EXPECT_FALSE(
      std::isinf(transform_apply(matrix({{{1, 0, 0}, {0, 1, 0}, {0, 0, 2e-12}}}), {1, 1}).x));
}

TEST(Transform, ComposeAppliesFirstThenSecond) {
  const Transform shift = matrix({{{1, 0, 10}, {0, 1, 0}, {0, 0, 1}}});
  const Transform scale = matrix({{{2, 0, 0}, {0, 2, 0}, {0, 0, 1}}});
  // Shift then scale: (1, 1) -> (11, 1) -> (22, 2).
  EXPECT_EQ(transform_apply(transform_compose(shift, scale), {1, 1}), (Point{22, 2}));
  // Swapping the arguments swaps the order: (1, 1) -> (2, 2) -> (12, 2). The shift is no longer
  // doubled, so a mix-up of the two orders can't pass.
  EXPECT_EQ(transform_apply(transform_compose(scale, shift), {1, 1}), (Point{12, 2}));
}

TEST(Transform, ComposeRenormalisesUnlessNearZeroOrOne) {
  // The corner entry m[2][2] is 2, so the whole product is halved. Both matrices move points
  // alike, since the common factor cancels in the perspective division.
  const Transform doubled = matrix({{{2, 4, 6}, {8, 10, 12}, {0, 0, 2}}});
  EXPECT_EQ(transform_compose(doubled, Transform::identity()),
            matrix({{{1, 2, 3}, {4, 5, 6}, {0, 0, 1}}}));

  // A corner this close to 1 is left as it is, which spares the other entries a needless rounding.
  const Transform nearly_one = matrix({{{2, 0, 0}, {0, 2, 0}, {0, 0, 1 + 1e-13}}});
  EXPECT_EQ(transform_compose(nearly_one, Transform::identity()), nearly_one);

  // Dividing by 1e-13 would blow the 2 up to 2e13, so a corner near zero is left alone too.
  const Transform nearly_zero = matrix({{{2, 0, 0}, {0, 2, 0}, {1, 0, 1e-13}}});
  EXPECT_EQ(transform_compose(nearly_zero, Transform::identity()), nearly_zero);
}

TEST(Transform, Inverse) {
  EXPECT_EQ(transform_inverse(Transform::identity()), Transform::identity());

  // A rotation with a shift and a slight perspective. Its determinant is 1.0136, so the plain
  // inverse would have about 0.987 in the corner; the check for exactly 1 therefore needs the
  // renormalising step.
  const Transform t = matrix({{{0.8, -0.6, 12}, {0.6, 0.8, -4}, {0.001, 0.002, 1}}});
  const auto inv = transform_inverse(t);
  ASSERT_TRUE(inv.has_value());
  expect_near(transform_compose(t, *inv), Transform::identity());
  EXPECT_EQ(inv->m[2][2], 1.0);  // renormalised

  // A row of zeros makes the determinant 0, so there is no inverse.
  EXPECT_FALSE(transform_inverse(matrix({{{1, 2, 3}, {0, 0, 0}, {0, 0, 1}}})).has_value());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN compares false with everything, so a bare "determinant below the threshold" test would let
  // it through. It has to come back empty as well.
  EXPECT_FALSE(transform_inverse(matrix({{{nan, 0, 0}, {0, 1, 0}, {0, 0, 1}}})).has_value());
}

// A determinant sums products of three entries, so it grows with the cube of their size. A fixed
// limit would accept large matrices that are singular but for rounding.
TEST(Transform, InverseThresholdGrowsWithTheEntries) {
  // Entries about 1e6: the determinant 1e5 is far above 1e-12 but below 1e18 x 1e-12 = 1e6.
  const Transform big = matrix({{{1e6, 1e6, 0}, {1e6, 1e6 + 0.1, 0}, {0, 0, 1}}});
  EXPECT_FALSE(transform_inverse(big).has_value());
  // The same shape with a determinant above 1e6 inverts.
  const Transform big_ok = matrix({{{1e6, 1e6, 0}, {1e6, 1e6 + 10, 0}, {0, 0, 1}}});
  // Here the determinant is 1e6 x 10 = 1e7, ten times the limit.
  EXPECT_TRUE(transform_inverse(big_ok).has_value());
  // Small entries are judged against 1e-12: a determinant of 1e-11 still inverts.
  EXPECT_TRUE(transform_inverse(matrix({{{1e-11, 0, 0}, {0, 1, 0}, {0, 0, 1}}})).has_value());
  EXPECT_FALSE(transform_inverse(matrix({{{1e-13, 0, 0}, {0, 1, 0}, {0, 0, 1}}})).has_value());
}

TEST(Transform, AngleAndScale) {
  // Degrees to radians. The positive sine sits in the upper right of the matrix, which is the sign
  // convention that transform_angle reads back as +30.
  const double a = 30 * 0.017453292519943295;
  const Transform rotation =
      matrix({{{std::cos(a), std::sin(a), 5}, {-std::sin(a), std::cos(a), 7}, {0, 0, 1}}});
  EXPECT_NEAR(transform_angle(rotation), 30, 1e-12);
  EXPECT_NEAR(*transform_scale_at(rotation, {3, 4}), 1, 1e-12);

  const Transform scale = matrix({{{2, 0, 0}, {0, 2, 0}, {0, 0, 1}}});
  // Without perspective the scale is the same at every point, so both positions give 2.
  for (Point p : {Point{0, 0}, Point{100, -50}}) EXPECT_DOUBLE_EQ(*transform_scale_at(scale, p), 2);

  // With a zero bottom row the point has no finite image, so there is no scale to report.
  EXPECT_FALSE(transform_scale_at(matrix({{{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}}), {1, 1}));
}

TEST(Transform, IdentityIsExact) {
  EXPECT_TRUE(transform_is_identity(Transform{}));
  // Unlike the tolerance in composing, no slack is given here: a corner off by 1e-15 is already
  // not the identity.
  EXPECT_FALSE(transform_is_identity(matrix({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1 + 1e-15}}})));
}

TEST(Fixture, TransformPlacesAndTurns) {
  const Fixture f{10, 20, 30, false, {}};
  const Transform t = fixture_transform(f);
  // At the fixture's own origin the rotation terms are multiplied by zero, so only the position
  // remains and exact comparison holds.
  EXPECT_EQ(transform_apply(t, {0, 0}), (Point{10, 20}));
  EXPECT_NEAR(transform_angle(t), 30, 1e-12);
  // Angles count counter-clockwise on the picture, whose y axis points down: a turn of 90 carries
  // the fixture's x axis to picture up.
  const Point ahead = transform_apply(fixture_transform({0, 0, 90, false, {}}), {1, 0});
  EXPECT_NEAR(ahead.x, 0, 1e-12);
  EXPECT_NEAR(ahead.y, -1, 1e-12);
}

TEST(Fixture, TransformWalksUpTheParentChain) {
  // A child at (5, 0) of a parent at (100, 50) turned by 90: the child sits 5 up from the parent.
  Fixture child{5, 0, 0, false, Fixture{100, 50, 90, false, {}}};
  // The parent's turn carries (5, 0) to (0, -5); adding (100, 50) gives (100, 45). Turning after
  // the shift would give a different point.
  const Point origin = transform_apply(fixture_transform(child), {0, 0});
  EXPECT_NEAR(origin.x, 100, 1e-9);
  EXPECT_NEAR(origin.y, 45, 1e-9);
  EXPECT_NEAR(transform_angle(fixture_transform(child)), 90, 1e-9);
}

TEST(Fixture, AmbiguityComesFromAnyAncestorAndCopiesAreDeep) {
  // Only the outermost of three levels is marked, so the answer must come from walking the whole
  // chain.
  Fixture root{1, 2, 0, true, {}};
  Fixture child{0, 0, 0, false, Fixture{0, 0, 0, false, root}};
  EXPECT_TRUE(fixture_ambiguous(child));
  EXPECT_FALSE(fixture_ambiguous(Fixture{0, 0, 0, false, Fixture{}}));

  Fixture copy = child;
  // Writes two levels down: a copy that shared its parents would change child as well. The
  // inequality below then shows that comparison also reaches the grandparent.
  copy.parent->parent->x = 99;
  EXPECT_EQ(child.parent->parent->x, 1);
  EXPECT_NE(copy, child);
}

// Shapes keep the order given; a pose left out is the identity.
Region region_of(std::vector<std::pair<ShapeOp, RegionShape>> shapes, Transform pose = {}) {
  Region r;
  r.shapes = std::move(shapes);
  r.pose = pose;
  return r;
}

TEST(Region, BoundsOfAddedShapes) {
  // The rectangle is given by its centre: 30 ± 20 and 15 ± 10 make the box 10..50 by 5..25.
  const Rect rect{{30, 15}, 40, 20, 0};
  EXPECT_EQ(shapes_bounds(region_of({{ShapeOp::Add, rect}})), (BoundingBox{10, 5, 50, 25}));
  // A turned rectangle counts with its turned corners.
  const auto turned = shapes_bounds(region_of({{ShapeOp::Add, Rect{{0, 0}, 4, 2, 90}}}));
  ASSERT_TRUE(turned);
  EXPECT_NEAR(turned->max_x, 1, 1e-12);
  EXPECT_NEAR(turned->max_y, 2, 1e-12);
  // A ring sector counts with its whole outer ellipse; subtracted shapes never widen the box.
  const RingSector ring{{0, 0}, 10, 5, 2, 2, 0, 45};
  // The ellipse gives -10..10 by -5..5 although the sector spans only 45 degrees; the polygon then
  // stretches the box to 20 and 7.
  EXPECT_EQ(shapes_bounds(region_of({{ShapeOp::Add, ring},
                                     {ShapeOp::Subtract, Rect{{100, 100}, 10, 10, 0}},
                                     {ShapeOp::Add, Polygon{{{0, 0}, {20, 1}, {3, 7}}}}})),
            (BoundingBox{-10, -5, 20, 7}));
  // With nothing added there is no box at all, rather than one of zero size.
  EXPECT_FALSE(shapes_bounds(region_of({{ShapeOp::Subtract, rect}})));
  EXPECT_FALSE(shapes_bounds(region_of({})));
}

TEST(Region, BoundsThroughThePose) {
  Transform shift;
  shift.m[0][2] = 100;
  EXPECT_EQ(shapes_bounds(region_of({{ShapeOp::Add, Rect{{0, 0}, 2, 2, 0}}}, shift)),
            (BoundingBox{99, -1, 101, 1}));
  // A pose with a vanishing bottom row sends the corners to infinity, so no box is returned.
  Transform flat;
  flat.m[2][2] = 0;
  EXPECT_FALSE(shapes_bounds(region_of({{ShapeOp::Add, Rect{{0, 0}, 2, 2, 0}}}, flat)));
}

}  // namespace
}  // namespace velmor
