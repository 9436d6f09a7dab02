// Scoring a detector on 1,000 captures of 20 drawn and 200 found boxes (four classes): the whole
// score_detect, sweep included, against one match_boxes pass over the same captures. The found
// boxes are half near a drawn box (jittered, some of another class) and half anywhere.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "gym/eval/detect_scores.hpp"

namespace {
using namespace velmor::gym;

constexpr int kCaptures = 1000;
constexpr int kDrawn = 20;
constexpr int kFound = 200;
constexpr std::uint64_t kClasses = 4;
constexpr double kThreshold = 0.5;

const std::vector<DetectCapture>& captures() {
  static const std::vector<DetectCapture> made = [] {
    std::mt19937_64 random(20261229);
    std::uniform_real_distribution<double> where(0.0, 600.0);
    std::uniform_real_distribution<double> size(10.0, 60.0);
    std::uniform_real_distribution<double> jitter(-4.0, 4.0);
    std::uniform_real_distribution<double> score(0.0, 1.0);
    std::uniform_int_distribution<std::uint64_t> class_of(0, kClasses - 1);
    std::vector<DetectCapture> list;
    for (int c = 0; c < kCaptures; ++c) {
      DetectCapture capture{"capture-" + std::to_string(c), {}, {}};
      for (int d = 0; d < kDrawn; ++d) {
        const double x = where(random);
        const double y = where(random);
        capture.drawn.push_back({class_of(random), {x, y, x + size(random), y + size(random)}});
      }
      for (int f = 0; f < kFound; ++f) {
        FoundBox found{class_of(random), score(random), {}};
        if (f % 2 == 0) {
          const DrawnBox& near = capture.drawn[static_cast<std::size_t>(f / 2) % kDrawn];
          if (f % 6 != 0) found.class_index = near.class_index;
          found.box = {near.box.x0 + jitter(random), near.box.y0 + jitter(random),
                       near.box.x1 + jitter(random), near.box.y1 + jitter(random)};
        } else {
          const double x = where(random);
          const double y = where(random);
          found.box = {x, y, x + size(random), y + size(random)};
        }
        capture.found.push_back(found);
      }
      list.push_back(std::move(capture));
    }
    return list;
  }();
  return made;
}

void BM_MatchBoxesOnePass(benchmark::State& state) {
  const std::vector<DetectCapture>& list = captures();
  for (auto _ : state) {
    for (const DetectCapture& capture : list) {
      benchmark::DoNotOptimize(match_boxes(capture, kThreshold, kClasses));
    }
  }
}
BENCHMARK(BM_MatchBoxesOnePass)->Unit(benchmark::kMillisecond);

void BM_ScoreDetect(benchmark::State& state) {
  const std::vector<DetectCapture>& list = captures();
  const std::vector<std::string> classes{"nut", "bolt", "washer", "pin"};
  for (auto _ : state) benchmark::DoNotOptimize(score_detect(classes, list, kThreshold));
}
BENCHMARK(BM_ScoreDetect)->Unit(benchmark::kMillisecond);

}  // namespace
