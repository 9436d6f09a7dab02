/*
 * Checks two helpers for nodes: reading and range-checking the edge settings, and listing the
 * pixels whose centres lie in a region. Settings text passes through the TOML record reader into a
 * small host struct, so errors are seen with the node's name and the key's path, as a user would
 * get them. Ranges are left to a separate validate() call, which is why reading accepts 150 per
 * cent. Pixel lists are compared, order included, with a plain scan over every centre.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "geometry/region_geometry.hpp"
#include "node_test_support.hpp"
#include "nodes/edge_params.hpp"
#include "nodes/node_params.hpp"
#include "nodes/region_pixels.hpp"
#include "toml/parse.hpp"

namespace velmor::nodes {
namespace {

// A node's settings holding the edge settings under `edges`, as the measuring nodes read them.
struct HostParams {
  imaging::EdgeParams edges;
};

// The reader is a function-local static, built on the first call and shared by later ones. The
// node name passed here appears in the expected error texts.
Result<HostParams> read_host(std::string_view text) {
  static const auto reader = toml::RecordReader<HostParams>("Params")
                                 .optional("edges", &HostParams::edges, read_edge_params)
                                 .refuse_unknown_fields();
  return read_node_params("fit_geometry", params(text), reader);
}

// An empty string stands for success, so a settings text that is wrongly accepted shows up as a
// mismatch with the expected message.
std::string error_text(const Result<HostParams>& r) {
  return r.ok() ? std::string() : r.error().text();
}

// --- imaging::EdgeParams
// ----------------------------------------------------------------------------

TEST(EdgeParams, ReadsWithDefaults) {
  struct Case {
    const char* text;
    imaging::EdgeParams want;
  };
  // Keys left out fall back to `either`, 50 and 50. The array form fills polarity, smoothness and
  // detail by position and may stop early. A polarity can also be a table whose one key names the
  // variant, with an empty table or array as its content.
  const Case cases[] = {
      {"", {}},
      {"edges = {}", {}},
      {"edges = { polarity = \"light_to_dark\" }", {imaging::Polarity::light_to_dark, 50.0, 50.0}},
      {"edges = { smoothness = 40 }",
       {imaging::Polarity::either, 40.0, 50.0}},  // integer as decimal
      {"edges = { polarity = { either = {} } }", {imaging::Polarity::either, 50.0, 50.0}},
      {"edges = { polarity = { dark_to_light = [] }, detail = 12.5 }",
       {imaging::Polarity::dark_to_light, 50.0, 12.5}},
      {"edges = [\"dark_to_light\", 10, 20]", {imaging::Polarity::dark_to_light, 10.0, 20.0}},
      {"edges = [\"light_to_dark\"]", {imaging::Polarity::light_to_dark, 50.0, 50.0}},
      // Out of range is read; the node's own check refuses it.
      {"edges = { smoothness = 150, detail = -1 }", {imaging::Polarity::either, 150.0, -1.0}},
  };
  for (const Case& c : cases) {
    Result<HostParams> r = read_host(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << error_text(r);
    EXPECT_EQ(r->edges, c.want) << c.text;
  }
}

TEST(EdgeParams, ReadingRefusals) {
  // The whole text is compared, including the second line that gives the path to the faulty value.
  // Variant names are case-sensitive, and an array may not have more than three elements.
  const std::pair<const char*, const char*> cases[] = {
      {"edges = { smooth = 3 }",
       "parsing fit_geometry params: unknown field `smooth`, expected one of `polarity`, "
       "`smoothness`, `detail`\nin `edges`"},
      {"edges = { polarity = \"Either\" }",
       "parsing fit_geometry params: unknown variant `Either`, expected one of `dark_to_light`, "
       "`light_to_dark`, `either`\nin `edges.polarity`"},
      {"edges = { polarity = {} }",
       "parsing fit_geometry params: wanted exactly 1 element, found 0 elements\nin "
       "`edges.polarity`"},
      {"edges = { polarity = 2 }",
       "parsing fit_geometry params: invalid type: unit variant, expected string only\nin "
       "`edges.polarity`"},
      {"edges = \"soft\"",
       "parsing fit_geometry params: invalid type: string \"soft\", expected struct "
       "EdgeParams\nin `edges`"},
      {"edges = { detail = true }",
       "parsing fit_geometry params: invalid type: boolean `true`, expected f64\nin "
       "`edges.detail`"},
      {"edges = [\"either\", 1, 2, 3]",
       "parsing fit_geometry params: invalid length 4, expected fewer elements in array\nin "
       "`edges`"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(error_text(read_host(text)), want) << text;
}

TEST(EdgeParams, ValidateChecksSmoothnessFirst) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Both ends of the range are allowed. With 101 and -1 together only smoothness is reported. NaN
  // compares false with everything, so a check written as "below 0 or above 100" would let it
  // through; these cases require it to be refused.
  const std::pair<imaging::EdgeParams, const char*> cases[] = {
      {{imaging::Polarity::either, 0.0, 100.0}, ""},
      {{imaging::Polarity::either, 100.0, 0.0}, ""},
      {{imaging::Polarity::either, 150.0, 50.0},
       "smoothness is a percentage, so it lies in 0..100; got 150"},
      {{imaging::Polarity::either, 50.0, -1.0},
       "detail is a percentage, so it lies in 0..100; got -1"},
      {{imaging::Polarity::either, 101.0, -1.0},
       "smoothness is a percentage, so it lies in 0..100; got 101"},
      {{imaging::Polarity::either, 50.0, nan},
       "detail is a percentage, so it lies in 0..100; got NaN"},
      {{imaging::Polarity::either, nan, 50.0},
       "smoothness is a percentage, so it lies in 0..100; got NaN"},
  };
  for (const auto& [params, want] : cases) {
    Status s = params.validate();
    EXPECT_EQ(s.ok() ? std::string() : s.error().text(), want);
  }
}

// --- Pixel positions in a region ---------------------------------------------------------------

Region rect_region(double cx, double cy, double w, double h, double angle = 0) {
  return region_from_shape(Rect{{cx, cy}, w, h, angle});
}

// Every pixel of the picture tested one by one, for comparison.
std::vector<PixelPosition> every_centre_inside(const Region& region, std::uint32_t w,
                                               std::uint32_t h) {
  std::vector<PixelPosition> out;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // A pixel belongs to the region when its centre does. Scanning row by row also sets the
      // order that the function under test must return.
      if (region_contains(region, x + 0.5, y + 0.5)) out.push_back({x, y});
    }
  }
  return out;
}

TEST(PixelPositions, EdgeCases) {
  // A region without shapes contains nothing, not the whole picture.
  EXPECT_TRUE(pixel_positions_in_region(Region{}, 10, 10).empty());
  EXPECT_TRUE(pixel_positions_in_region(rect_region(-20, 5, 6, 6), 10, 10).empty());
  EXPECT_TRUE(pixel_positions_in_region(rect_region(5, 30, 6, 6), 10, 10).empty());
  // A rectangle exactly over pixel (2, 3).
  EXPECT_EQ(pixel_positions_in_region(rect_region(2.5, 3.5, 1, 1), 10, 10),
            (std::vector<PixelPosition>{{2, 3}}));
  // A rectangle reaching over the picture's corner keeps the pixels inside it, in row order.
  EXPECT_EQ(pixel_positions_in_region(rect_region(9.5, 0, 3, 2), 10, 10),
            (std::vector<PixelPosition>{{8, 0}, {9, 0}}));
}

TEST(PixelPositions, SameAsTestingEveryCentre) {
  std::vector<Region> regions;
  regions.push_back(rect_region(20.3, 15.7, 17.2, 9.9, 33));
  // The polygon is concave, so one pixel row can cross it in more than one stretch.
  regions.push_back(region_from_shape(Polygon{{{3, 2}, {35, 8}, {20, 28}, {18, 12}, {4, 25}}}));
  regions.push_back(region_from_shape(RingSector{{20, 15}, 14, 11, 5, 4, 30, 250}));
  Region holed = rect_region(20, 15, 30, 24);
  // The hole lies wholly inside the rectangle, so the rows through it split into a left and a
  // right part.
  holed.shapes.push_back({ShapeOp::Subtract, RingSector{{20, 15}, 6, 6, 0, 0, 0, 360}});
  regions.push_back(holed);
  Region placed = rect_region(10, 8, 12, 6, 10);
  // The pose turns by the angle with cosine 0.8 and sine 0.6, then shifts. The rectangle's centre
  // (10, 8) lands at (8 - 4.8 + 12.25, 6 + 6.4 + 3.5) = (15.45, 15.9), well inside the picture.
  placed.pose.m = {{{0.8, -0.6, 12.25}, {0.6, 0.8, 3.5}, {0, 0, 1}}};
  regions.push_back(placed);
  // Its right and lower sides, at 12.5 and 6.5, run exactly through the centres of column 12 and
  // row 6, so both methods must also agree on points lying on a border.
  regions.push_back(rect_region(0, 0, 25, 13));  // partly outside the picture
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const auto want = every_centre_inside(regions[i], 40, 30);
    // Two empty lists would agree without testing anything, so each region must cover at least one
    // pixel.
    EXPECT_FALSE(want.empty()) << i;
    EXPECT_EQ(pixel_positions_in_region(regions[i], 40, 30), want) << "region " << i;
  }
}

}  // namespace
}  // namespace velmor::nodes
