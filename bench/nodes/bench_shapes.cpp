// The circle search over a whole 2448 x 2048 Mono8 picture of 12 discs of radius 40 with mild
// noise, edge extraction included, beside OpenCV's Hough circle transform (its own Canny
// included) at the same thread count (the argument; 0 for every processor this program may use);
// and the segment search in a 600 x 200 box holding two edges (budget 2 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "geometry/region_geometry.hpp"
#include "nodes/edge_params.hpp"
#include "nodes/shape/segment_search.hpp"
#include "nodes/shape/shape_finder_node.hpp"
#include "nodes/shape/shape_search.hpp"
#include "platform/processor_probe.hpp"
#include "support/fixed_processors.hpp"

namespace {

using namespace velmor;

// These sizes serve the picture generator, the search region and the OpenCV wrapper alike, so the
// byte buffer fits all three: 2448 x 2048 is 5,013,504 bytes, one to a pixel.
constexpr std::uint32_t kW = 2448, kH = 2048;
constexpr double kRadius = 40;

// The variable exists for the side effect of its initialiser, which installs the probe at
// start-up, before a benchmark body asks for the processor count.
const bool probe_installed = [] {
  platform::install_platform_processor_probe();
  return true;
}();

// Bright discs on a dark ground, each pixel of a rim at its share of the disc's area, with
// normal noise of 3 grey levels.
const std::vector<std::uint8_t>& discs_bytes() {
  // Built at the first call and kept for the whole run. The benchmarks call this before their
  // timing loops, so drawing the picture is not measured and all of them see the same bytes.
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::pair<double, double>> centres;
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 4; ++col) {
        // The small terms in row and column give the centres different fractions of a pixel. The
        // first disc is at (300, 400) and the last, row 2 and column 3, at (2114.6, 1649.3).
        // Neighbours lie at least 600 pixels apart, so no two discs overlap.
        centres.emplace_back(300.0 + 600 * col + 7.3 * row, 400.0 + 620 * row + 3.1 * col);
      }
    }
    std::vector<std::uint8_t> out(std::size_t{kW} * kH);
    // With a fixed seed and one draw per pixel in scan order, the noise is the same in each run.
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 3.0);
    for (std::uint32_t y = 0; y < kH; ++y) {
      for (std::uint32_t x = 0; x < kW; ++x) {
        double share = 0;
        for (const auto& [cx, cy] : centres) {
          // Distance from the pixel's centre, hence the 0.5. A pixel reaches at most about 0.71
          // from its centre, so one further than 41 from a disc's centre lies wholly outside it
          // and one nearer than 39 wholly inside. Only the ring between needs the sampling below.
          const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
          if (d > kRadius + 1) continue;
          if (d < kRadius - 1) {
            share = 1;
            break;
          }
          // Counts how many of 8 x 8 points spread evenly over the pixel fall inside the disc.
          // With 32 of the 64 inside, the share is 0.5 and the level before noise is 60 + 120 *
          // 0.5 = 120.
          int inside = 0;
          for (int j = 0; j < 8; ++j) {
            for (int i = 0; i < 8; ++i) {
              const double sx = x + (i + 0.5) / 8 - cx, sy = y + (j + 0.5) / 8 - cy;
              inside += sx * sx + sy * sy < kRadius * kRadius ? 1 : 0;
            }
          }
          share = inside / 64.0;
        }
        // Ground is 60 and a full disc 180. The sum is rounded and clamped before the cast,
        // because converting a double outside 0 to 255 to a byte is undefined.
        const double v = 60 + 120 * share + noise(rng);
        out[std::size_t{y} * kW + x] =
            static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
      }
    }
    return out;
  }();
  return bytes;
}

// An argument of 0 stands for the usable processor count, raised to 1 if that count is 0, so the
// result is at least one thread.
std::uint32_t threads_of(const benchmark::State& state) {
  return state.range(0) > 0 ? static_cast<std::uint32_t>(state.range(0))
                            : std::max(usable_cpu_count(), 1u);
}

// What the shape_finder node asks for the 12 discs at its defaults.
nodes::ShapeSearchSettings disc_settings() {
  nodes::ShapeSearchSettings settings;
  settings.radius = kRadius;
  settings.scale_tolerance = 0.15;
  settings.band = 3;
  settings.fit_error_max = 2;
  settings.coverage_min = 0.9;
  settings.separation = 10;
  settings.count = 12;
  settings.blur_variance = nodes::shape_finder::smoothing_variance(50);
  return settings;
}

void BM_FindCircles(benchmark::State& state) {
  // Held until the function returns, so it covers the set-up and the timed loop alike.
  const test::ScopedProcessors processors(threads_of(state));
  const Frame frame = *Frame::create(kW, kH, FrameFormat::Mono8, discs_bytes());
  // The rectangle is given by its centre, (1224, 1024), and its full size, so it covers the whole
  // picture.
  const Region region = region_from_shape(Rect{{kW / 2.0, kH / 2.0}, kW, kH, 0});
  const imaging::EdgeParams edges{imaging::Polarity::either, 50, 50};
  const nodes::ShapeSearchSettings settings = disc_settings();
  std::size_t found = 0;
  for (auto _ : state) {
    // Extraction stays inside the loop because the Hough transform it is compared with finds its
    // own edges on each call. BM_CircleSearchOnly moves this step out.
    auto points = imaging::extract_edge_points(frame, region, edges, {});
    const auto fits = nodes::find_shape_candidates(*points, settings);
    found = fits.size();
    benchmark::DoNotOptimize(fits.data());
  }
  // A time for a search that missed or invented a disc would mean nothing, so the run is reported
  // as an error. The count is that of the last iteration, and each iteration works on the same
  // input.
  if (found != 12) state.SkipWithError("not every disc was found");
}
// Runs once with one thread and once with all usable processors. Wall time is used because the
// main thread's processor time leaves out work done on other threads.
BENCHMARK(BM_FindCircles)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The search alone, over the points of the same picture.
void BM_CircleSearchOnly(benchmark::State& state) {
  const test::ScopedProcessors processors(threads_of(state));
  const Frame frame = *Frame::create(kW, kH, FrameFormat::Mono8, discs_bytes());
  const Region region = region_from_shape(Rect{{kW / 2.0, kH / 2.0}, kW, kH, 0});
  // The points are taken once, before the loop, with default edge parameters rather than those of
  // BM_FindCircles, so the two point sets need not be equal. The counter below gives the size of
  // this one.
  const auto points = *imaging::extract_edge_points(frame, region, {}, {});
  const nodes::ShapeSearchSettings settings = disc_settings();
  for (auto _ : state) {
    const auto fits = nodes::find_shape_candidates(points, settings);
    benchmark::DoNotOptimize(fits.data());
  }
  state.counters["points"] = static_cast<double>(points.size());
}
BENCHMARK(BM_CircleSearchOnly)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HoughCircles_OpenCV(benchmark::State& state) {
  // OpenCV's thread count is a setting of the whole process, so it is saved here and put back
  // after the loop, or later benchmarks would inherit it.
  const int saved = cv::getNumThreads();
  cv::setNumThreads(static_cast<int>(threads_of(state)));
  // The Mat wraps the shared bytes without copying them. Its constructor takes a non-const
  // pointer, hence the cast; the Hough transform only reads its input, and the static vector
  // outlives the Mat.
  const cv::Mat picture(kH, kW, CV_8UC1, const_cast<std::uint8_t*>(discs_bytes().data()));
  std::size_t found = 0;
  for (auto _ : state) {
    std::vector<cv::Vec3f> circles;
    // The radius limits 34 and 46 are 40 less and plus 15 percent, the tolerance in disc_settings.
    // The minimum distance of 80 between centres is two radii, far below the spacing of the discs,
    // so it cannot suppress a real one.
    cv::HoughCircles(picture, circles, cv::HOUGH_GRADIENT, 1, 80, 100, 30, 34, 46);
    found = circles.size();
    benchmark::DoNotOptimize(circles.data());
  }
  cv::setNumThreads(saved);
  // The number of circles is shown beside the time and not checked, so a reader can judge whether
  // both searches found the same discs.
  state.counters["circles"] = static_cast<double>(found);
}
BENCHMARK(BM_HoughCircles_OpenCV)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 600 x 200 box across a bright band: its two sides are the two edges.
void BM_FindSegments(benchmark::State& state) {
  constexpr std::uint32_t w = 640, h = 240;
  std::vector<std::uint8_t> bytes(std::size_t{w} * h);
  std::mt19937 rng(2);
  std::normal_distribution<double> noise(0.0, 3.0);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // The upper side falls by 0.05 pixel per column and the lower by half that. From the left to
      // the right of the picture the upper goes from y = 70 to about 102 and the lower from 170 to
      // about 186, so both stay inside the box, which spans y = 20 to 220.
      const double edge = 0.05 * x;  // both sides slant a little
      const bool bright = y + 0.5 > 70 + edge && y + 0.5 < 170 + edge * 0.5;
      bytes[std::size_t{y} * w + x] = static_cast<std::uint8_t>(
          std::clamp(std::round((bright ? 180 : 60) + noise(rng)), 0.0, 255.0));
    }
  }
  const Frame frame = *Frame::create(w, h, FrameFormat::Mono8, std::move(bytes));
  const Region box = region_from_shape(Rect{{w / 2.0, h / 2.0}, 600, 200, 0});
  // Taken once before the loop, so the benchmark times the segment search alone.
  const auto points = *imaging::extract_edge_points(frame, box, {}, {});
  nodes::shape_finder::Params params;
  params.shape.kind = nodes::shape_finder::ShapeKind::segment;
  // Two segments are asked for, one for each side of the band, and the check after the loop
  // expects exactly that number.
  params.fit.count = 2;
  std::size_t found = 0;
  for (auto _ : state) {
    const auto segments = nodes::shape_finder::find_segment_candidates(points, box, params);
    found = segments.size();
    benchmark::DoNotOptimize(segments.data());
  }
  if (found != 2) state.SkipWithError("the two edges were not found");
  state.counters["points"] = static_cast<double>(points.size());
}
BENCHMARK(BM_FindSegments)->Unit(benchmark::kMillisecond);

}  // namespace
