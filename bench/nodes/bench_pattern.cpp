// The pattern_match node on a 2448 x 2048 Mono8 frame with a 128 x 128 model cut from it, beside
// OpenCV's matchTemplate (TM_CCOEFF_NORMED, whole frame, one angle) on the same picture: one angle,
// +-30 degrees in 1 degree steps, and the first frame at a new search angle (making the templates)
// on its own. Each at one thread and at every processor (the argument: 0 for all).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "base/worker_pool.hpp"
#include "bench_folder.hpp"
#include "imaging/picture_codec.hpp"
#include "nodes/pattern/pattern_match_node.hpp"
#include "platform/processor_set.hpp"
#include "toml/parse.hpp"

namespace {

using namespace velmor;

constexpr std::uint32_t kW = 2448, kH = 2048, kModel = 128;

// Smoothed noise: texture at the scale of a few pixels, as a real part has.
const cv::Mat& frame_mat() {
  static const cv::Mat mat = [] {
    cv::Mat noise(kH, kW, CV_8U);
    std::mt19937 rng(5);
    for (int y = 0; y < noise.rows; ++y)
      for (int x = 0; x < noise.cols; ++x) noise.at<std::uint8_t>(y, x) = std::uint8_t(rng() % 256);
    cv::Mat out;
    cv::GaussianBlur(noise, out, cv::Size(0, 0), 2.0);
    cv::normalize(out, out, 0, 255, cv::NORM_MINMAX);
    return out;
  }();
  return mat;
}

const Image& picture() {
  static const Image image = [] {
    const cv::Mat& m = frame_mat();
    Image out;
    out.frame = *Frame::create(kW, kH, FrameFormat::Mono8,
                               std::vector<std::uint8_t>(m.datastart, m.dataend));
    return out;
  }();
  return image;
}

const std::string& model_file() {
  static const std::string path = [] {
    static const velmor::bench::BenchFolder folder;
    const std::filesystem::path file = folder.path / "model.png";
    const cv::Mat model = frame_mat()(cv::Rect(1000, 900, kModel, kModel)).clone();
    (void)imaging::save_picture_file(file,
                                     std::vector<std::uint8_t>(model.datastart, model.dataend),
                                     kModel, kModel, imaging::PixelLayout::Gray8);
    return file.string();
  }();
  return path;
}

std::uint32_t threads_of(const benchmark::State& state) {
  return state.range(0) == 0 ? usable_cpu_count() : std::uint32_t(state.range(0));
}

bool configure(nodes::pattern_match::PatternMatchNode& node, const std::string& extra) {
  const Result<toml::Value> settings =
      toml::parse_value("model = [{ name = 'part', file = '" + model_file() + "' }]\n" + extra);
  return settings.ok() && node.configure(*settings).ok();
}

const char* kTurned = "search.angle = { enabled = true, delta_neg = 30, delta_pos = 30, step = 1 }";

void run_frames(benchmark::State& state, const std::string& extra) {
  const WorkerCountOverride workers(threads_of(state));
  nodes::pattern_match::PatternMatchNode node;
  if (!configure(node, extra)) {
    state.SkipWithError("the settings do not configure");
    return;
  }
  NodeInputs inputs;
  inputs.values.push_back({"image", Value(picture())});
  // The templates of search angle 0, and the part found where it was cut.
  const Result<NodeAnswer> first = node.run(inputs);
  if (!first.ok() || first->empty() || first->front().value != Value(true)) {
    state.SkipWithError("the part is not found");
    return;
  }
  for (auto _ : state) {
    Result<NodeAnswer> answer = node.run(inputs);
    benchmark::DoNotOptimize(answer);
  }
}

void BM_PatternOneAngle(benchmark::State& state) {
  run_frames(state, "");
}
BENCHMARK(BM_PatternOneAngle)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PatternPlusMinus30(benchmark::State& state) {
  run_frames(state, kTurned);
}
BENCHMARK(BM_PatternPlusMinus30)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// A frame at a search angle the node has no templates for: configured afresh every iteration.
void BM_PatternFirstFramePlusMinus30(benchmark::State& state) {
  const WorkerCountOverride workers(threads_of(state));
  NodeInputs inputs;
  inputs.values.push_back({"image", Value(picture())});
  for (auto _ : state) {
    state.PauseTiming();
    nodes::pattern_match::PatternMatchNode node;
    if (!configure(node, kTurned)) {
      state.SkipWithError("the settings do not configure");
      return;
    }
    state.ResumeTiming();
    Result<NodeAnswer> answer = node.run(inputs);
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_PatternFirstFramePlusMinus30)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_OpenCvMatchTemplate(benchmark::State& state) {
  cv::setNumThreads(state.range(0) == 0 ? -1 : int(state.range(0)));
  const cv::Mat& frame = frame_mat();
  const cv::Mat model = frame(cv::Rect(1000, 900, kModel, kModel)).clone();
  cv::Mat result;
  for (auto _ : state) {
    cv::matchTemplate(frame, model, result, cv::TM_CCOEFF_NORMED);
    benchmark::DoNotOptimize(result.data);
  }
  cv::setNumThreads(-1);
}
BENCHMARK(BM_OpenCvMatchTemplate)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
