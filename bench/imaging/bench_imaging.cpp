// The image operations on a 2448 x 2048 Mono8 picture, each beside OpenCV's on the same picture.
// Ours split their pixel work over the processors this program may use, as in the program; run
// under `taskset -c N` for one core. A second argument of 1 forces the baseline (SSE2) kernels.
// The filters are timed by the clock on the wall: with all cores, the calling thread's own time
// leaves out the bands the other threads work.
#include <benchmark/benchmark.h>

#include <algorithm>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <random>

#include "base/parallel_rows.hpp"
#include "imaging/box_filter.hpp"
#include "imaging/checkerboard.hpp"
#include "imaging/morphology.hpp"
#include "imaging/region_stats.hpp"
#include "imaging/row_kernels.hpp"
#include "imaging/synthetic_board.hpp"
#include "imaging/threshold.hpp"
#include "platform/processor_probe.hpp"

namespace {

using namespace velmor;
using namespace velmor::imaging;

constexpr std::uint32_t kW = 2448, kH = 2048;

// The program installs the platform's processor probe at start; so does the benchmark.
const bool probe_installed = [] {
  platform::install_platform_processor_probe();
  return true;
}();

const Gray& scene() {
  static const Gray g = [] {
    Gray out{kW, kH, std::vector<std::uint8_t>(std::size_t{kW} * kH)};
    std::mt19937 rng(5);
    for (std::uint32_t y = 0; y < kH; ++y)
      for (std::uint32_t x = 0; x < kW; ++x)
        out.pixels[std::size_t{y} * kW + x] =
            static_cast<std::uint8_t>(((x / 64 + y / 64) % 2 ? 180 : 60) + (rng() % 32));
    return out;
  }();
  return g;
}

cv::Mat scene_mat() {
  return cv::Mat(kH, kW, CV_8UC1, const_cast<std::uint8_t*>(scene().pixels.data()));
}

Frame scene_frame() {
  return frame_of(scene());
}

// Forces the baseline kernels when the benchmark's second argument is 1.
struct KernelChoice {
  explicit KernelChoice(const benchmark::State& state) {
    if (state.range(1) == 1) baseline.emplace();
  }
  std::optional<BaselineKernelsOverride> baseline;
};

void BM_BoxBlur(benchmark::State& state) {
  const KernelChoice choice(state);
  const auto r = static_cast<std::uint32_t>(state.range(0) / 2);
  for (auto _ : state) benchmark::DoNotOptimize(box_blur(scene(), r));
}
void BM_BoxBlur_OpenCV(benchmark::State& state) {
  cv::Mat out;
  const int k = static_cast<int>(state.range(0));
  for (auto _ : state) {
    cv::blur(scene_mat(), out, cv::Size(k, k));
    benchmark::DoNotOptimize(out.data);
  }
}
// The same blur written over the picture's own bytes, as the chain does with a picture it holds
// alone; the picture blurs further each time, which changes no step of the work.
void BM_BoxBlurOver(benchmark::State& state) {
  const KernelChoice choice(state);
  const auto r = static_cast<std::uint32_t>(state.range(0) / 2);
  // In a buffer such as a decoded picture's, as the blur's own output is.
  Gray picture = gray_copy(scene());
  for (auto _ : state) {
    box_blur_over(GrayOver{picture.width, picture.height, picture.pixels}, r);
    benchmark::DoNotOptimize(picture.pixels.data());
  }
}
BENCHMARK(BM_BoxBlur)->ArgsProduct({{3, 31}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BoxBlurOver)
    ->ArgsProduct({{3, 31}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BoxBlur_OpenCV)->Arg(3)->Arg(31)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Otsu(benchmark::State& state) {
  const KernelChoice choice(state);
  for (auto _ : state) benchmark::DoNotOptimize(binarize(scene(), otsu_level(scene()), true));
}
void BM_Otsu_OpenCV(benchmark::State& state) {
  cv::Mat out;
  for (auto _ : state) {
    cv::threshold(scene_mat(), out, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_Otsu)->ArgsProduct({{0}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Otsu_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Erode(benchmark::State& state) {
  const KernelChoice choice(state);
  const auto k = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(morphology(scene(), MorphKind::erode, k, k, 1));
}
void BM_Erode_OpenCV(benchmark::State& state) {
  cv::Mat out;
  const int k = static_cast<int>(state.range(0));
  const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k, k));
  for (auto _ : state) {
    cv::erode(scene_mat(), out, element);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_Erode)->ArgsProduct({{3, 31}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Erode_OpenCV)->Arg(3)->Arg(31)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same 3 x 3 erosion over a 640 x 480 corner of the picture, which stays in a core's own
// cache with its result: the kernel's own cost, apart from the memory's.
const Gray& small_scene() {
  static const Gray g = [] {
    constexpr std::uint32_t w = 640, h = 480;
    Gray out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h)};
    for (std::uint32_t y = 0; y < h; ++y)
      std::copy_n(scene().pixels.data() + std::size_t{y} * kW, w,
                  out.pixels.data() + std::size_t{y} * w);
    return out;
  }();
  return g;
}
void BM_ErodeSmall(benchmark::State& state) {
  const KernelChoice choice(state);
  for (auto _ : state)
    benchmark::DoNotOptimize(morphology(small_scene(), MorphKind::erode, 3, 3, 1));
}
void BM_ErodeSmall_OpenCV(benchmark::State& state) {
  cv::Mat out;
  const cv::Mat in(480, 640, CV_8UC1, const_cast<std::uint8_t*>(small_scene().pixels.data()));
  const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
  for (auto _ : state) {
    cv::erode(in, out, element);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_ErodeSmall)->ArgsProduct({{3}, {0, 1}})->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ErodeSmall_OpenCV)->Unit(benchmark::kMicrosecond)->UseRealTime();

const Frame& colour_scene() {
  static const Frame f = [] {
    std::vector<std::uint8_t> bytes(std::size_t{kW} * kH * 3);
    std::mt19937 rng(6);
    for (auto& v : bytes) v = static_cast<std::uint8_t>(rng());
    return Frame::create(kW, kH, FrameFormat::Rgb8, std::move(bytes)).value();
  }();
  return f;
}

// The exact integer grey; OpenCV's fixed-point grey (weights rounded to 14 bits) is the anchor.
void BM_GreyOfRgb(benchmark::State& state) {
  const KernelChoice choice(state);
  for (auto _ : state) benchmark::DoNotOptimize(gray_of(colour_scene()));
}
void BM_GreyOfRgb_OpenCV(benchmark::State& state) {
  const cv::Mat rgb(kH, kW, CV_8UC3, const_cast<std::uint8_t*>(colour_scene().data().data()));
  cv::Mat out;
  for (auto _ : state) {
    cv::cvtColor(rgb, out, cv::COLOR_RGB2GRAY);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_GreyOfRgb)->ArgsProduct({{0}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GreyOfRgb_OpenCV)->Unit(benchmark::kMillisecond);

const Frame& board() {
  static const Frame f = [] {
    testing::BoardScene s;
    s.width = kW;
    s.height = kH;
    s.board_to_pixel = testing::similarity(200, 7, 300, 250);
    s.supersample = 2;
    return testing::draw_board(s);
  }();
  return f;
}

void BM_Checkerboard(benchmark::State& state) {
  const Frame& picture = board();  // drawn once, outside the timing
  for (auto _ : state) benchmark::DoNotOptimize(find_board_corners(picture, 9, 6));
}
void BM_Checkerboard_OpenCV(benchmark::State& state) {
  const cv::Mat mat(kH, kW, CV_8UC1, const_cast<std::uint8_t*>(board().data().data()));
  std::vector<cv::Point2f> corners;
  for (auto _ : state) benchmark::DoNotOptimize(cv::findChessboardCornersSB(mat, {9, 6}, corners));
}
BENCHMARK(BM_Checkerboard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Checkerboard_OpenCV)->Unit(benchmark::kMillisecond);

// The statistics `camera grab --measure` prints, over the whole picture (budget: within 1.5x of
// OpenCV's mean, deviation, minimum and maximum on the same picture).
void BM_RegionStats(benchmark::State& state) {
  const Frame picture = scene_frame();
  Region region;
  region.shapes.emplace_back(ShapeOp::Add, Rect{Point{kW / 2.0, kH / 2.0}, kW, kH, 0});
  for (auto _ : state) benchmark::DoNotOptimize(region_stats(picture, picture, region));
}
// The same on one thread: what the pass costs where no other processor is free.
void BM_RegionStatsOneThread(benchmark::State& state) {
  const ThreadCountOverride threads(1);
  BM_RegionStats(state);
}
void BM_RegionStats_OpenCV(benchmark::State& state) {
  const cv::Mat mat = scene_mat();
  for (auto _ : state) {
    cv::Scalar mean, stddev;
    double low = 0, high = 0;
    cv::meanStdDev(mat, mean, stddev);
    cv::minMaxLoc(mat, &low, &high);
    benchmark::DoNotOptimize(mean);
    benchmark::DoNotOptimize(high);
  }
}
BENCHMARK(BM_RegionStats)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RegionStatsOneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionStats_OpenCV)->Unit(benchmark::kMillisecond);

}  // namespace
