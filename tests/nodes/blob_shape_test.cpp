/*
 * Checks the blob measurements on small label pictures whose right answers can be worked out by
 * hand. A picture is drawn from rows of text, filled as a rectangle, or filled at random; its
 * labels go through the pixel pass, and the resulting accumulator feeds the outline, the shape
 * features and the centreline. The random test instead recomputes the pixel pass naively and
 * compares the two. Shape tests bundle accumulator, outline, units and settings into one callable,
 * so a feature is asked for by its enum value. Coordinates count pixel corners, so the pixel at
 * column 1 spans x from 1 to 2 and has its centre at 1.5.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "nodes/blob/blob_centreline.hpp"
#include "nodes/blob/blob_outline.hpp"
#include "nodes/blob/blob_pass.hpp"
#include "nodes/blob/blob_shape.hpp"

namespace velmor::nodes::blob_analysis {
namespace {

// The length of one diagonal step of the outline walk, where a sideways or upright step counts 1;
// also the diagonal of a single pixel.
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kPi = 3.141592653589793;

// Labels drawn in text: '.' is background, '#' label 1, a digit its own label.
struct Drawn {
  // Row by row, so pixel (x, y) lies at y * width + x, and the size must stay width * height.
  std::vector<std::uint32_t> labels;
  // The count is the highest label in use, not the number of different labels.
  std::uint32_t width = 0, height = 0, count = 0;

  LabelPicture picture() const { return LabelPicture{labels, width, height}; }
  // The accumulators come in label order, so label n is at index n - 1.
  std::vector<BlobAccumulator> blobs() const { return accumulate_blobs(picture(), count); }
};

// Needs at least one row, and rows of equal length, because the width is taken from the first row
// alone.
Drawn draw(const std::vector<std::string>& rows) {
  Drawn d;
  d.width = static_cast<std::uint32_t>(rows.front().size());
  d.height = static_cast<std::uint32_t>(rows.size());
  for (const std::string& row : rows) {
    for (char c : row) {
      // Only '.', '#' and digits make sense here: '2' gives label 2, while another character would
      // turn into an arbitrary large label.
      const std::uint32_t label = c == '.' ? 0 : c == '#' ? 1 : static_cast<std::uint32_t>(c - '0');
      d.labels.push_back(label);
      // Taking the maximum makes "1122" count 2, which sizes the accumulators that blobs() asks
      // for.
      d.count = std::max(d.count, label);
    }
  }
  return d;
}

// A filled w x h rectangle at (x, y) in a picture of the given size.
Drawn rectangle(std::uint32_t pw, std::uint32_t ph, std::uint32_t x, std::uint32_t y,
                std::uint32_t w, std::uint32_t h) {
  Drawn d;
  d.width = pw;
  d.height = ph;
  // The count is 1 even when w or h is 0. Tests use such a blank picture as a canvas and set the
  // pixels of label 1 themselves.
  d.count = 1;
  d.labels.assign(static_cast<std::size_t>(pw) * ph, 0);
  for (std::uint32_t j = y; j < y + h; ++j) {
    // Nothing clips the rectangle, so x + w must not exceed pw and y + h must not exceed ph.
    for (std::uint32_t i = x; i < x + w; ++i) d.labels[j * pw + i] = 1;
  }
  return d;
}

// The label must lie between 1 and the count of the drawing, since label - 1 indexes the
// accumulators directly.
BlobOutline outline_of(const Drawn& d, std::uint32_t label = 1) {
  return trace_blob_outline(d.picture(), d.blobs()[label - 1]);
}

double number(const Value& v) {
  const auto* s = std::get_if<Scalar>(&v.variant());
  EXPECT_NE(s, nullptr) << value_display(v);
  // EXPECT_NE records the failure but carries on, so a value that is no scalar comes back as NaN.
  // NaN compares unequal to everything, and the caller's own check then fails as well instead of
  // reading through null.
  return s ? s->value : std::nan("");
}

// The pixel pass taken pixel by pixel as the contact rules say, beside the one the node runs.
TEST(BlobPass, AccumulatesAsPixelByPixel) {
  // The fixed seed gives the same pictures on each run, so a failing round can be repeated.
  std::mt19937 random(5);
  for (int round = 0; round < 20; ++round) {
    Drawn d;
    d.width = 17;
    d.height = 13;
    d.count = 3;
    for (std::uint32_t i = 0; i < d.width * d.height; ++i) {
      // About a third of the pixels are background and the rest are spread over labels 1 to 3. The
      // pixels of a label are scattered, which gives many short runs and many ties on the box
      // edges.
      d.labels.push_back(random() % 3 == 0 ? 0 : 1 + random() % 3);
    }
    std::vector<std::uint8_t> grey;
    for (std::uint32_t i = 0; i < d.width * d.height; ++i) {
      grey.push_back(static_cast<std::uint8_t>(random()));
    }
    const std::vector<BlobAccumulator> ours =
        accumulate_blobs(d.picture(), d.count, GreyLevels{grey, {}});
    for (std::uint32_t label = 1; label <= 3; ++label) {
      BlobAccumulator b = BlobAccumulator::start(label, d.width, d.height);
      for (std::uint32_t y = 0; y < d.height; ++y) {
        for (std::uint32_t x = 0; x < d.width; ++x) {
          if (d.labels[y * d.width + x] != label) continue;
          // A run begins where the left neighbour has another label. Testing x == 0 first keeps
          // the last pixel of the row above from passing as that neighbour.
          if (x == 0 || d.labels[y * d.width + x - 1] != label) ++b.number_of_runs;
          // The scan goes down row by row, so the first pixel met already lies on the blob's top
          // row. That is why min_y is set here and not touched again below.
          if (b.area == 0) {
            b.top_left_x = b.top_right_x = b.bottom_left_x = b.bottom_right_x = x;
            b.left_top_y = b.left_bottom_y = b.right_top_y = b.right_bottom_y = y;
            b.first_pixel_x = b.min_x = b.max_x = x;
            b.min_y = b.max_y = y;
          } else {
            // Both ends take v beyond the box's edge and widen to v on it.
            const auto edge = [](std::uint32_t& lo, std::uint32_t& hi, std::uint32_t v,
                                 std::int64_t beyond) {
              // A pixel past the current edge starts that edge afresh. With min_x 5, a pixel at
              // (3, 4) is 2 beyond, so both left ends become 4; a later pixel at (3, 6) is level
              // with the edge and moves only the lower end to 6.
              if (beyond > 0) lo = hi = v;
              if (beyond == 0) lo = std::min(lo, v), hi = std::max(hi, v);
            };
            // The coordinates are unsigned, so 3 - 5 would wrap to a huge positive number and look
            // like a pixel beyond the edge. Widening to signed 64 bits first gives -2.
            const auto signed_diff = [](std::uint32_t a, std::uint32_t b) {
              return static_cast<std::int64_t>(a) - static_cast<std::int64_t>(b);
            };
            // The four edge updates must run before the box is widened below. Afterwards no pixel
            // could lie beyond the box, and the old ends would be kept for a new edge.
            edge(b.top_left_x, b.top_right_x, x, signed_diff(b.min_y, y));
            edge(b.bottom_left_x, b.bottom_right_x, x, signed_diff(y, b.max_y));
            edge(b.left_top_y, b.left_bottom_y, y, signed_diff(b.min_x, x));
            edge(b.right_top_y, b.right_bottom_y, y, signed_diff(x, b.max_x));
            b.min_x = std::min(b.min_x, x);
            b.max_x = std::max(b.max_x, x);
            b.max_y = std::max(b.max_y, y);
          }
          ++b.area;
          // Moments are taken at pixel centres, hence the half added to both coordinates.
          const double cx = x + 0.5, cy = y + 0.5, g = grey[y * d.width + x];
          b.sum_x += cx;
          b.sum_y += cy;
          b.sum_xx += cx * cx;
          b.sum_yy += cy * cy;
          b.sum_xy += cx * cy;
          b.sum_g += g;
          b.sum_gg += g * g;
          b.sum_xg += cx * g;
          b.sum_yg += cy * g;
          b.min_g = std::min(b.min_g, g);
          b.max_g = std::max(b.max_g, g);
        }
      }
      const BlobAccumulator& o = ours[label - 1];
      // Integers must match exactly. Both lists name the fields in the same order, so a failure
      // shows by its position which field differs. The casts to 32 bits lose nothing, as a picture
      // has 17 * 13 = 221 pixels.
      const std::vector<std::uint32_t> expected = {b.top_left_x,
                                                   b.top_right_x,
                                                   b.bottom_left_x,
                                                   b.bottom_right_x,
                                                   b.left_top_y,
                                                   b.left_bottom_y,
                                                   b.right_top_y,
                                                   b.right_bottom_y,
                                                   b.min_x,
                                                   b.max_x,
                                                   b.min_y,
                                                   b.max_y,
                                                   b.first_pixel_x,
                                                   static_cast<std::uint32_t>(b.area),
                                                   static_cast<std::uint32_t>(b.number_of_runs)};
      const std::vector<std::uint32_t> got = {o.top_left_x,
                                              o.top_right_x,
                                              o.bottom_left_x,
                                              o.bottom_right_x,
                                              o.left_top_y,
                                              o.left_bottom_y,
                                              o.right_top_y,
                                              o.right_bottom_y,
                                              o.min_x,
                                              o.max_x,
                                              o.min_y,
                                              o.max_y,
                                              o.first_pixel_x,
                                              static_cast<std::uint32_t>(o.area),
                                              static_cast<std::uint32_t>(o.number_of_runs)};
      EXPECT_EQ(got, expected) << "round " << round << " label " << label;
      for (auto [mine, theirs] : {std::pair{o.sum_x, b.sum_x},
                                  {o.sum_y, b.sum_y},
                                  {o.sum_xx, b.sum_xx},
                                  {o.sum_yy, b.sum_yy},
                                  {o.sum_xy, b.sum_xy},
                                  {o.sum_g, b.sum_g},
                                  {o.sum_gg, b.sum_gg},
                                  {o.sum_xg, b.sum_xg},
                                  {o.sum_yg, b.sum_yg},
                                  {o.min_g, b.min_g},
                                  {o.max_g, b.max_g}}) {
        // The tolerance grows with the size of the sum, and the added 1 leaves some room when the
        // expected value is 0.
        EXPECT_NEAR(mine, theirs, 1e-9 * (std::abs(theirs) + 1)) << "round " << round;
      }
    }
  }
}

// The perimeter is the length of a walk between pixel centres, while the hull goes round the outer
// pixel corners. The 3x2 block therefore has perimeter 2 + 1 + 2 + 1 = 6 but a hull of 3 by 2. A
// single pixel has no step to walk and counts 4. The line of five is walked out and back, 4 + 4 =
// 8, and the washer's hole adds nothing to its 16.
TEST(BlobOutline, WalksTheOuterEdge) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    double perimeter;
    // Compared as an ordered list, so the starting corner and the direction round the blob count
    // too, and corners lying along a straight side must be left out.
    std::vector<Point> hull;
  };
  const std::vector<Case> cases = {
      {"one pixel", {"...", ".#.", "..."}, 4, {{1, 1}, {2, 1}, {2, 2}, {1, 2}}},
      {"3x2", {".....", ".###.", ".###.", "....."}, 6, {{1, 1}, {4, 1}, {4, 3}, {1, 3}}},
      {"line of five", {"#####"}, 8, {{0, 0}, {5, 0}, {5, 1}, {0, 1}}},
      // The walk cuts the inner corner on its way down; the hull bridges it from (1, 0) to
      // (3, 2).
      {"L", {"#..", "#..", "###"}, 6 + kSqrt2, {{0, 0}, {1, 0}, {3, 2}, {3, 3}, {0, 3}}},
      {"washer",
       {"#####", "#...#", "#...#", "#...#", "#####"},
       16,
       {{0, 0}, {5, 0}, {5, 5}, {0, 5}}},
  };
  for (const Case& c : cases) {
    const BlobOutline outline = outline_of(draw(c.rows));
    EXPECT_DOUBLE_EQ(outline.perimeter, c.perimeter) << c.name;
    EXPECT_EQ(outline.hull, c.hull) << c.name;
  }
}

TEST(BlobOutline, StaysOnItsOwnLabelAndAtThePictureEdge) {
  // Blob 1 touches blob 2 along a whole side and at the picture's edge.
  const Drawn d = draw({"1122", "1122", "1122"});
  // Two columns by three rows give 2 * (2 + 3) - 4 = 6, so neither the neighbouring label nor the
  // picture's border may change the walk.
  const BlobOutline one = outline_of(d, 1);
  EXPECT_DOUBLE_EQ(one.perimeter, 6);
  EXPECT_EQ(one.hull, (std::vector<Point>{{0, 0}, {2, 0}, {2, 3}, {0, 3}}));
  // A diagonal of three pixels walks there and back.
  const BlobOutline diagonal = outline_of(draw({"#..", ".#.", "..#"}));
  EXPECT_DOUBLE_EQ(diagonal.perimeter, 4 * kSqrt2);
  // A long diagonal, whose box is mostly empty, is walked on the label picture itself.
  Drawn long_diagonal = rectangle(402, 402, 0, 0, 0, 0);
  // Pixels (1, 1) to (400, 400) are 399 diagonal steps apart, walked there and back. The hull has
  // six corners: two at the sides of each end pixel and one at each tip.
  for (std::uint32_t i = 1; i <= 400; ++i) long_diagonal.labels[i * 402 + i] = 1;
  const BlobOutline walked = outline_of(long_diagonal);
  EXPECT_NEAR(walked.perimeter, 2 * 399 * kSqrt2, 1e-9);
  EXPECT_EQ(walked.hull.size(), 6u);
  for (std::uint32_t w : {1u, 2u, 5u, 9u}) {
    for (std::uint32_t h : {2u, 3u, 7u}) {
      // The walk over centres is 2 * (w - 1) + 2 * (h - 1) long. Heights start at 2 because a
      // single pixel, for which this formula gives 0, counts 4 instead.
      EXPECT_DOUBLE_EQ(outline_of(rectangle(w + 4, h + 4, 2, 2, w, h)).perimeter, 2.0 * (w + h) - 4)
          << w << "x" << h;
    }
  }
}

// Everything a feature needs, kept together so that a test can change the units or settings after
// measuring and ask again.
struct Measured {
  Drawn drawn;
  BlobAccumulator blob;
  BlobOutline outline;
  BlobUnits units;
  Features features;

  Value operator()(Feature f) const {
    return shape_feature_value(f, blob, &outline, units, features);
  }
};

// Eight Feret angles divide the half turn into steps of 22.5 degrees, which is where the expected
// 22.5 and 45 in the tests below come from.
Measured measure(Drawn d, std::uint64_t feret_angles = 8) {
  Measured m;
  m.blob = d.blobs()[0];
  m.outline = trace_blob_outline(d.picture(), m.blob);
  m.features.feret_angles = feret_angles;
  // The move must come last, because the accumulator and the outline are both worked out from d.
  m.drawn = std::move(d);
  return m;
}

// A null text demands that the absence carries no detail at all, which is stricter than ignoring
// the detail.
void expect_absent(const Value& v, AbsentReason reason, const char* text) {
  const auto* a = std::get_if<Absence>(&v.variant());
  // A failed ASSERT leaves this helper but not the calling test, so later checks in the test still
  // run.
  ASSERT_NE(a, nullptr) << value_display(v);
  EXPECT_EQ(a->reason, reason);
  if (text == nullptr) {
    EXPECT_FALSE(a->detail.has_value());
  } else {
    EXPECT_EQ(a->detail.value_or(""), text);
  }
}

TEST(BlobShape, OnePixel) {
  const Measured m = measure(draw({"...", ".#.", "..."}));
  using F = Feature;
  expect_absent(m(F::principal_axis_angle), AbsentReason::none, nullptr);
  expect_absent(m(F::major_axis_length), AbsentReason::not_applicable, kOnePixelNoShape);
  expect_absent(m(F::roughness), AbsentReason::not_applicable, kOnePixelNoShape);
  EXPECT_DOUBLE_EQ(number(m(F::convex_area)), 1);
  EXPECT_DOUBLE_EQ(number(m(F::convex_perimeter)), 4);
  EXPECT_DOUBLE_EQ(number(m(F::solidity)), 1);
  EXPECT_DOUBLE_EQ(number(m(F::feret_min)), 1);
  // The pixel is 1 wide at both 0 and 90 degrees, and the tie goes to the smaller angle.
  EXPECT_DOUBLE_EQ(number(m(F::feret_min_angle)), 0);
  EXPECT_DOUBLE_EQ(number(m(F::feret_max)), kSqrt2);
  EXPECT_DOUBLE_EQ(number(m(F::feret_max_angle)), 45);
  // Compactness is the squared perimeter over 4 pi times the area, here 4 * 4 / (4 * pi * 1).
  EXPECT_DOUBLE_EQ(number(m(F::compactness)), 16 / (4 * kPi));
}

TEST(BlobShape, SquareHasNoAxisButAnEllipse) {
  const Measured m = measure(draw({".....", ".###.", ".###.", ".###.", "....."}));
  using F = Feature;
  // The spread of a square is the same along x and y, so no direction stands out. The features
  // that need a direction are absent, while the ellipse still exists, with equal axes.
  expect_absent(m(F::principal_axis_angle), AbsentReason::none, nullptr);
  expect_absent(m(F::principal_axis), AbsentReason::none, nullptr);
  expect_absent(m(F::axis_extent), AbsentReason::none, nullptr);
  EXPECT_DOUBLE_EQ(number(m(F::major_axis_length)), number(m(F::minor_axis_length)));
  EXPECT_EQ(m(F::equivalent_ellipse).kind(), ValueKind::Region);
  EXPECT_DOUBLE_EQ(number(m(F::length)), 3);
  EXPECT_DOUBLE_EQ(number(m(F::breadth)), 3);
}

TEST(BlobShape, UprightRectangle) {
  const Measured m = measure(rectangle(30, 15, 3, 4, 20, 5));
  using F = Feature;
  struct Expect {
    Feature feature;
    double value;
  };
  // The rectangle spans x 3 to 23 and y 4 to 9. The perimeter is 2 * 25 - 4 = 46 over centres,
  // against 50 for the hull. The largest Feret width among the eight angles is at 22.5 degrees, 20
  // * cos + 5 * sin = about 20.39, more than the 20 at angle 0, although the true diagonal lies
  // near 14 degrees.
  const std::vector<Expect> expected = {
      {F::principal_axis_angle, 0},
      {F::secondary_axis_angle, 90},
      {F::axis_extent, 20},
      {F::axis_extent_across, 5},
      {F::min_area_box_width, 20},
      {F::min_area_box_height, 5},
      {F::min_area_box_angle, 0},
      {F::min_area_box_area, 100},
      {F::feret_min, 5},
      {F::feret_min_angle, 90},
      {F::feret_max_angle, 22.5},
      {F::convex_area, 100},
      {F::convex_perimeter, 50},
      {F::solidity, 1},
      {F::perimeter, 46},
      {F::min_perimeter_box_width, 20},
      {F::feret_at_angle, 20},
      {F::feret_perpendicular_to_min, 20},
  };
  for (const Expect& e : expected) {
    EXPECT_NEAR(number(m(e.feature)), e.value, 1e-9) << feature_name(e.feature);
  }
  // The major axis of a rectangle is 2/sqrt(3) of its length.
  EXPECT_NEAR(number(m(F::major_axis_length)), 2 / std::sqrt(3.0) * 20, 1e-9);
  const Value axis = m(F::principal_axis);
  const auto& fields = std::get<Record>(axis.variant()).fields;
  ASSERT_EQ(fields.size(), 2u);
  const Point start = std::get<PointValue>(fields[0].value.variant()).point;
  EXPECT_NEAR(start.y, 4 + 2.5, 1e-9);
  // The centre is at x = 13, so the axis has to start on its left side, in keeping with an angle
  // of 0 rather than 180.
  EXPECT_LT(start.x, 13);
  const Value box = m(F::min_area_box);
  const auto& rect = std::get<Rect>(value_get<Region>(box.variant()).shapes.at(0).second);
  EXPECT_NEAR(rect.center.x, 13, 1e-9);
  EXPECT_NEAR(rect.center.y, 6.5, 1e-9);
}

TEST(BlobShape, OneFeretAngleMeasuresAcrossX) {
  // With one angle the width is taken along x alone, so smallest, largest and mean are all the 20
  // of the long side.
  const Measured m = measure(rectangle(30, 15, 3, 4, 20, 5), 1);
  for (Feature f : {Feature::feret_min, Feature::feret_max, Feature::feret_mean}) {
    EXPECT_DOUBLE_EQ(number(m(f)), 20) << feature_name(f);
  }
}

TEST(BlobShape, ClassMapRotationTurnsAngles) {
  Measured m = measure(rectangle(30, 15, 3, 4, 20, 5));
  const double r = 30 * kPi / 180;
  Transform t;
  // With y pointing down, this matrix sends (1, 0) to (cos, -sin), which is 30 degrees
  // counter-clockwise as seen on the screen.
  t.m = {{{std::cos(r), std::sin(r), 0}, {-std::sin(r), std::cos(r), 0}, {0, 0, 1}}};
  m.units.transform = t;
  ASSERT_NEAR(m.units.rotation(), 30, 1e-9);
  // The outline and moments stay as measured; just the reported angles gain 30 degrees: 0 to 30,
  // 90 to 120, and 22.5 to 52.5.
  EXPECT_NEAR(number(m(Feature::principal_axis_angle)), 30, 1e-9);
  EXPECT_NEAR(number(m(Feature::feret_min_angle)), 120, 1e-9);
  EXPECT_NEAR(number(m(Feature::feret_max_angle)), 52.5, 1e-9);
}

TEST(BlobCentreline, WhichPixelsThinningRemoves) {
  // Grids with their margin; the pixel tested is at (2, 2).
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    // Whether the pixel may go in the first and in the second of the two alternating passes.
    bool first, second;
  };
  // A line's end and middle must stay in both passes, or lines would shrink or break apart. The
  // east edge goes in one pass only, so that the two sides of a thin shape are not stripped
  // together.
  const std::vector<Case> cases = {
      {"2x2 top-left", {".....", ".....", "..##.", "..##.", "....."}, true, true},
      {"2x2 bottom-right", {".....", ".##..", ".##..", ".....", "....."}, true, true},
      {"line end", {".....", ".....", "..###", ".....", "....."}, false, false},
      {"line middle", {".....", ".....", ".###.", ".....", "....."}, false, false},
      {"square centre", {".....", ".###.", ".###.", ".###.", "....."}, false, false},
      {"square's east edge", {".....", ".##..", ".##..", ".##..", "....."}, true, false},
  };
  for (const Case& c : cases) {
    const Drawn d = draw(c.rows);
    std::vector<std::uint8_t> mask;
    for (std::uint32_t label : d.labels) mask.push_back(label != 0 ? 1 : 0);
    // 5 is the row width and 12 is 2 * 5 + 2, the index of pixel (2, 2).
    EXPECT_EQ(thinning_deletable(mask, 5, 12, true), c.first) << c.name;
    EXPECT_EQ(thinning_deletable(mask, 5, 12, false), c.second) << c.name;
  }
}

TEST(BlobCentreline, ThinBlobs) {
  struct None {
    const char* name;
    std::vector<std::string> rows;
  };
  for (const None& c : std::vector<None>{{"one pixel", {"...", ".#.", "..."}},
                                         {"2x2", {"....", ".##.", ".##.", "...."}}}) {
    const Drawn d = draw(c.rows);
    EXPECT_FALSE(trace_centreline(d.picture(), d.blobs()[0]).has_value()) << c.name;
  }
  for (std::uint32_t length : {3u, 4u, 10u}) {
    const Drawn d = rectangle(length + 6, 5, 2, 3, length, 1);
    const std::optional<Centreline> line = trace_centreline(d.picture(), d.blobs()[0]);
    ASSERT_TRUE(line.has_value()) << length;
    // The line starts on the blob's left edge at x = 2 and ends at the centre of the last pixel.
    // For length 3 that is x = 4.5, hence 2.5 long.
    EXPECT_DOUBLE_EQ(line->length, length - 0.5) << length;
    EXPECT_EQ(line->points.front(), (Point{2, 3.5})) << length;
    EXPECT_EQ(line->points.back(), (Point{2 + length - 0.5, 3.5})) << length;
    if (length == 3) {
      EXPECT_EQ(line->points.size(), 2u);
    }
  }
}

TEST(BlobCentreline, FollowsTheLongerArmsAndItsOwnLabel) {
  // A Y: two arms of 12 diagonal steps meeting at (12, 12), and a stem of 4 pixels below.
  Drawn y = rectangle(25, 17, 0, 0, 0, 0);
  for (std::uint32_t i = 0; i <= 12; ++i) {
    y.labels[i * 25 + i] = 1;
    y.labels[i * 25 + 24 - i] = 1;
  }
  for (std::uint32_t j = 13; j < 17; ++j) y.labels[j * 25 + 12] = 1;
  const std::optional<Centreline> line = trace_centreline(y.picture(), y.blobs()[0]);
  ASSERT_TRUE(line.has_value());
  // The arms meet at the centre of pixel (12, 12), y = 12.5, and the stem's first centre is at
  // 13.5, so a point at 12.6 or below would mean the line had entered the stem.
  for (const Point& p : line->points) EXPECT_LT(p.y, 12.6) << p.x << "," << p.y;
  EXPECT_LT(line->points.front().y, 2);
  EXPECT_LT(line->points.back().y, 2);
  // Both arms together measure about 24 * 1.414 = 33.9, while one arm and the stem reach about 21,
  // so 28 tells the two paths apart.
  EXPECT_GT(line->length, 28);

  const Drawn two = draw({"1111111", "2222222"});
  const auto blobs = two.blobs();
  for (std::uint32_t label : {1u, 2u}) {
    const std::optional<Centreline> own = trace_centreline(two.picture(), blobs[label - 1]);
    ASSERT_TRUE(own.has_value());
    // Row 0 has its centre at y = 0.5 and row 1 at 1.5, so a line pulled towards the touching blob
    // would show at once.
    for (const Point& p : own->points) EXPECT_DOUBLE_EQ(p.y, label - 0.5);
  }
}

TEST(BlobCentreline, LongCrackKeepsPointsAboutThreeApart) {
  const Drawn d = rectangle(130, 9, 2, 2, 120, 3);
  const std::optional<Centreline> line = trace_centreline(d.picture(), d.blobs()[0]);
  ASSERT_TRUE(line.has_value());
  EXPECT_NEAR(line->length, 120, 2);
  // The loop stops before the final point, so the last gap, which takes whatever length is left
  // over, is not held to the limits.
  for (std::size_t i = 1; i + 1 < line->points.size(); ++i) {
    const double gap = std::hypot(line->points[i].x - line->points[i - 1].x,
                                  line->points[i].y - line->points[i - 1].y);
    EXPECT_GE(gap, 2.5);
    EXPECT_LE(gap, 4);
  }
}

}  // namespace
}  // namespace velmor::nodes::blob_analysis
