// Resampling a region onto its grid, compared cell for cell with the plain form that carries and
// tests every cell on its own, over a table of regions, poses and pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "geometry/region_geometry.hpp"
#include "nodes/string_reader/region_grid.hpp"

namespace velmor::nodes::string_reader {
namespace {

// Checks the region sampler against a slow, direct computation of the same grid. For each entry in
// a table of regions, poses and formats, a picture of seeded noise goes through `sample_region`;
// `plain_cells` then takes the window, origin and pose of the resulting grid and works out each
// cell alone. The two must agree in which cells are inside and, bit for bit, in their grey. The
// extremes of the plain cells also give the expected threshold and quarter.
Frame noise_frame(std::uint32_t w, std::uint32_t h, FrameFormat format, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> bytes(std::size_t{w} * h * (format == FrameFormat::Rgb8 ? 3 : 1));
  for (std::uint8_t& b : bytes) {
    // The standard fixes the output of `std::mt19937`, so a seed gives the same picture on every
    // platform.
    b = static_cast<std::uint8_t>(rng() % 256);
  }
  return Frame::create(w, h, format, std::move(bytes)).value();
}

// The plain form: each cell of the window carried through the pose, tested against the picture
// and the region, and read from the four clamped pixels round its place.
std::vector<GridCell> plain_cells(const Frame& picture, const Region& region,
                                  const RegionGrid& grid) {
  const std::span<const std::uint8_t> data = picture.pixel_source().data();
  const bool rgb = picture.pixel_source().pixel_format() == FrameFormat::Rgb8;
  const std::int64_t pw = picture.width();
  const std::int64_t ph = picture.height();
  auto grey_at = [&](std::int64_t x, std::int64_t y) -> double {
    // Clamping repeats the border pixel for neighbours that fall outside the picture.
    const auto i = static_cast<std::size_t>(std::clamp<std::int64_t>(y, 0, ph - 1) * pw +
                                            std::clamp<std::int64_t>(x, 0, pw - 1));
    if (!rgb) {
      return data[i];
    }
    const unsigned grey =
        (299U * data[3 * i] + 587U * data[3 * i + 1] + 114U * data[3 * i + 2]) / 1000U;
    return grey;
  };
  // Cells are tested in the region's own frame, before the pose is applied, so the pose is taken
  // off here; it is applied separately through `m`.
  Region unposed = region;
  unposed.pose = Transform::identity();
  const auto& m = grid.pose.m;
  std::vector<GridCell> cells(grid.window_width * grid.window_height);
  for (std::uint64_t r = 0; r < grid.window_height; ++r) {
    // Half a unit is added to reach the middle of a cell. The window is a part of the full grid,
    // hence its offset on top of the origin.
    const double y = grid.origin_y + static_cast<double>(grid.window_top + r) + 0.5;
    for (std::uint64_t c = 0; c < grid.window_width; ++c) {
      const double x = grid.origin_x + static_cast<double>(grid.window_left + c) + 0.5;
      const double w = m[2][0] * x + m[2][1] * y + m[2][2];
      // Where the divisor is nearly 0 the place stays infinite, and the bounds test below leaves
      // the cell outside.
      double px = std::numeric_limits<double>::infinity();
      double py = std::numeric_limits<double>::infinity();
      if (std::abs(w) >= 1e-12) {
        px = (m[0][0] * x + m[0][1] * y + m[0][2]) / w;
        py = (m[1][0] * x + m[1][1] * y + m[1][2]) / w;
      }
      // Written as a negated "is within" so that a NaN place counts as outside too.
      if (!(px >= 0 && px < static_cast<double>(pw) && py >= 0 && py < static_cast<double>(ph)) ||
          !region_contains(unposed, x, y)) {
        continue;
      }
      // Pixel centres lie at halves. A place of 10.2 becomes 9.7, so pixel 9 weighs 0.3 and pixel
      // 10 weighs 0.7. At 0.2 the left neighbour is -1, and `std::floor` is needed because a bare
      // cast would round it to 0.
      const auto x0 = static_cast<std::int64_t>(std::floor(px - 0.5));
      const auto y0 = static_cast<std::int64_t>(std::floor(py - 0.5));
      const double fx = px - 0.5 - static_cast<double>(x0);
      const double fy = py - 0.5 - static_cast<double>(y0);
      GridCell& cell = cells[r * grid.window_width + c];
      cell.inside = true;
      // The result is compared by its bits, so regrouping these terms, though equal on paper, can
      // make the test fail.
      cell.grey = fy * (fx * grey_at(x0 + 1, y0 + 1) + (1 - fx) * grey_at(x0, y0 + 1)) +
                  (1 - fy) * (fx * grey_at(x0 + 1, y0) + (1 - fx) * grey_at(x0, y0));
    }
  }
  return cells;
}

// `divisor` divides the whole result: a scale of 1.8 and a shift of (30, 12) with divisor 2 act as
// 0.9 and (15, 6).
Transform pose(double degrees, double scale, double tx, double ty, double divisor = 1) {
  const double a = degrees * std::numbers::pi / 180;
  Transform t;
  t.m = {{{scale * std::cos(a), -scale * std::sin(a), tx},
          {scale * std::sin(a), scale * std::cos(a), ty},
          {0, 0, divisor}}};
  return t;
}

Region with_pose(Region region, const Transform& t) {
  region.pose = t;
  return region;
}

// Ten corners at steps of 36 degrees, with radii 28 and 11 in turn, so a row of cells can enter
// and leave the region more than once.
Region star() {
  Polygon polygon;
  for (int k = 0; k < 10; ++k) {
    const double a = k * std::numbers::pi / 5;
    const double r = k % 2 == 0 ? 28 : 11;
    polygon.points.push_back({40 + r * std::cos(a), 30 + r * std::sin(a)});
  }
  return region_from_shape(polygon);
}

Region holed() {
  Region region = region_from_shape(Rect{{40, 30}, 60, 40, 0});
  // The hole is turned and has fractional sides, so its edges do not run along the cells.
  region.shapes.emplace_back(ShapeOp::Subtract, Rect{{40, 30}, 20.5, 10.25, 12});
  return region;
}

Region ring() {
  RingSector sector;
  sector.center = {40, 30};
  sector.outer_rx = 30;
  sector.outer_ry = 24;
  sector.inner_rx = 12;
  sector.inner_ry = 9;
  sector.start_angle = 20;
  sector.sweep = 250;
  return region_from_shape(sector);
}

// The default picture of 80 by 60 is exactly what the `whole` region in `cases` covers.
struct Case {
  const char* name;
  Region region;
  FrameFormat format = FrameFormat::Mono8;
  std::uint32_t picture_width = 80;
  std::uint32_t picture_height = 60;
};

std::vector<Case> cases() {
  Transform perspective = pose(8, 1, 10, 4);
  // Over the region the divisor changes only mildly, from about 0.98 at (0, 60) to 1.03 at (80,
  // 0), and stays far from 0.
  perspective.m[2][0] = 4e-4;
  perspective.m[2][1] = -3e-4;
  const Region whole = region_from_shape(Rect{{40, 30}, 80, 60, 0});
  // `plain_cells` allocates the grid's full window, so the huge region relies on a window far
  // smaller than itself.
  return {
      {"identity", whole},
      {"identity colour", whole, FrameFormat::Rgb8},
      {"fractional box", region_from_shape(Rect{{40.3, 29.6}, 51.7, 33.1, 0})},
      {"turned", with_pose(region_from_shape(Rect{{30, 15}, 60, 30, 0}), pose(30, 1, 20, 10))},
      {"turned colour",
       with_pose(region_from_shape(Rect{{30, 15}, 60, 30, 0}), pose(30, 1, 20, 10)),
       FrameFormat::Rgb8},
      {"scaled", with_pose(region_from_shape(Rect{{20, 15}, 40, 30, 0}), pose(0, 1.7, 3.25, 2.5))},
      {"scaled down, turned", with_pose(whole, pose(-65, 0.45, 30, 40))},
      {"divisor of two", with_pose(whole, pose(12, 1.8, 30, 12, 2))},
      {"perspective", with_pose(whole, perspective)},
      {"partly outside", region_from_shape(Rect{{70, 50}, 50, 40, 0})},
      {"left of and above the origin", region_from_shape(Rect{{5, 3}, 40, 30, 0})},
      {"around the origin, placed",
       with_pose(region_from_shape(Rect{{0, 0}, 50, 36, 25}), pose(-20, 1, 40, 30))},
      {"turned rectangle", region_from_shape(Rect{{41, 29}, 50, 22, 17})},
      {"star", star()},
      {"star, turned", with_pose(star(), pose(40, 1, 35, -15))},
      {"holed", holed()},
      {"ring sector", ring()},
      {"ring sector, placed", with_pose(ring(), pose(100, 0.8, 70, -5))},
      {"off the picture", region_from_shape(Rect{{500, 400}, 30, 20, 0})},
      {"huge", region_from_shape(Rect{{40, 30}, 4e9, 2e9, 3})},
      // Rows of several hundred cells, cut by the picture's top and right edges far along them.
      {"long rows, turned, partly outside",
       with_pose(region_from_shape(Rect{{280, 60}, 560, 120, 0}), pose(30, 1, 300, -10)),
       FrameFormat::Mono8, 720, 420},
  };
}

TEST(StringSampling, CellsMatchThePlainForm) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const Frame picture = noise_frame(c.picture_width, c.picture_height, c.format, 7);
    const SampleOutcome outcome = sample_region(picture, c.region, 0);
    const RegionGrid* grid = nullptr;
    if (const auto* sampled = std::get_if<SampledRegion>(&outcome)) {
      grid = &sampled->grid;
    } else if (const auto& end = std::get<RegionEnd>(outcome); end.grid) {
      // A region that ends without a sample must still hand over its grid here, so that its cells
      // can be compared.
      grid = &*end.grid;
    }
    ASSERT_NE(grid, nullptr);
    const std::vector<GridCell> plain = plain_cells(picture, c.region, *grid);
    ASSERT_EQ(grid->cells.size(), plain.size());
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    std::size_t differ = 0;
    std::size_t inside = 0;
    for (std::size_t k = 0; k < plain.size(); ++k) {
      const GridCell& got = grid->cells[k];
      const GridCell& want = plain[k];
      // The grey counts only for cells inside. Comparing bits is stricter than `==`, which takes
      // 0.0 and -0.0 as equal.
      const bool same = got.inside == want.inside &&
                        (!want.inside || std::bit_cast<std::uint64_t>(got.grey) ==
                                             std::bit_cast<std::uint64_t>(want.grey));
      // Differences are counted, so a broken case gives one failure instead of one for each cell.
      differ += same ? 0 : 1;
      if (want.inside) {
        ++inside;
        lo = std::min(lo, want.grey);
        hi = std::max(hi, want.grey);
      }
    }
    EXPECT_EQ(differ, 0U);
    if (const auto* sampled = std::get_if<SampledRegion>(&outcome)) {
      EXPECT_GT(inside, 0U);
      // The threshold is midway between the darkest and the lightest cell: extremes of 0 and 255
      // give 127.5, and a quarter of 63.75.
      EXPECT_EQ(sampled->threshold, (lo + hi) / 2);
      EXPECT_EQ(sampled->quarter, (hi - lo) / 4);
    } else {
      // Ending early is right only when no cell of the region lies on the picture.
      EXPECT_EQ(inside, 0U);
    }
  }
}

}  // namespace
}  // namespace velmor::nodes::string_reader
