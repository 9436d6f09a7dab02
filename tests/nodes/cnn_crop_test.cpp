// Cutting a region into the grid a network sees: boxes, samples, bands, shrunk cells and every
// refusal, on synthetic pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/parallel_rows.hpp"
#include "geometry/region_geometry.hpp"
#include "nodes/cnn/cnn_crop.hpp"

namespace velmor::nodes {
namespace {

Frame mono(std::uint32_t w, std::uint32_t h, std::uint8_t fill = 0) {
  return Frame::create(w, h, FrameFormat::Mono8, std::vector<std::uint8_t>(w * h, fill)).value();
}

// A Mono8 picture whose pixel (x, y) is (x + 10 * y) mod 256.
Frame ramp(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      bytes.push_back(static_cast<std::uint8_t>((x + 10 * y) % 256));
  return Frame::create(w, h, FrameFormat::Mono8, std::move(bytes)).value();
}

Region rect(double cx, double cy, double w, double h, double angle = 0) {
  return region_from_shape(Rect{{cx, cy}, w, h, angle});
}

// The rectangle from (x0, y0) to (x1, y1).
Rect span(double x0, double y0, double x1, double y1) {
  return Rect{{(x0 + x1) / 2, (y0 + y1) / 2}, x1 - x0, y1 - y0, 0};
}

std::string refusal(const Result<NetworkCrop>& r) {
  return r.ok() ? std::string("(cropped)") : r.error().message();
}

TEST(CnnCrop, FrameBoxes) {
  EXPECT_FALSE(region_frame_box(rect(50, 50, 10.4, 0.4)));
  const auto turned = region_frame_box(rect(50, 50, 100, 40, 90));
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->width, 40U);
  EXPECT_EQ(turned->height, 100U);
  const auto diagonal = region_frame_box(rect(50, 50, 100, 40, 45));
  ASSERT_TRUE(diagonal);
  EXPECT_EQ(diagonal->width, 99U);
  EXPECT_EQ(diagonal->height, 99U);
  RingSector sector{{50, 50}, 20, 10, 5, 5, 0, 10};
  const auto ring = region_frame_box(region_from_shape(sector));
  ASSERT_TRUE(ring);
  EXPECT_EQ(ring->width, 40U);
  EXPECT_EQ(ring->height, 20U);
  EXPECT_DOUBLE_EQ(ring->min_x, 30);
  Region only_taken;
  only_taken.shapes = {{ShapeOp::Subtract, span(0, 0, 10, 10)}};
  EXPECT_FALSE(region_frame_box(only_taken));
  EXPECT_FALSE(region_frame_box(region_from_shape(Polygon{})));
}

TEST(CnnCrop, RefusesInOrder) {
  const Frame picture = mono(640, 480, 9);
  Region emptied = rect(50, 50, 20, 20);
  emptied.shapes.push_back({ShapeOp::Subtract, span(30, 30, 70, 70)});
  // Row 0 lies above the picture; its samples left of x = 652 are taken away.
  Region above;
  above.shapes = {{ShapeOp::Add, span(600, -1, 660, 9)},
                  {ShapeOp::Subtract, span(599, -1.5, 652, 0)}};
  struct Row {
    const char* name;
    Region region;
    std::uint64_t shrink;
    const char* message;
  };
  const std::vector<Row> rows = {
      {"no height", rect(50, 50, 10.4, 0.4), 1,
       "the region holds no pixels: it has no width or no height"},
      {"no height shrunk", rect(50, 50, 10.4, 0.4), 2,
       "the region holds no pixels: it has no width or no height"},
      {"smaller than a cell", rect(50, 50, 3, 10), 4,
       "the region is smaller than one cell of a picture shrunk by 4"},
      {"shapes take everything", emptied, 1,
       "the region holds no pixels: its shapes take away everything they add"},
      {"off the picture", above, 1,
       "the region reaches off the picture: the network's cell (52, 0) lands at (652.5, -0.5) "
       "and the picture is 640x480"},
      {"wider than a crop", rect(10000, 50, 20000, 10), 1,
       "the region is 20000x10 px, and this build crops at most 16384 px a side"},
      {"wider than a crop at full resolution", rect(10000, 50, 20000, 10), 2,
       "the region is 20000x10 px, and this build crops at most 16384 px a side"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(refusal(cnn_crop_to_tensor(picture, row.region, std::nullopt, 1, row.shrink)),
              row.message)
        << row.name;
  }
  // A pose that is not a number sends every sample off the picture, and none is read.
  Region lost = rect(50, 50, 10, 10);
  lost.pose.m[0][2] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(refusal(cnn_crop_to_tensor(picture, lost, std::nullopt, 1, 1)),
            "the region holds no pixels: its shapes take away everything they add");
  // A perspective pose whose w is 0 at the first column's samples sends them to infinity: off
  // the picture, outside the region, holding 0.
  Region vanishing = region_from_shape(span(-1, 0, 3, 2));
  vanishing.pose.m[2] = {1, 0, 0.5};
  Result<NetworkCrop> far = cnn_crop_to_tensor(mono(640, 480, 9), vanishing, std::nullopt, 1, 1);
  ASSERT_TRUE(far.ok()) << far.error().text();
  EXPECT_FALSE(far->inside[0]);
  EXPECT_EQ(far->values[0], 0);
  EXPECT_TRUE(std::isinf(far->centres[0].x));
  EXPECT_TRUE(far->inside[1]);
  Region nan_frame = rect(50, 50, 10, 10);
  nan_frame.pose.m[2][2] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(cnn_crop_to_tensor(picture, nan_frame, std::nullopt, 1, 1).ok());
}

TEST(CnnCrop, SamplesCellsAndBands) {
  const Frame picture = ramp(64, 48);
  // 10 by 7 at shrink 4: 2 by 1 cells from an 8 by 4 grid.
  Result<NetworkCrop> shrunk =
      cnn_crop_to_tensor(picture, region_from_shape(span(0, 0, 10, 7)), std::nullopt, 1, 4);
  ASSERT_TRUE(shrunk.ok()) << shrunk.error().text();
  EXPECT_EQ(shrunk->cols, 2U);
  EXPECT_EQ(shrunk->rows, 1U);
  // Cell (0, 0) averages x 0..3, y 0..3: the mean of x + 10 y is 1.5 + 15 = 16.5, half up 17.
  EXPECT_EQ(shrunk->values, (std::vector<std::uint8_t>{17, 21}));
  EXPECT_DOUBLE_EQ(shrunk->centres[1].x, 6);
  EXPECT_DOUBLE_EQ(shrunk->centres[1].y, 2);

  // A fixed grid larger than the region: samples beyond it hold 0 and are outside.
  Result<NetworkCrop> fixed = cnn_crop_to_tensor(picture, region_from_shape(span(10, 10, 12, 12)),
                                                 std::make_pair(3, 4), 3, 1);
  ASSERT_TRUE(fixed.ok());
  EXPECT_EQ(fixed->values.size(), 36U);
  EXPECT_EQ(fixed->inside, (std::vector<bool>{true, true, false, false, true, true, false, false,
                                              false, false, false, false}));
  EXPECT_EQ(fixed->values[0], 110);
  EXPECT_EQ(fixed->values[12], 110);  // the same grey in every band
  EXPECT_EQ(fixed->values[2], 0);

  // A box past the picture's edge is fine when the part off the picture is outside the region.
  Region edge;
  edge.shapes = {{ShapeOp::Add, span(60, 0, 70, 4)}, {ShapeOp::Subtract, span(64, -1, 71, 5)}};
  EXPECT_TRUE(cnn_crop_to_tensor(picture, edge, std::nullopt, 1, 1).ok());

  // A sector's samples outside it hold 0.
  Result<NetworkCrop> sector = cnn_crop_to_tensor(
      mono(64, 48, 200), region_from_shape(RingSector{{30, 24}, 10, 10, 0, 0, 0, 90}), std::nullopt,
      1, 1);
  ASSERT_TRUE(sector.ok());
  EXPECT_EQ(sector->values.front(), 0);
  EXPECT_TRUE(std::find(sector->values.begin(), sector->values.end(), 200) != sector->values.end());
}

TEST(CnnCrop, GreyColourAndHalfUpMeans) {
  const Frame red = Frame::create(2, 1, FrameFormat::Rgb8, {255, 0, 0, 0, 0, 255}).value();
  Result<NetworkCrop> grey =
      cnn_crop_to_tensor(red, region_from_shape(span(0, 0, 2, 1)), std::nullopt, 1, 1);
  ASSERT_TRUE(grey.ok());
  EXPECT_EQ(grey->values, (std::vector<std::uint8_t>{76, 29}));
  Result<NetworkCrop> colour =
      cnn_crop_to_tensor(red, region_from_shape(span(0, 0, 2, 1)), std::nullopt, 3, 1);
  ASSERT_TRUE(colour.ok());
  EXPECT_EQ(colour->values, (std::vector<std::uint8_t>{255, 0, 0, 0, 0, 255}));
  const Frame two_hundred = mono(1, 1, 200);
  Result<NetworkCrop> three =
      cnn_crop_to_tensor(two_hundred, region_from_shape(span(0, 0, 1, 1)), std::nullopt, 3, 1);
  ASSERT_TRUE(three.ok());
  EXPECT_EQ(three->values, (std::vector<std::uint8_t>{200, 200, 200}));

  // Samples 10, 11 over 12, 13: a full block holds (46 + 2) / 4 = 12; with the lower row taken
  // away the block of 10, 11 holds 11.
  const Frame four = Frame::create(2, 2, FrameFormat::Mono8, {10, 11, 12, 13}).value();
  Result<NetworkCrop> full =
      cnn_crop_to_tensor(four, region_from_shape(span(0, 0, 2, 2)), std::nullopt, 1, 2);
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->values, (std::vector<std::uint8_t>{12}));
  Region top = region_from_shape(span(0, 0, 2, 2));
  top.shapes.push_back({ShapeOp::Subtract, span(-1, 1.2, 3, 3)});
  Result<NetworkCrop> half = cnn_crop_to_tensor(four, top, std::nullopt, 1, 2);
  ASSERT_TRUE(half.ok());
  EXPECT_EQ(half->values, (std::vector<std::uint8_t>{11}));
}

TEST(CnnCrop, FollowsARotatedPose) {
  // A pose turning the frame by 90 degrees about the origin, then moving it to (20, 0): frame
  // point (x, y) lands at (20 - y, x).
  Region turned = region_from_shape(span(0, 0, 4, 2));
  turned.pose.m = {{{0, -1, 20}, {1, 0, 0}, {0, 0, 1}}};
  Result<NetworkCrop> crop = cnn_crop_to_tensor(ramp(64, 48), turned, std::nullopt, 1, 1);
  ASSERT_TRUE(crop.ok()) << crop.error().text();
  EXPECT_EQ(crop->cols, 4U);
  EXPECT_EQ(crop->rows, 2U);
  // Cell (0, 0) samples frame (0.5, 0.5), picture (19.5, 0.5): pixel (19, 0).
  EXPECT_EQ(crop->values[0], 19);
  // Cell (1, 3) samples frame (3.5, 1.5), picture (18.5, 3.5): pixel (18, 3) = 48.
  EXPECT_EQ(crop->values[7], 48);
}

TEST(CnnCrop, InsideIsWhatTheRegionContains) {
  Region region;
  region.shapes = {{ShapeOp::Add, Rect{{30, 20}, 21, 13, 33}},
                   {ShapeOp::Subtract, Rect{{31, 21}, 5, 4, -71}},
                   {ShapeOp::Add, RingSector{{26, 18}, 3, 2, 1, 1, 10, 200}}};
  region.pose.m = {{{0.9, -0.4, 7}, {0.4, 0.9, -3}, {0, 0, 1}}};
  Result<NetworkCrop> crop = crop_region_pixels(ramp(64, 48), region, std::nullopt, 1);
  ASSERT_TRUE(crop.ok()) << crop.error().text();
  for (std::size_t i = 0; i < crop->inside.size(); ++i) {
    EXPECT_EQ(crop->inside[i], region_contains(region, crop->centres[i].x, crop->centres[i].y))
        << i;
  }
}

// A crop of rectangles square to the picture, cut over the pixel threads: every cell as the
// region's own containment test and the picture give it, whatever the number of threads.
TEST(CnnCropThreads, SquareRectanglesCutAlikeOnAnyThreadCount) {
  // An RGB picture whose pixel (x, y) is (x, y, x + y) mod 256, and a 300 x 200 box with a hole.
  const std::uint32_t w = 400;
  const std::uint32_t h = 300;
  std::vector<std::uint8_t> rgb;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      rgb.insert(rgb.end(), {std::uint8_t(x), std::uint8_t(y), std::uint8_t(x + y)});
    }
  }
  const Frame picture = Frame::create(w, h, FrameFormat::Rgb8, rgb).value();
  Region region = region_from_shape(Rect{{200, 150}, 300, 200, 0});
  region.shapes.push_back({ShapeOp::Subtract, Rect{{120.5, 110}, 41, 30, 0}});

  // The shrink-4 cells worked out from region_contains, sample by sample.
  const std::uint64_t cols = 75;
  const std::uint64_t rows = 50;
  std::vector<std::uint8_t> expected(cols * rows * 3);
  std::vector<bool> inside;
  for (std::uint64_t i = 0; i < rows; ++i) {
    for (std::uint64_t j = 0; j < cols; ++j) {
      std::uint64_t sums[3] = {};
      std::uint64_t n = 0;
      for (std::uint64_t y = i * 4; y < i * 4 + 4; ++y) {
        for (std::uint64_t x = j * 4; x < j * 4 + 4; ++x) {
          const double px = 50 + (static_cast<double>(x) + 0.5);
          const double py = 50 + (static_cast<double>(y) + 0.5);
          if (!region_contains(region, px, py)) continue;
          ++n;
          const std::size_t at =
              (static_cast<std::size_t>(py) * w + static_cast<std::size_t>(px)) * 3;
          for (int k = 0; k < 3; ++k) sums[k] += rgb[at + k];
        }
      }
      inside.push_back(n > 0);
      for (int k = 0; k < 3; ++k) {
        expected[k * cols * rows + i * cols + j] =
            n > 0 ? static_cast<std::uint8_t>((sums[k] + n / 2) / n) : 0;
      }
    }
  }
  for (const std::uint32_t threads : {1u, 3u, 8u}) {
    const ThreadCountOverride held(threads);
    Result<NetworkCrop> crop = cnn_crop_to_tensor(picture, region, std::nullopt, 3, 4);
    ASSERT_TRUE(crop.ok()) << crop.error().text();
    EXPECT_EQ(crop->cols, cols);
    EXPECT_EQ(crop->rows, rows);
    EXPECT_EQ(crop->values, expected) << threads << " threads";
    EXPECT_EQ(crop->inside, inside) << threads << " threads";
  }
}

}  // namespace
}  // namespace velmor::nodes
