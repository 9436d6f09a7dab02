// Spreading node work over the worker pool: 10^5 items of about 2 us through map_in_chunks and
// map_by_queue at T threads (the argument), beside one thread; the cost of one call with empty
// items beside parallel_rows, cv::parallel_for_ and starting and joining T - 1 threads per call;
// and intensity_check's neighbourhood read over a 1000 x 1000 rectangle beside cv::medianBlur.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <thread>
#include <vector>

#include "base/parallel_rows.hpp"
#include "base/worker_pool.hpp"
#include "nodes/measure/neighbourhood.hpp"
#include "platform/processor_probe.hpp"
#include "platform/scoped_workers.hpp"

namespace {

using namespace velmor;

// Runs at start-up for its side effect. The unnamed namespace keeps this variable apart from one
// of the same name in another benchmark source.
const bool probe_installed = [] {
  platform::install_platform_processor_probe();
  return true;
}();

// About 2 us of arithmetic that the compiler cannot drop.
std::uint64_t two_microseconds(std::uint64_t seed) {
  // Each step needs the result of the one before, so the 1400 steps cannot be reordered or done
  // side by side. Unsigned overflow wraps modulo 2^64, which is well defined. Setting the lowest
  // bit makes the start odd: seed 2 starts from 3.
  std::uint64_t x = seed | 1;
  for (int i = 0; i < 1400; ++i) x = x * 6364136223846793005u + 1442695040888963407u;
  return x;
}

// Gives the values 1 to n, which serve as seeds for two_microseconds.
std::vector<std::uint64_t> items(std::size_t n) {
  std::vector<std::uint64_t> out(n);
  std::iota(out.begin(), out.end(), 1);
  return out;
}

void BM_MapInChunks2us(benchmark::State& state) {
  // Lives until the function returns, so the worker count holds for the whole loop and is not set
  // anew in each pass.
  const WorkerCountOverride threads(static_cast<std::uint32_t>(state.range(0)));
  const auto list = items(100000);
  for (auto _ : state) {
    auto got = map_in_chunks(std::span<const std::uint64_t>(list), two_microseconds);
    benchmark::DoNotOptimize(got);
  }
  // Reports items per second; the number must stay equal to the length of the list above.
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_MapInChunks2us)->Arg(1)->Arg(4)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond);

void BM_MapByQueue2us(benchmark::State& state) {
  const WorkerCountOverride threads(static_cast<std::uint32_t>(state.range(0)));
  const auto list = items(100000);
  for (auto _ : state) {
    // Same list, work and thread counts as BM_MapInChunks2us, so only the way items are handed out
    // differs.
    auto got = map_by_queue(std::span<const std::uint64_t>(list), two_microseconds);
    benchmark::DoNotOptimize(got);
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_MapByQueue2us)->Arg(1)->Arg(4)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond);

// One call that goes to T threads with nothing to do: 2 T items.
void BM_EmptyCallMapInChunks(benchmark::State& state) {
  const auto t = static_cast<std::uint32_t>(state.range(0));
  const WorkerCountOverride threads(t);
  // The list grows with the thread count, two items for each: 8 at four threads and 30 at fifteen.
  // The function applied just returns its argument, so the time is nearly all hand-over.
  const auto list = items(2 * std::size_t{t});
  for (auto _ : state) {
    auto got =
        map_in_chunks(std::span<const std::uint64_t>(list), [](std::uint64_t v) { return v; });
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK(BM_EmptyCallMapInChunks)->Arg(4)->Arg(15)->Unit(benchmark::kMicrosecond);

void BM_EmptyCallParallelRows(benchmark::State& state) {
  const auto t = static_cast<std::uint32_t>(state.range(0));
  const WorkerCountOverride threads(t);
  for (auto _ : state)
    parallel_rows(4 * std::size_t{t}, 1,
                  [](std::size_t begin, std::size_t) { benchmark::DoNotOptimize(begin); });
}
BENCHMARK(BM_EmptyCallParallelRows)->Arg(4)->Arg(15)->Unit(benchmark::kMicrosecond);

void BM_EmptyCallOpenCvParallelFor(benchmark::State& state) {
  const auto t = static_cast<int>(state.range(0));
  // One index per thread in the range below. The setting is process-wide, and the -1 after the
  // loop returns OpenCV to its default count.
  cv::setNumThreads(t);
  for (auto _ : state)
    cv::parallel_for_(cv::Range(0, t),
                      [](const cv::Range& r) { benchmark::DoNotOptimize(r.start); });
  cv::setNumThreads(-1);
}
BENCHMARK(BM_EmptyCallOpenCvParallelFor)->Arg(4)->Arg(15)->Unit(benchmark::kMicrosecond);

// What threads started per call would cost: T - 1 started and joined, the caller the T-th.
void BM_EmptyCallThreadsPerCall(benchmark::State& state) {
  const auto t = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    std::vector<std::thread> started;
    // For T = 4 three threads are started. Reserving first keeps the vector from reallocating
    // while they are added.
    started.reserve(t - 1);
    for (std::size_t i = 1; i < t; ++i) started.emplace_back([] {});
    // Each thread must be joined before the vector goes, since destroying a joinable std::thread
    // ends the program.
    for (std::thread& thread : started) thread.join();
  }
}
BENCHMARK(BM_EmptyCallThreadsPerCall)->Arg(4)->Arg(15)->Unit(benchmark::kMicrosecond);

constexpr std::uint32_t kSide = 1000;

const Frame& noisy_picture() {
  static const Frame frame = [] {
    std::vector<std::uint8_t> bytes(std::size_t{kSide} * kSide);
    std::mt19937 rng(17);
    // Keeps the low 8 bits of each draw. The seed is fixed, so both filters below get the same
    // picture in each run.
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng());
    return Frame::create(kSide, kSide, FrameFormat::Mono8, std::move(bytes)).value();
  }();
  return frame;
}

void BM_ReadNeighbourhoodReplicate1000(benchmark::State& state) {
  const Frame& picture = noisy_picture();
  Region region;
  // Centred on (500, 500) with sides of 1000, the rectangle covers the whole picture, so the
  // pixels at its border have neighbours beyond it and the replicate mode comes into play.
  region.shapes.push_back({ShapeOp::Add, Rect{{500.0, 500.0}, 1000.0, 1000.0, 0.0}});
  const std::uint8_t* bytes = picture.data().data();
  for (auto _ : state) {
    double sum = 0;
    for (std::uint32_t y = 0; y < kSide; ++y) {
      for (std::uint32_t x = 0; x < kSide; ++x) {
        // One request per pixel. The last value is the pixel's own level, found at y * 1000 + x,
        // as the rows follow each other without padding.
        const nodes::intensity_check::NeighbourhoodRequest request{
            x,
            y,
            &region,
            nodes::intensity_check::FilterOverscan::replicate,
            nodes::intensity_check::ColourBand::mono,
            static_cast<double>(bytes[std::size_t{y} * kSide + x])};
        auto nine = nodes::intensity_check::read_neighbourhood(picture, request);
        // Puts the fifth smallest of the nine values, their median, at index 4 without sorting the
        // rest. Adding it to the sum makes each median count towards a result the compiler has to
        // keep.
        std::nth_element(nine.begin(), nine.begin() + 4, nine.end());
        sum += nine[4];
      }
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ReadNeighbourhoodReplicate1000)->Unit(benchmark::kMillisecond);

void BM_OpenCvMedianBlur3(benchmark::State& state) {
  const Frame& picture = noisy_picture();
  const cv::Mat in(kSide, kSide, CV_8UC1, const_cast<std::uint8_t*>(picture.data().data()));
  cv::Mat out;
  // The neighbourhood loop runs on the calling thread alone, so OpenCV is held to one thread as
  // well.
  cv::setNumThreads(1);
  for (auto _ : state) {
    cv::medianBlur(in, out, 3);
    benchmark::DoNotOptimize(out.data);
  }
  cv::setNumThreads(-1);
}
BENCHMARK(BM_OpenCvMedianBlur3)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, which runs the benchmarks registered by all the sources linked in, so only one of
// them may contain this line.
BENCHMARK_MAIN();
