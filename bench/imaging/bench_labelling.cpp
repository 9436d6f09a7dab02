// Goals: connected-component labelling (8-connectivity) of a 2448 x 2048 mask of about 2000 discs
// within OpenCV's connectedComponents time, and within 1.5 times it on salt noise of about a
// million one-pixel blobs; Otsu's split of a histogram well under a microsecond. OpenCV runs on
// one thread, as the labelling does.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "imaging/labelling.hpp"
#include "imaging/threshold.hpp"
#include "nodes/blob_bench_pictures.hpp"

namespace velmor::imaging {
namespace {

using nodes::blob_analysis::kHeight;
using nodes::blob_analysis::kWidth;

// The blob benchmarks' discs as object pixels (1) on background (0), as the default threshold of
// 128 splits them.
std::vector<std::uint8_t> disc_mask() {
  std::vector<std::uint8_t> mask = nodes::blob_analysis::discs();
  for (std::uint8_t& p : mask) p = p >= 128 ? 1 : 0;
  return mask;
}

// Separate single pixels at about four in five of the even positions: about a million blobs.
std::vector<std::uint8_t> salt_mask() {
  std::vector<std::uint8_t> mask(std::size_t{kWidth} * kHeight, 0);
  std::mt19937 random(5);
  for (std::uint32_t y = 0; y < kHeight; y += 2) {
    for (std::uint32_t x = 0; x < kWidth; x += 2) {
      if (random() % 5 != 0) mask[std::size_t{y} * kWidth + x] = 1;
    }
  }
  return mask;
}

void ours(benchmark::State& state, const std::vector<std::uint8_t>& mask) {
  std::uint32_t count = 0;
  for (auto _ : state) {
    const Labelling labelled = label_components(mask, kWidth, kHeight, 8);
    count = labelled.count;
    benchmark::DoNotOptimize(labelled.labels.data());
  }
  state.counters["blobs"] = count;
}

void opencv(benchmark::State& state, const std::vector<std::uint8_t>& mask) {
  cv::setNumThreads(1);
  const cv::Mat image(kHeight, kWidth, CV_8U, const_cast<std::uint8_t*>(mask.data()));
  cv::Mat labels;
  int count = 0;
  for (auto _ : state) {
    count = cv::connectedComponents(image, labels, 8, CV_32S) - 1;
    benchmark::DoNotOptimize(labels.data);
  }
  state.counters["blobs"] = count;
}

void BM_LabelDiscs(benchmark::State& state) {
  ours(state, disc_mask());
}
void BM_OpenCvLabelDiscs(benchmark::State& state) {
  opencv(state, disc_mask());
}
void BM_LabelSalt(benchmark::State& state) {
  ours(state, salt_mask());
}
void BM_OpenCvLabelSalt(benchmark::State& state) {
  opencv(state, salt_mask());
}
BENCHMARK(BM_LabelDiscs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvLabelDiscs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelSalt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvLabelSalt)->Unit(benchmark::kMillisecond);

// A histogram of a noisy two-level picture.
void BM_OtsuSplit(benchmark::State& state) {
  std::array<std::uint64_t, 256> histogram{};
  std::mt19937 random(7);
  for (int i = 0; i < 100000; ++i) ++histogram[(random() % 2 == 0 ? 40 : 190) + random() % 30];
  for (auto _ : state) benchmark::DoNotOptimize(otsu_split(histogram));
}
BENCHMARK(BM_OtsuSplit)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace velmor::imaging
