// The setting goals' hot paths: one 10-picture link trial on the aravis fake camera at 1024 x 1024
// and an 8 ms frame period (budget 11 periods + 20 ms, 108 ms), and the white-balance statistics
// of a 2448 x 2048 BayerRG8 picture beside OpenCV's cv::mean of its four phase planes (budget
// 1.0 times OpenCV). Run it in Release with its network isolated, so that it has 127.0.0.1:3956
// to itself:
//   tests/gige/isolated-network build/release/bin/bench_tune_goals
#include <benchmark/benchmark.h>

#include <chrono>
#include <opencv2/core.hpp>
#include <optional>
#include <random>
#include <thread>

#include "../gige/fake_camera_child.hpp"
#include "../gige/loopback_only.hpp"
#include "cli/camera/camera_registry.hpp"
#include "cli/tune/tune_link.hpp"
#include "cli/tune/tune_white_balance.hpp"
#include "genapi/feature.hpp"

namespace {

using namespace velmor;

constexpr std::uint32_t kW = 2448, kH = 2048;
constexpr std::uint32_t kBayerRG8 = 0x01080009;

const gige::StreamFrame& bayer_picture() {
  static const gige::StreamFrame frame = [] {
    gige::StreamFrame f;
    f.width = kW;
    f.height = kH;
    f.pixel_format = kBayerRG8;
    f.data.resize(std::size_t{kW} * kH);
    std::mt19937 rng(7);
    for (std::uint8_t& v : f.data) v = static_cast<std::uint8_t>(60 + rng() % 196);
    return f;
  }();
  return frame;
}

void BM_BalanceStatistics(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(cli::balance_statistics(bayer_picture(), std::nullopt));
}
BENCHMARK(BM_BalanceStatistics)->Unit(benchmark::kMillisecond);

// The same picture as its four phase planes: even and odd rows, each seen as pixel pairs.
void BM_BalanceStatisticsOpenCv(benchmark::State& state) {
  auto* data = const_cast<std::uint8_t*>(bayer_picture().data.data());
  const cv::Mat even(kH / 2, kW / 2, CV_8UC2, data, std::size_t{kW} * 2);
  const cv::Mat odd(kH / 2, kW / 2, CV_8UC2, data + kW, std::size_t{kW} * 2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(cv::mean(even));
    benchmark::DoNotOptimize(cv::mean(odd));
  }
}
BENCHMARK(BM_BalanceStatisticsOpenCv)->Unit(benchmark::kMillisecond);

// The fake camera at 1024 x 1024 and an 8 ms frame period, opened for the whole run.
struct LinkScene {
  std::optional<bench::FakeCameraChild> fake;
  std::optional<gige::Camera> camera;
  cli::TuneArgs args;
  LinkScene() {
    if (!bench::only_loopback()) return;
    fake.emplace();
    for (int i = 0; i < 20 && !camera; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      auto opened = cli::open_camera(gige::Ipv4(127, 0, 0, 1));
      if (opened.ok()) camera.emplace(std::move(*opened));
    }
    if (!camera) return;
    for (const auto& [feature, value] : {std::pair{"Width", 1024}, std::pair{"Height", 1024},
                                         std::pair{"AcquisitionFramePeriod", 8000}})
      (void)genapi::write_feature(camera->features(), camera->control(), feature,
                                  std::int64_t{value});
    args.camera = "127.0.0.1";
    args.goal = cli::TuneGoal::Link;
    args.frames = 10;
  }
};

void BM_LinkTrialOnTheFake(benchmark::State& state) {
  static LinkScene scene;
  if (!scene.camera) return state.SkipWithError("no fake camera (is the network isolated?)");
  std::uint64_t whole = 0;
  for (auto _ : state) {
    Result<cli::LinkTrialResult> trial = cli::link_trial(*scene.camera, scene.args, 8192, 0);
    if (!trial.ok()) return state.SkipWithError(trial.error().text().c_str());
    whole += trial->complete;
  }
  state.counters["whole"] =
      benchmark::Counter(static_cast<double>(whole), benchmark::Counter::kAvgIterations);
  state.counters["budget_ms"] = 11 * 8 + 20;
}
BENCHMARK(BM_LinkTrialOnTheFake)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
