// Pictures the shape tests draw: grey levels by area share (sub-sampled), discs, rings and bars,
// with seeded noise; and edge points placed on a circle or a line by hand.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "geometry/region_geometry.hpp"
#include "imaging/edge_extract.hpp"
#include "nodes/edge_params.hpp"
#include "nodes/shape/shape_search.hpp"
#include "value/picture.hpp"

namespace velmor::nodes::shape_test {

constexpr double kRadiansPerDegree = 0.017453292519943295;

// A Mono8 picture whose grey level at each pixel is the mean of `level` over a grid of
// samples x samples points inside the pixel, plus seeded normal noise of `noise` levels.
inline Image draw(std::uint32_t w, std::uint32_t h,
                  const std::function<double(double, double)>& level, int samples = 8,
                  double noise = 0.0, unsigned seed = 1) {
  std::mt19937 random(seed);
  std::normal_distribution<double> grain(0.0, noise);
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      double sum = 0;
      for (int j = 0; j < samples; ++j) {
        for (int i = 0; i < samples; ++i) {
          sum += level(x + (i + 0.5) / samples, y + (j + 0.5) / samples);
        }
      }
      double v = sum / (samples * samples) + (noise > 0 ? grain(random) : 0.0);
      v = std::round(std::fmin(255.0, std::fmax(0.0, v)));
      px[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(v);
    }
  }
  Image image;
  image.frame = Frame::create(w, h, FrameFormat::Mono8, std::move(px)).value();
  return image;
}

struct Disc {
  double x = 0;
  double y = 0;
  double r = 0;
  double delta = 0;  // added to the ground inside the disc
};

// Discs added to a ground level, each pixel taking its share of a disc's area (sub-sampled on
// the rim); a ring is a disc with a smaller one of the opposite delta.
inline Image discs(std::uint32_t w, std::uint32_t h, double ground, std::vector<Disc> list,
                   double noise = 0.0, unsigned seed = 1) {
  constexpr int kSamples = 16;
  std::mt19937 random(seed);
  std::normal_distribution<double> grain(0.0, noise);
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      double v = ground;
      for (const Disc& d : list) {
        const double centre = std::hypot(x + 0.5 - d.x, y + 0.5 - d.y);
        if (centre >= d.r + 0.75) continue;
        if (centre <= d.r - 0.75) {
          v += d.delta;
          continue;
        }
        int inside = 0;
        for (int j = 0; j < kSamples; ++j) {
          for (int i = 0; i < kSamples; ++i) {
            const double sx = x + (i + 0.5) / kSamples - d.x, sy = y + (j + 0.5) / kSamples - d.y;
            inside += sx * sx + sy * sy < d.r * d.r ? 1 : 0;
          }
        }
        v += d.delta * inside / (kSamples * kSamples);
      }
      if (noise > 0) v += grain(random);
      v = std::round(std::fmin(255.0, std::fmax(0.0, v)));
      px[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(v);
    }
  }
  Image image;
  image.frame = Frame::create(w, h, FrameFormat::Mono8, std::move(px)).value();
  return image;
}

// Edge points on a circle at the given picture angles (degrees), each directed outward, or
// inward when `outward` is false.
inline std::vector<imaging::EdgePoint> circle_points(double cx, double cy, double r,
                                                     const std::vector<double>& angles,
                                                     bool outward = true) {
  std::vector<imaging::EdgePoint> out;
  for (double a : angles) {
    const double t = a * kRadiansPerDegree;
    out.push_back({cx + r * std::cos(t), cy - r * std::sin(t), outward ? a : a + 180, 10.0});
  }
  return out;
}

// Angles from `from` to `to` degrees in `step` steps.
inline std::vector<double> angles(double from, double to, double step) {
  std::vector<double> out;
  for (double a = from; a < to; a += step) out.push_back(a);
  return out;
}

// A 400 x 300 picture of dark holes of radius 14 in a bright plate, with grain.
inline Image holes_picture() {
  std::vector<Disc> list;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 5; ++col) {
      list.push_back({40.0 + 80 * col + 0.3 * row, 50.0 + 100 * row + 0.17 * col, 14, -120});
    }
  }
  return discs(400, 300, 190, list, 3.0, 7);
}

inline std::vector<imaging::EdgePoint> edge_points(const Image& picture) {
  Region all = region_from_shape(Rect{{200, 150}, 400, 300, 0});
  return imaging::extract_edge_points(picture.frame, all, imaging::EdgeParams{},
                                      imaging::EdgeReference{})
      .value();
}

// The search settings the holes picture is searched with: fifteen dark holes of radius 14.
inline ShapeSearchSettings holes_settings() {
  ShapeSearchSettings s;
  s.radius = 14;
  s.scale_tolerance = 0.15;
  s.band = 3.0;
  s.fit_error_max = 2.0;
  s.coverage_min = 0.9;
  s.separation = 10.0;
  s.count = 15;
  s.blur_variance = 8.583333333333334;
  s.polarity = imaging::Polarity::dark_to_light;
  return s;
}

}  // namespace velmor::nodes::shape_test
