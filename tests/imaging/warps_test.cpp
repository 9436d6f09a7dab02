// The two grey warps give the same pixels whether their vector kernels or the plain forms run,
// at any thread count: maps that divide and maps that do not, divisors through zero, places on
// exact halves, samples at the picture's edges, and widths that leave a partial lane group.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/parallel_rows.hpp"
#include "imaging/image_correct.hpp"
#include "imaging/polar_unwrap.hpp"
#include "imaging/row_kernels.hpp"
#include "noise_pictures.hpp"

namespace velmor::imaging {
namespace {

// A grey picture of seeded random levels.
Image noise_picture(std::uint32_t w, std::uint32_t h, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> bytes(std::size_t{w} * h);
  for (auto& v : bytes) v = static_cast<std::uint8_t>(rng() & 255);
  Image out;
  out.frame = Frame::create(w, h, FrameFormat::Mono8, std::move(bytes)).value();
  return out;
}

Transform map_of(std::array<std::array<double, 3>, 3> m) {
  Transform t;
  t.m = m;
  return t;
}

using testing::bytes_of;

std::optional<std::vector<std::uint8_t>> cut(const Image& picture, const Rect& box,
                                             const Transform& pose) {
  const BoxCut out = cut_box(picture, box, pose, Interpolation::bilinear).value();
  const auto* image = std::get_if<Image>(&out);
  if (image == nullptr) return std::nullopt;
  return bytes_of(image->frame);
}

std::optional<std::vector<std::uint8_t>> strip(const Image& picture, const RingSector& ring,
                                               const Transform& pose, StripDirection direction,
                                               std::int64_t width = 0) {
  Region region;
  region.shapes.push_back({ShapeOp::Add, ring});
  const StripPlan plan = plan_strip(region, width, direction, OuterEdge::bottom).value();
  const auto out = unwrap_strip(picture.frame, plan, pose).value();
  if (!out) return std::nullopt;
  return bytes_of(*out);
}

using Warp = std::function<std::optional<std::vector<std::uint8_t>>()>;

// Each warp with the baseline forced on one thread is the reference.
void expect_same_on_every_path(const std::vector<std::pair<std::string, Warp>>& warps) {
  for (const auto& [name, warp] : warps) {
    std::optional<std::vector<std::uint8_t>> expected;
    {
      const BaselineKernelsOverride baseline;
      const ThreadCountOverride one(1);
      expected = warp();
    }
    // Only the case named so may have no picture.
    EXPECT_EQ(expected.has_value(), name.find("off the picture") == std::string::npos) << name;
    for (const bool forced : {false, true}) {
      for (const std::uint32_t threads : {1u, 2u, 5u, 16u}) {
        const ThreadCountOverride count(threads);
        std::optional<BaselineKernelsOverride> baseline;
        if (forced) baseline.emplace();
        EXPECT_EQ(warp(), expected)
            << name << " at " << threads << " threads" << (forced ? ", baseline forced" : "");
      }
    }
  }
}

TEST(Warps, PerspectiveIsTheSameOnEitherPathAndAnyThreadCount) {
  const Image odd = noise_picture(203, 531, 3);
  const Image tiny = noise_picture(2, 3, 4);
  const Image column = noise_picture(1, 40, 5);
  const Transform slant = map_of({{{1.05, 0.02, -2}, {0.01, 1.1, -3}, {0.0002, 0.0003, 1}}});
  const Transform steep = map_of({{{0.9, -0.1, 4}, {0.05, 0.8, 1}, {-0.001, 0.0015, 1.02}}});
  // The divisor (x - 50.5) / 256 passes through zero inside the box, exactly 0 at one pixel.
  const Transform horizon = map_of({{{0.5, 0, 0}, {0, 0.5, 0}, {0.00390625, 0, -0.197265625}}});
  // Half-pixel steps put places on exact halves, where the rounding of a level ties.
  const Transform halves = map_of({{{0.5, 0, 0.25}, {0, 0.5, 0.25}, {0, 0, 1}}});
  // Steps of a tenth, which no double holds: levels whose exact blend is a half are rounded as
  // the plain form's order of operations leaves them.
  const Transform tenths = map_of({{{0.1, 0, 3}, {0, 0.1, 7.3}, {0, 0, 1}}});
  const Transform tenths_far = map_of({{{0.1, 0.03, 3}, {0.01, 0.1, 7.3}, {1e-4, 0, 1}}});
  const auto unwarp = [](const Image& picture, const Transform& t) -> Warp {
    return [&picture, t] {
      return bytes_of(unwarp_picture(picture, t, 0.1, Interpolation::bilinear).value().frame);
    };
  };
  expect_same_on_every_path({
      {"slant", unwarp(odd, slant)},
      {"steep", unwarp(odd, steep)},
      {"halves", unwarp(odd, halves)},
      {"tiny picture", unwarp(tiny, steep)},
      {"one-pixel column (plain form only)", unwarp(column, slant)},
      {"turned box over the edges",
       [&] {
         return cut(odd, Rect{{20, 500}, 77, 61, 33}, {});
       }},
      {"tenths",
       [&] {
         return cut(odd, Rect{{100, 100}, 400, 300, 0}, tenths);
       }},
      {"tenths, projective",
       [&] {
         return cut(odd, Rect{{100, 100}, 400, 300, 0}, tenths_far);
       }},
      {"box one pixel wide",
       [&] {
         return cut(odd, Rect{{100, 100}, 1, 13, 10}, {});
       }},
      {"box across the horizon",
       [&] {
         return cut(odd, Rect{{100, 20}, 200, 40, 0}, horizon);
       }},
  });
}

TEST(Warps, PolarUnwrapIsTheSameOnEitherPathAndAnyThreadCount) {
  const Image odd = noise_picture(203, 531, 6);
  const Transform tilt = map_of({{{1.01, 0.02, -0.7}, {-0.015, 0.99, 1.3}, {1e-5, -2e-5, 1}}});
  const Transform turn = map_of({{{0.8, -0.6, 120}, {0.6, 0.8, 40}, {0, 0, 1}}});
  const auto unroll = [&](RingSector ring, Transform pose, StripDirection direction) -> Warp {
    return [&odd, ring, pose, direction] { return strip(odd, ring, pose, direction); };
  };
  // One column at exactly 180 degrees through a pose of tenths: places a tenth apart along x.
  const Transform tenths = map_of({{{0.1, 0, 3}, {0, 0.1, 7.3}, {0, 0, 1}}});
  const auto tenth_column = [&](double cy) -> Warp {
    return [&odd, &tenths, cy] {
      return strip(odd, {{900, cy}, 880, 880, 5, 5, 170, 20}, tenths,
                   StripDirection::counter_clockwise, 1);
    };
  };
  expect_same_on_every_path({
      {"tenths column 1", tenth_column(1000)},
      {"tenths column 2", tenth_column(2100.7)},
      {"tenths column 3", tenth_column(3333.3)},
      {"ring, projective pose",
       unroll({{101.3, 265.7}, 95, 90.5, 40, 37, 10, 300}, tilt, StripDirection::clockwise)},
      {"ring, no pose",
       unroll({{101.5, 265.5}, 97, 97, 3, 3, 0, 360}, {}, StripDirection::counter_clockwise)},
      {"ring, shifted pose",
       unroll({{90, 250}, 80, 75, 30, 30, 200, 250},
              map_of({{{1, 0, 12.25}, {0, 1, -7.5}, {0, 0, 1}}}), StripDirection::clockwise)},
      {"ring, turned pose",
       unroll({{-20, 150}, 60, 50, 20, 25, 45, 37}, turn, StripDirection::clockwise)},
      // Reaching the right and bottom edges, where the next pixel is the edge pixel again.
      {"ring to the corner",
       unroll({{203, 531}, 20, 20, 1, 1, 90, 90}, {}, StripDirection::counter_clockwise)},
      {"ring off the picture",
       unroll({{101, 265}, 120, 120, 40, 40, 0, 360}, {}, StripDirection::clockwise)},
  });
  EXPECT_FALSE(strip(odd, {{101, 265}, 120, 120, 40, 40, 0, 360}, {}, {}).has_value());
}

}  // namespace
}  // namespace velmor::imaging
