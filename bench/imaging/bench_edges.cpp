// Edge-point extraction over a whole 2448 x 2048 Mono8 scene beside OpenCV's smoothing and Canny
// on the same picture, both at the same thread count (the argument; 0 for every processor this
// program may use), and the arrangement of a dot grid's 4000 centres.
#include <benchmark/benchmark.h>

#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

#include "geometry/region_geometry.hpp"
#include "imaging/edge_extract.hpp"
#include "imaging/grid_fit.hpp"
#include "platform/processor_probe.hpp"
#include "support/fixed_processors.hpp"

namespace {

using namespace velmor;

constexpr std::uint32_t kW = 2448, kH = 2048;

// Static initialisation runs this lambda before any benchmark body, so the probe is in place
// before threads_of asks for the processor count. The bool only gives the call somewhere to run.
const bool probe_installed = [] {
  platform::install_platform_processor_probe();
  return true;
}();

// Discs, a slanted edge and a checkered part over a noisy ground.
const std::vector<std::uint8_t>& scene_bytes() {
  // Built on the first call and kept for the whole run; scene_mat points straight into these
  // bytes.
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> out(std::size_t{kW} * kH);
    std::mt19937 rng(5);
    for (std::uint32_t y = 0; y < kH; ++y) {
      for (std::uint32_t x = 0; x < kW; ++x) {
        int v = 50;
        if ((x / 97 + y / 89) % 2 == 0 && x < kW / 2) v += 90;
        // The cast to double comes before the subtraction, since x % 300 is unsigned and would
        // wrap: x = 10 must give -140.
        const double dx = static_cast<double>(x % 300) - 150,
                     dy = static_cast<double>(y % 300) - 150;
        if (x >= kW / 2 && dx * dx + dy * dy < 90.0 * 90) v += 120;
        // The slanted edge enters at y = 1667 on the left side and has risen to y = 852 at the
        // right.
        if (x + 3 * y > 5000) v += 30;
        // The brightest sums are 50 + 90 + 30 + 15 = 185 in the left half and 50 + 120 + 30 + 15 =
        // 215 in the right, so the cast to a byte never wraps.
        out[std::size_t{y} * kW + x] = static_cast<std::uint8_t>(v + static_cast<int>(rng() % 16));
      }
    }
    return out;
  }();
  return bytes;
}

Frame scene_frame() {
  static const Frame frame = *Frame::create(kW, kH, FrameFormat::Mono8, scene_bytes());
  return frame;
}

cv::Mat scene_mat() {
  // The Mat borrows the shared bytes without copying them, so it may be used as an input only:
  // writing through it would change the scene for later benchmarks.
  return cv::Mat(kH, kW, CV_8UC1, const_cast<std::uint8_t*>(scene_bytes().data()));
}

std::uint32_t threads_of(const benchmark::State& state) {
  return state.range(0) > 0 ? static_cast<std::uint32_t>(state.range(0))
                            : std::max(usable_cpu_count(), 1u);
}

void extract(benchmark::State& state, double smoothness) {
  const test::ScopedProcessors processors(threads_of(state));
  const Frame frame = scene_frame();
  const Region region = region_from_shape(Rect{{kW / 2.0, kH / 2.0}, kW, kH, 0});
  const imaging::EdgeParams params{imaging::Polarity::either, smoothness, 50};
  std::size_t points = 0;
  for (auto _ : state) {
    auto found = imaging::extract_edge_points(frame, region, params, {});
    points = found->size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["points"] = static_cast<double>(points);
}

void canny(benchmark::State& state, bool smooth) {
  // OpenCV's thread count is global to the process, so it is saved here and put back after the
  // loop.
  const int saved = cv::getNumThreads();
  cv::setNumThreads(static_cast<int>(threads_of(state)));
  const cv::Mat picture = scene_mat();
  cv::Mat blurred, edges;
  for (auto _ : state) {
    if (smooth) {
      // Two 7-wide box passes weigh a row of 13 pixels as 1, 2, ... 7, ... 2, 1 over 49. The first
      // pass gives blurred its own memory, so the second, in place, leaves the scene alone.
      cv::blur(picture, blurred, cv::Size(7, 7), cv::Point(-1, -1), cv::BORDER_REPLICATE);
      cv::blur(blurred, blurred, cv::Size(7, 7), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    } else {
      blurred = picture;
    }
    // Gradients above 56 start an edge, and those between 28 and 56 stay only where they connect
    // to one; the last argument selects the Euclidean gradient length.
    cv::Canny(blurred, edges, 28, 56, 3, true);
    benchmark::DoNotOptimize(edges.data);
  }
  cv::setNumThreads(saved);
}

void BM_ExtractEdges_Smoothness50(benchmark::State& state) {
  extract(state, 50);
}
void BM_BlurTwiceCanny_OpenCV(benchmark::State& state) {
  canny(state, true);
}
void BM_ExtractEdges_Smoothness0(benchmark::State& state) {
  extract(state, 0);
}
void BM_Canny_OpenCV(benchmark::State& state) {
  canny(state, false);
}
BENCHMARK(BM_ExtractEdges_Smoothness50)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BlurTwiceCanny_OpenCV)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExtractEdges_Smoothness0)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Canny_OpenCV)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// 4000 dot centres, 80 x 50 at a pitch of 25 pixels, slightly turned and jittered. Budget 50 ms.
void BM_ArrangePointsInGrid(benchmark::State& state) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> jitter(-0.4, 0.4);
  std::vector<Point> dots;
  const double a = 0.03;
  for (int r = 0; r < 50; ++r) {
    for (int c = 0; c < 80; ++c) {
      const double x = 25.0 * c + jitter(rng), y = 25.0 * r + jitter(rng);
      // Turns the grid by 0.03 radians and shifts it by 100 in x and y. The last dot, column 79
      // and row 49, lands near (2037, 1384).
      dots.push_back(
          {100 + x * std::cos(a) - y * std::sin(a), 100 + x * std::sin(a) + y * std::cos(a)});
    }
  }
  // Shuffling removes the row order in which the dots were made, so the arrangement has to come
  // from the positions.
  std::shuffle(dots.begin(), dots.end(), rng);
  for (auto _ : state) {
    auto grid = imaging::arrange_points_in_grid(dots);
    if (!grid) state.SkipWithError("the dots did not arrange");
    benchmark::DoNotOptimize(grid);
  }
}
BENCHMARK(BM_ArrangePointsInGrid)->Unit(benchmark::kMillisecond);

}  // namespace
