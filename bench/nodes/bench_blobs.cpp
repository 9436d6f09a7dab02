// Goals: segment_blobs (simple threshold, whole picture, 8-connectivity) on a 2448 x 2048 Mono8
// picture of about 2000 blobs within OpenCV's threshold + connectedComponents time, and within
// 1.5 times it on salt noise of about a million one-pixel blobs; a two-key sort of 10,000 blobs
// within 2 ms; centreline_farthest twice over a thinned line of 20,000 cells within 3 ms. OpenCV
// runs on one thread, as segment_blobs does.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <random>
#include <vector>

#include "blob_bench_pictures.hpp"
#include "nodes/blob/blob_order.hpp"
#include "nodes/blob/blob_segment.hpp"
#include "nodes/blob/centreline_helpers.hpp"

namespace velmor::nodes::blob_analysis {
namespace {

// Separate single pixels at about four in five of the even positions: about a million blobs.
std::vector<std::uint8_t> salt() {
  std::vector<std::uint8_t> bytes(std::size_t{kWidth} * kHeight, 0);
  std::mt19937 random(5);
  for (std::uint32_t y = 0; y < kHeight; y += 2) {
    for (std::uint32_t x = 0; x < kWidth; x += 2) {
      if (random() % 5 != 0) bytes[std::size_t{y} * kWidth + x] = 255;
    }
  }
  return bytes;
}

Region whole() {
  Region region;
  region.shapes.push_back(
      {ShapeOp::Add, Rect{Point{kWidth / 2.0, kHeight / 2.0}, kWidth, kHeight, 0}});
  return region;
}

void ours(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
  Image image;
  image.frame = Frame::create(kWidth, kHeight, FrameFormat::Mono8, bytes).value();
  const Region area = whole();
  Segment segment;
  Cleanup cleanup;
  cleanup.remove_border_blobs = false;
  std::uint32_t count = 0;
  for (auto _ : state) {
    const BlobSegmentation s = segment_blobs(BlobSource::of(image), area, segment, cleanup);
    count = s.count;
    benchmark::DoNotOptimize(s.labels.data());
  }
  state.counters["blobs"] = count;
}

void opencv(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
  cv::setNumThreads(1);
  cv::Mat image(kHeight, kWidth, CV_8U, const_cast<std::uint8_t*>(bytes.data()));
  cv::Mat binary, labels;
  int count = 0;
  for (auto _ : state) {
    cv::threshold(image, binary, 127, 1, cv::THRESH_BINARY);
    count = cv::connectedComponents(binary, labels, 8, CV_32S) - 1;
    benchmark::DoNotOptimize(labels.data);
  }
  state.counters["blobs"] = count;
}

void BM_SegmentDiscs(benchmark::State& state) {
  static const auto bytes = discs();
  ours(state, bytes);
}
void BM_OpenCvDiscs(benchmark::State& state) {
  static const auto bytes = discs();
  opencv(state, bytes);
}
void BM_SegmentSalt(benchmark::State& state) {
  static const auto bytes = salt();
  ours(state, bytes);
}
void BM_OpenCvSalt(benchmark::State& state) {
  static const auto bytes = salt();
  opencv(state, bytes);
}
BENCHMARK(BM_SegmentDiscs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvDiscs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SegmentSalt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvSalt)->Unit(benchmark::kMillisecond);

struct Finished {
  double holes;
  double area;
};

void BM_SortTwoKeys(benchmark::State& state) {
  std::mt19937 random(11);
  std::vector<Finished> blobs(10000);
  for (auto& b : blobs)
    b = {static_cast<double>(random() % 4), static_cast<double>(random() % 5000)};
  const std::vector<CompiledSortKey> keys = {
      {SortAxis::none, Feature::number_of_holes, SortOrder::desc},
      {SortAxis::none, Feature::area, SortOrder::asc}};
  const auto value_of = [](const Finished& b, Feature f) {
    return Value(Scalar{f == Feature::area ? b.area : b.holes, {}, false});
  };
  for (auto _ : state) {
    std::vector<Finished> sorted = blobs;
    order_blobs(sorted, keys, value_of);
    benchmark::DoNotOptimize(sorted.data());
  }
}
BENCHMARK(BM_SortTwoKeys)->Unit(benchmark::kMicrosecond);

// A thinned line of 20,000 cells snaking over rows 3 cells apart, in a grid with its margin.
void BM_CentrelineFarthestTwice(benchmark::State& state) {
  const std::size_t stride = 402, rows = 200;
  std::vector<std::uint8_t> grid(stride * rows, 0);
  std::size_t cells = 0, row = 1;
  while (cells < 20000 && row + 2 < rows) {
    for (std::size_t x = 1; x <= 400 && cells < 20000; ++x, ++cells) grid[row * stride + x] = 1;
    const std::size_t end = (row / 3) % 2 == 0 ? 400 : 1;
    for (std::size_t r = row + 1; r < row + 3 && cells < 20000; ++r, ++cells) {
      grid[r * stride + end] = 1;
    }
    row += 3;
  }
  std::size_t start = 0;
  while (grid[start] == 0) ++start;
  for (auto _ : state) {
    const CentrelineSearch first = centreline_farthest(grid, stride, start);
    const CentrelineSearch second = centreline_farthest(grid, stride, first.farthest);
    benchmark::DoNotOptimize(second.farthest);
  }
  state.counters["cells"] = static_cast<double>(cells);
}
BENCHMARK(BM_CentrelineFarthestTwice)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmor::nodes::blob_analysis
