// The dot-grid measurement of `velmor calibrate` on a 2448 x 2048 picture of 20 x 15 dark dots
// 30 px across, beside OpenCV's symmetric circle-grid finder on the same picture, at the same
// thread count (the argument; 0 for every processor this program may use).
#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <vector>

#include "cli/calibrate/dot_grid_calibration.hpp"
#include "cli/dot_picture.hpp"
#include "platform/processor_probe.hpp"
#include "support/fixed_processors.hpp"

namespace {

using namespace velmor;

const bool probe_installed = [] {
  platform::install_platform_processor_probe();
  return true;
}();

const Frame& grid_picture() {
  static const Frame frame = [] {
    test::DotScene scene;
    scene.width = 2448;
    scene.height = 2048;
    Transform t;
    t.m = {{{100, 0, 274}, {0, 100, 324}, {0, 0, 1}}};
    scene.target_to_pixel = t;
    scene.dots = test::grid_centres(20, 15);
    scene.radius = 0.15;
    return test::draw_dots(scene);
  }();
  return frame;
}

std::uint32_t threads_of(const benchmark::State& state) {
  return state.range(0) > 0 ? static_cast<std::uint32_t>(state.range(0))
                            : std::max(usable_cpu_count(), 1u);
}

void BM_DotGrid(benchmark::State& state) {
  const test::ScopedProcessors processors(threads_of(state));
  Image picture;
  picture.frame = grid_picture();
  cli::DotGridRequest request;
  request.spacing_mm = 5;
  request.dot_diameter_px = 30;
  std::size_t found = 0;
  for (auto _ : state) {
    auto answer = cli::measure_dot_grid(picture, request);
    found = answer.ok() ? answer->reading.found.size() : 0;
    benchmark::DoNotOptimize(answer);
  }
  if (found != 300) state.SkipWithError("not every dot was found");
}
BENCHMARK(BM_DotGrid)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindCirclesGrid_OpenCV(benchmark::State& state) {
  const int saved = cv::getNumThreads();
  cv::setNumThreads(static_cast<int>(threads_of(state)));
  const Frame& frame = grid_picture();
  const cv::Mat picture(int(frame.height()), int(frame.width()), CV_8UC1,
                        const_cast<std::uint8_t*>(frame.data().data()));
  bool found = false;
  for (auto _ : state) {
    std::vector<cv::Point2f> centres;
    found = cv::findCirclesGrid(picture, cv::Size(20, 15), centres, cv::CALIB_CB_SYMMETRIC_GRID);
    benchmark::DoNotOptimize(centres.data());
  }
  cv::setNumThreads(saved);
  if (!found) state.SkipWithError("OpenCV found no grid");
}
BENCHMARK(BM_FindCirclesGrid_OpenCV)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
