// What a tune trial measures on two 2448 x 2048 Mono8 pictures (the brightness statistics of the
// second and the noise between the two) beside OpenCV's absdiff, meanStdDev and minMaxLoc over
// the same pixels (budget 1.5 times OpenCV); one scored picture through the tune's scratch file
// beside the same steps made by hand (budget 1.3 times); and one trial on the aravis fake camera
// at a 10 ms frame period (budget 3 periods + 10 ms, 40 ms). Run it in Release with its network
// isolated, so that it has 127.0.0.1:3956 to itself:
//   tests/gige/isolated-network build/release/bin/bench_tune
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <opencv2/core.hpp>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "../gige/fake_camera_child.hpp"
#include "../gige/loopback_only.hpp"
#include "base/files.hpp"
#include "bench_folder.hpp"
#include "cli/camera/camera_registry.hpp"
#include "cli/run/run_load.hpp"
#include "cli/tune/camera_tune.hpp"
#include "genapi/feature.hpp"
#include "imaging/preview_encoding.hpp"
#include "platform/private_folder.hpp"

#include "base/parallel_rows.hpp"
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
BENCHMARK(BM_TrialMeasure)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same on one thread: what the measurement costs where no other processor is free.
void BM_TrialMeasureOneThread(benchmark::State& state) {
  const ThreadCountOverride threads(1);
  BM_TrialMeasure(state);
}
BENCHMARK(BM_TrialMeasureOneThread)->Unit(benchmark::kMillisecond);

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

namespace fs = std::filesystem;

// An inspection that reads one picture and places a fixture, and the scratch folder beside it.
struct ScoredScene {
  velmor::bench::BenchFolder own;
  fs::path folder = own.path;
  std::optional<platform::PrivateFolder> scratch;
  std::optional<cli::ScoreContext> score;
  Frame frame =
      *Frame::create(640, 480, FrameFormat::Mono8, std::vector<std::uint8_t>(640 * 480, 90));
  ScoredScene() {
    fs::create_directories(folder);
    std::ofstream(folder / "pipeline.toml")
        << "format_version = 2\n[flow]\nstart = \"cam\"\n[[node]]\nid = \"cam\"\n"
           "type = \"camera_source\"\nnext = \"fix\"\n"
           "params = { source = \"file\", directory = \".\" }\n[[node]]\nid = \"fix\"\n"
           "type = \"fixture_source\"\nparams = { x = 1.0 }\n";
    auto made = platform::PrivateFolder::make("velmor-tune-");
    if (!made.ok()) return;
    scratch.emplace(std::move(*made));
    auto args = cli::parse_tune_options({"cam", "--score", "cam.status", "--in", folder.string()});
    if (!args.ok()) return;
    auto prepared = cli::prepare_scoring(*args, cli::scratch_picture(scratch->path()));
    if (prepared.ok()) score.emplace(std::move(*prepared));
  }
};

ScoredScene& scored() {
  static ScoredScene s;
  return s;
}

void BM_ScoredPicture(benchmark::State& state) {
  ScoredScene& s = scored();
  if (!s.score) return state.SkipWithError("the inspection did not load");
  for (auto _ : state) benchmark::DoNotOptimize(cli::score_picture(*s.score, s.frame));
}
BENCHMARK(BM_ScoredPicture)->Unit(benchmark::kMillisecond);

void BM_ScoredPictureByHand(benchmark::State& state) {
  ScoredScene& s = scored();
  if (!s.score) return state.SkipWithError("the inspection did not load");
  const fs::path picture = s.folder / "by-hand.png";
  for (auto _ : state) {
    const Image image{s.frame, Transform::identity(), std::nullopt, std::nullopt};
    auto png = imaging::build_preview_image(image, 4294967295u, std::nullopt);
    (void)write_file(picture,
                     std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
    auto pipeline = cli::load_scoring_pipeline(s.score->pipeline, s.score->registry, picture);
    benchmark::DoNotOptimize(run_frame(*pipeline));
  }
}
BENCHMARK(BM_ScoredPictureByHand)->Unit(benchmark::kMillisecond);

// The fake camera at a 10 ms frame period, opened under control for the whole run.
struct FakeScene {
  std::optional<bench::FakeCameraChild> fake;
  std::optional<gige::Camera> camera;
  cli::TuneArgs args;
  FakeScene() {
    if (!bench::only_loopback()) return;
    fake.emplace();
    for (int i = 0; i < 20 && !camera; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      auto opened = cli::open_camera(gige::Ipv4(127, 0, 0, 1));
      if (opened.ok()) camera.emplace(std::move(*opened));
    }
    if (!camera) return;
    (void)genapi::write_feature(camera->features(), camera->control(), "AcquisitionFramePeriod",
                                std::int64_t{10000});
    args.exposure_feature = "ExposureTimeAbs";
    args.gain_feature = "GainRaw";
  }
};

void BM_TrialOnTheFake(benchmark::State& state) {
  static FakeScene scene;
  if (!scene.camera) return state.SkipWithError("no fake camera (is the network isolated?)");
  std::uint64_t trials = 0;
  // Each trial prints its line; they go nowhere while the clock runs.
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  for (auto _ : state)
    benchmark::DoNotOptimize(cli::run_trial(*scene.camera, scene.args, nullptr, 2000, 0.0, trials));
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(null);
  ::close(saved);
}
BENCHMARK(BM_TrialOnTheFake)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
