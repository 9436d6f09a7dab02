// What a tune trial measures on two 2448 x 2048 Mono8 pictures (the brightness statistics of the
// second and the noise between the two) beside OpenCV's absdiff, meanStdDev and minMaxLoc over
// the same pixels. Budget: within 1.5 times OpenCV. Run in Release: build/release/bin/bench_tune.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <random>
#include <vector>

#include "cli/tune/tune_trial.hpp"
#include "imaging/region_stats.hpp"

namespace {

using namespace velmor;

constexpr std::uint32_t kW = 2448, kH = 2048;

std::vector<std::uint8_t> noisy(unsigned seed) {
  std::vector<std::uint8_t> out(std::size_t{kW} * kH);
  std::mt19937 rng(seed);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::uint8_t>(100 + (i % kW) / 40 + rng() % 8);
  return out;
}

const Frame& picture(unsigned seed) {
  static const Frame a = *Frame::create(kW, kH, FrameFormat::Mono8, noisy(1));
  static const Frame b = *Frame::create(kW, kH, FrameFormat::Mono8, noisy(2));
  return seed == 1 ? a : b;
}

void BM_TrialMeasure(benchmark::State& state) {
  const Region region = cli::trial_region(std::nullopt, kW, kH);
  for (auto _ : state) {
    const std::optional<PictureStats> stats = region_stats(picture(2), picture(2), region);
    benchmark::DoNotOptimize(stats);
    benchmark::DoNotOptimize(cli::measure_noise(picture(1), picture(2), region));
  }
}
BENCHMARK(BM_TrialMeasure)->Unit(benchmark::kMillisecond);

void BM_TrialMeasureOpenCv(benchmark::State& state) {
  const cv::Mat a(kH, kW, CV_8UC1, const_cast<std::uint8_t*>(picture(1).data().data()));
  const cv::Mat b(kH, kW, CV_8UC1, const_cast<std::uint8_t*>(picture(2).data().data()));
  cv::Mat difference;
  for (auto _ : state) {
    cv::Scalar mean, deviation;
    double low = 0, high = 0;
    cv::meanStdDev(b, mean, deviation);
    cv::minMaxLoc(b, &low, &high);
    cv::absdiff(a, b, difference);
    cv::Scalar dm, dd;
    cv::meanStdDev(difference, dm, dd);
    benchmark::DoNotOptimize(mean);
    benchmark::DoNotOptimize(dd);
  }
}
BENCHMARK(BM_TrialMeasureOpenCv)->Unit(benchmark::kMillisecond);

}  // namespace
