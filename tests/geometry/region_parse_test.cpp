// Reading a region setting: the forms of shapes, points and sizes, and every refusal.
#include <gtest/gtest.h>

#include <string>

#include "geometry/region_parse.hpp"
#include "toml/parse.hpp"

namespace velmor {
namespace {

// The value of `region` in a small settings document.
toml::Value setting(const std::string& text) {
  auto root = toml::parse_value(text);
  EXPECT_TRUE(root.ok()) << root.error().root();
  const toml::Value* region = root->as_table().find("region");
  // A document without `region` gives a plain string, which is not a table and so cannot pass for
  // a valid region. The value is returned as a copy, since `region` points into `root`, which ends
  // with this function.
  return region ? *region : toml::Value::string("missing");
}

Region parsed(const std::string& text) {
  auto r = region_parse(setting(text));
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text());
  // After a failure the test carries on with an empty region, so callers check the number of
  // shapes before they look at one.
  return r.ok() ? r.value() : Region{};
}

std::string refusal(const std::string& text) {
  auto r = region_parse(setting(text));
  // The word `accepted` stands in for an error, so a setting that parses when it should not shows
  // up as a plain mismatch of texts.
  return r.ok() ? "accepted" : r.error().text();
}

TEST(RegionParse, ShapesAsWritten) {
  // Without a `mode` the rectangle is read from its centre and size, and a missing angle is 0.
  Region rect = parsed("region = { kind = 'rect', center = [10, 10], size = [4, 2] }");
  ASSERT_EQ(rect.shapes.size(), 1u);
  EXPECT_EQ(rect.shapes[0].first, ShapeOp::Add);
  EXPECT_EQ(std::get<Rect>(rect.shapes[0].second), (Rect{{10, 10}, 4, 2, 0}));
  EXPECT_FALSE(rect.relative_to || rect.replicate);
  EXPECT_TRUE(transform_is_identity(rect.pose));

  // The corners are given the wrong way round on purpose. The centre is their midpoint, (8 + 2) /
  // 2 = 5 and (6 + 2) / 2 = 4, and the sizes are the absolute differences, 6 and 4.
  EXPECT_EQ(std::get<Rect>(parsed("region = { kind = 'rect', mode = 'top_left_bottom_right', "
                                  "top_left = [8, 6], bottom_right = [2, 2] }")
                               .shapes[0]
                               .second),
            (Rect{{5, 4}, 6, 4, 0}));
  // Points and sizes can be tables or arrays. In the table form the unknown key `z` is passed
  // over, and the centre is the corner plus half the size: (0 + 5, 0 + 10).
  const Rect by_table = std::get<Rect>(
      parsed("region = { kind = 'rect', mode = 'top_left_size', top_left = { x = 0, y = 0, z = 9 "
             "}, size = { width = 10, height = 20 } }")
          .shapes[0]
          .second);
  const Rect by_array = std::get<Rect>(
      parsed("region = { kind = 'rect', mode = 'top_left_size', top_left = [0, 0], size = [10, "
             "20] }")
          .shapes[0]
          .second);
  EXPECT_EQ(by_table, (Rect{{5, 10}, 10, 20, 0}));
  EXPECT_EQ(by_table, by_array);

  // The thickness is spread evenly about the radius: the outer radius is 3 + 5 = 8, and the inner
  // one would be 3 - 5 = -2, so it stops at 0. With no sweep given the ring is a full 360 degrees.
  EXPECT_EQ(std::get<RingSector>(
                parsed("region = { kind = 'arc', center = [0, 0], radius = 3, thickness = 10 }")
                    .shapes[0]
                    .second),
            (RingSector{{0, 0}, 8, 8, 0, 0, 0, 360}));
  // `size` is the full width and height, so the outer radii are half of it, 10 and 5. Without
  // `inner_size` there is no hole.
  EXPECT_EQ(std::get<RingSector>(
                parsed("region = { kind = 'ring_sector', center = [0, 0], size = [20, 10] }")
                    .shapes[0]
                    .second),
            (RingSector{{0, 0}, 10, 5, 0, 0, 0, 360}));

  // The `center` beside the list does not count as an inline shape, because no `kind` goes with
  // it. Inside a list entry an unknown key such as `colour` is ignored, and `op` may also be
  // written as a table with one empty entry.
  Region listed = parsed(
      "[region]\ncenter = [1, 1]\nrelative_to = 'locate.fixture'\n[[region.shape]]\nkind = "
      "'polygon'\npoints = [[0, 0], [4, 0], [0, 4]]\ncolour = 'red'\n[[region.shape]]\nkind = "
      "'rect'\nop = { subtract = {} }\ncenter = [1, 1]\nsize = [1, 1]\n");
  ASSERT_EQ(listed.shapes.size(), 2u);
  EXPECT_EQ(listed.shapes[1].first, ShapeOp::Subtract);
  EXPECT_EQ(listed.relative_to, "locate.fixture");

  // An empty list leaves the inline shape in use; a lone subtract is accepted.
  EXPECT_EQ(parsed("region = { shape = [], kind = 'rect', center = [0, 0], size = [1, 1] }")
                .shapes.size(),
            1u);
  EXPECT_EQ(parsed("region = { kind = 'rect', op = 'subtract', center = [0, 0], size = [1, 1] }")
                .shapes[0]
                .first,
            ShapeOp::Subtract);
}

TEST(RegionParse, Refusals) {
  struct Case {
    std::string text;
    std::string want;
  };
  const std::string no_kind =
      "a shape must name its `kind` (rect | ring_sector | polygon | arc | freehand)";
  // Many entries hold more than one mistake, so they also fix the order of the checks. Wrong types
  // come before missing fields: `radius = 'big'` is reported although `center` is absent. Unknown
  // inline keys come next, and `alpha` is named ahead of `centre` and `zeta`. The clash of
  // `relative_to` with `replicate` is reported before the empty shape is read. In a list the
  // misspelt `centre` is not refused as a key, so it surfaces as a missing `center`, with the
  // entry's index counted from 0.
  const Case cases[] = {
      {"region = {}", no_kind},
      {"region = { relative_to = 'a.fixture' }", no_kind},
      {"region = { kind = 'freehand', points = [[0, 0], [1, 1]] }",
       "a freehand needs at least 3 points, got 2"},
      {"region = { kind = 'freehand' }", "polygon needs `points`"},
      {"region = { kind = 'Rect' }",
       "unknown shape kind 'Rect' (rect | ring_sector | polygon | arc | freehand)"},
      {"region = { kind = 'rect', mode = 'corners' }",
       "unknown rect mode 'corners' (center_size_angle | top_left_size | top_left_bottom_right)"},
      {"region = { kind = 'rect', center = [0, 0] }", "rect needs `size`"},
      {"region = { kind = 'arc', center = [0, 0], radius = 0, thickness = 1 }",
       "arc radius must be positive"},
      {"region = { kind = 'arc', center = [0, 0], radius = 2 }", "arc needs `thickness`"},
      {"region = { kind = 'ring_sector', size = [1, 1] }", "ring_sector needs `center`"},
      {"[region]\n[[region.shape]]\nkind = 'rect'\ncenter = [0, 0]\nsize = [1, 1]\n[[region."
       "shape]]\nkind = 'rect'\ncentre = [0, 0]\n",
       "in region shape[1]: rect needs `center`"},
      {"region = { kind = 'rect', centre = [0, 0], size = [1, 1], zeta = 1, alpha = 2 }",
       "`alpha` is not part of a region. A region is one inline shape, or a list of "
       "`[[\u2026region.shape]]` entries each with an `op` of `add` or `subtract`.\nKnown keys: "
       "op, "
       "kind, mode, center, size, top_left, bottom_right, angle, points, inner_size, radius, "
       "thickness, start_angle, sweep, shape, relative_to, replicate."},
      {"region = { kind = 'rect', shape = [{ kind = 'rect' }] }",
       "a region has either an inline shape or a [[shape]] list, not both"},
      {"region = { relative_to = 'a.fixture', replicate = 'b.list[].fixture', shape = [{}] }",
       "this region has both `relative_to = \"a.fixture\"` and `replicate = "
       "\"b.list[].fixture\"`. `replicate` already hangs one region on each fixture in its list, "
       "so keep that one, and name the list of the fixtures you want it on."},
      {"region = { kind = 'rect', center = { x = 1 } }", "parsing region: missing field `y`"},
      {"region = { kind = 'rect', center = [1] }",
       "parsing region: invalid length 1, expected struct XY with 2 elements"},
      {"region = { kind = 'rect', size = 'big' }",
       "parsing region: invalid type: string \"big\", expected struct Size"},
      {"region = { kind = 'rect', op = 'Add' }",
       "parsing region: unknown variant `Add`, expected `add` or `subtract`"},
      {"region = { kind = 'arc', radius = 'big' }",
       "parsing region: invalid type: string \"big\", expected f64"},
      {"region = 'rect'",
       "parsing region: invalid type: string \"rect\", expected struct RegionSpec"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace velmor
