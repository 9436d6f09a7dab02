// Goals, on a 2448 x 2048 Mono8 picture of about 2000 blobs, each beside OpenCV 4.6 on one
// thread as the node runs: the outline, perimeter, hull and smallest-area box of every blob within
// findContours + arcLength + convexHull + minAreaRect per contour; the blob_analysis node with
// locate's settings within an Otsu threshold + connectedComponentsWithStats; the node with every
// measurement and a grey source within connectedComponentsWithStats + moments and HuMoments per
// blob + findContours, convexHull and minAreaRect. The centre line of a crack 2000 pixels long and
// 5 wide within 5 ms.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "blob_bench_pictures.hpp"
#include "nodes/blob/blob_centreline.hpp"
#include "nodes/blob/blob_node.hpp"
#include "nodes/blob/blob_outline.hpp"
#include "nodes/blob/blob_pass.hpp"
#include "nodes/blob/blob_shape.hpp"
#include "toml/parse.hpp"

namespace velmor::nodes::blob_analysis {
namespace {

// Measures blob work on one disc picture that is generated once and shared by the OpenCV and node
// benchmarks. The outline benchmark starts from a segmentation cached on first use, so it times
// measuring alone, while the node benchmarks go through run_node and time whole runs, thresholding
// included. The crack benchmark draws its own label picture instead. Running totals are handed to
// DoNotOptimize so that the compiler can't drop the measurements.
const std::vector<std::uint8_t>& disc_bytes() {
  static const std::vector<std::uint8_t> bytes = discs();
  return bytes;
}

Image disc_picture() {
  Image image;
  image.frame = Frame::create(kWidth, kHeight, FrameFormat::Mono8, disc_bytes()).value();
  return image;
}

// The discs segmented once, with their accumulators.
struct Segmented {
  // Kept with the accumulators because tracing an outline needs both the label picture and the
  // blob's accumulator.
  BlobSegmentation segmentation;
  std::vector<BlobAccumulator> blobs;
};

const Segmented& segmented() {
  // Built on the first call only, so a benchmark must call segmented() before its timed loop or
  // the first iteration would pay for the segmentation.
  static const Segmented s = [] {
    Segmented out;
    const Image image = disc_picture();
    Region area;
    area.shapes.push_back(
        {ShapeOp::Add, Rect{Point{kWidth / 2.0, kHeight / 2.0}, kWidth, kHeight, 0}});
    Cleanup cleanup;
    // Blobs touching the picture's edge stay in, as the OpenCV side has no step that drops them.
    cleanup.remove_border_blobs = false;
    out.segmentation = segment_blobs(BlobSource::of(image), area, Segment{}, cleanup);
    // Reads the labels and count that segment_blobs has just stored in out, so it has to come
    // second.
    out.blobs = accumulate_blobs(LabelPicture{out.segmentation.labels, kWidth, kHeight},
                                 out.segmentation.count);
    return out;
  }();
  return s;
}

void BM_OutlinesHullsBoxes(benchmark::State& state) {
  const Segmented& s = segmented();
  const LabelPicture picture{s.segmentation.labels, kWidth, kHeight};
  double total = 0;
  for (auto _ : state) {
    for (const BlobAccumulator& blob : s.blobs) {
      const BlobOutline outline = trace_blob_outline(picture, blob);
      // The box is fitted to the hull the trace already produced, so one trace serves perimeter,
      // hull and box. A blob without a box adds 0.
      const std::optional<BoxCandidate> box = fit_min_area_box(outline.hull);
      total += outline.perimeter + (box ? box->along : 0);
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["blobs"] = static_cast<double>(s.blobs.size());
}
BENCHMARK(BM_OutlinesHullsBoxes)->Unit(benchmark::kMillisecond);

void BM_OpenCvContoursHullsBoxes(benchmark::State& state) {
  cv::setNumThreads(1);
  // This Mat wraps the shared bytes without copying, and its constructor wants a non-const
  // pointer. The image must only ever be read, since the other benchmarks use the same bytes;
  // threshold writes to binary instead.
  cv::Mat image(kHeight, kWidth, CV_8U, const_cast<std::uint8_t*>(disc_bytes().data()));
  cv::Mat binary;
  // Thresholded outside the loop to match BM_OutlinesHullsBoxes, which also starts from a finished
  // segmentation.
  cv::threshold(image, binary, 127, 255, cv::THRESH_BINARY);
  double total = 0;
  std::size_t count = 0;
  for (auto _ : state) {
    std::vector<std::vector<cv::Point>> contours;
    // RETR_EXTERNAL leaves out the borders of holes, and CHAIN_APPROX_NONE keeps every border
    // point rather than just the ends of straight runs.
    cv::findContours(binary, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    for (const auto& contour : contours) {
      std::vector<cv::Point> hull;
      cv::convexHull(contour, hull);
      const cv::RotatedRect box = cv::minAreaRect(contour);
      total += cv::arcLength(contour, true) + box.size.width + static_cast<double>(hull.size());
    }
    count = contours.size();
    benchmark::DoNotOptimize(total);
  }
  state.counters["blobs"] = static_cast<double>(count);
}
BENCHMARK(BM_OpenCvContoursHullsBoxes)->Unit(benchmark::kMillisecond);

// A crack 2000 pixels long and 5 wide, running on a gentle slope.
void BM_CentrelineOfACrack(benchmark::State& state) {
  // Leaves 5 empty columns at each end of the crack; its lowest row is 64, well inside the 80.
  const std::uint32_t w = 2010, h = 80;
  std::vector<std::uint32_t> labels(std::size_t{w} * h, 0);
  for (std::uint32_t x = 5; x < 2005; ++x) {
    // Integer division drops the crack one row every 40 columns: top is 10 at x = 5, 11 at x = 40
    // and 60 at x = 2004.
    const std::uint32_t top = 10 + x / 40;
    for (std::uint32_t y = top; y < top + 5; ++y) labels[std::size_t{y} * w + x] = 1;
  }
  const LabelPicture picture{labels, w, h};
  // Label 1 is the only one drawn, so the count is 1 and front() is the crack. It is copied out
  // because the returned vector is gone after this statement.
  const BlobAccumulator blob = accumulate_blobs(picture, 1).front();
  double length = 0;
  for (auto _ : state) {
    const std::optional<Centreline> line = trace_centreline(picture, blob);
    length = line ? line->length : 0;
    benchmark::DoNotOptimize(length);
  }
  state.counters["length"] = length;
}
BENCHMARK(BM_CentrelineOfACrack)->Unit(benchmark::kMillisecond);

// Runs a node configured with `settings` on the discs, once per iteration.
void run_node(benchmark::State& state, const std::string& settings) {
  // One node serves all iterations; parsing the settings and configuring it happen before the
  // timing starts.
  BlobNode node;
  (void)node.configure(toml::parse_value(settings).value()).value();
  NodeInputs inputs;
  inputs.values.push_back({"image", Value(disc_picture())});
  for (auto _ : state) {
    Result<NodeAnswer> answers = node.run(inputs);
    benchmark::DoNotOptimize(answers.ok());
  }
}

void BM_NodeWithLocateSettings(benchmark::State& state) {
  // Asks only for area, centroid and bounding box, the same three things
  // connectedComponentsWithStats reports per component.
  run_node(state,
           "segment = { threshold = \"auto\" }\n"
           "features = { compute = [\"area\", \"centroid\", \"bounding_box\"] }\n");
}
BENCHMARK(BM_NodeWithLocateSettings)->Unit(benchmark::kMillisecond);

void BM_OpenCvOtsuAndComponentsWithStats(benchmark::State& state) {
  cv::setNumThreads(1);
  cv::Mat image(kHeight, kWidth, CV_8U, const_cast<std::uint8_t*>(disc_bytes().data()));
  // Declared outside the loop so that OpenCV reuses their buffers after the first iteration
  // instead of allocating them again.
  cv::Mat binary, labels, stats, centroids;
  for (auto _ : state) {
    // With THRESH_OTSU the 0 is ignored and the threshold is worked out from the picture's
    // histogram, so that cost falls in every iteration.
    cv::threshold(image, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    const int n = cv::connectedComponentsWithStats(binary, labels, stats, centroids, 8, CV_32S);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_OpenCvOtsuAndComponentsWithStats)->Unit(benchmark::kMillisecond);

void BM_NodeWithEveryFeature(benchmark::State& state) {
  std::string compute;
  // The list comes from all_features(), so a feature added there is measured here without an edit.
  for (Feature f : all_features()) {
    // The separator goes before each name but the first, giving "a", "b" with no trailing comma.
    if (!compute.empty()) compute += ", ";
    compute += "\"" + std::string(feature_name(f)) + "\"";
  }
  run_node(state, "features = { gray_source = \"input\", compute = [" + compute + "] }\n");
}
BENCHMARK(BM_NodeWithEveryFeature)->Unit(benchmark::kMillisecond);

void BM_OpenCvEveryMeasurement(benchmark::State& state) {
  cv::setNumThreads(1);
  cv::Mat image(kHeight, kWidth, CV_8U, const_cast<std::uint8_t*>(disc_bytes().data()));
  cv::Mat binary, labels, stats, centroids;
  double total = 0;
  for (auto _ : state) {
    cv::threshold(image, binary, 127, 255, cv::THRESH_BINARY);
    const int n = cv::connectedComponentsWithStats(binary, labels, stats, centroids, 8, CV_32S);
    // Label 0 is the background and is included in n, so blobs run from 1 to n - 1.
    for (int k = 1; k < n; ++k) {
      const cv::Rect box(stats.at<int>(k, cv::CC_STAT_LEFT), stats.at<int>(k, cv::CC_STAT_TOP),
                         stats.at<int>(k, cv::CC_STAT_WIDTH), stats.at<int>(k, cv::CC_STAT_HEIGHT));
      // Comparing with k keeps out pixels of other blobs that reach into this box, and cropping
      // first keeps the work in proportion to the blob's box.
      const cv::Mat mask = labels(box) == k;
      // The mask holds 0 or 255; true makes moments count each nonzero pixel as 1, so a 10-pixel
      // blob has m00 = 10, not 2550.
      const cv::Moments m = cv::moments(mask, true);
      double hu[7];
      cv::HuMoments(m, hu);
      std::vector<std::vector<cv::Point>> contours;
      // Points are relative to the box's corner here, which doesn't change hull sizes or box
      // widths.
      cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
      for (const auto& contour : contours) {
        std::vector<cv::Point> hull;
        cv::convexHull(contour, hull);
        total += cv::minAreaRect(contour).size.width + static_cast<double>(hull.size());
      }
      total += hu[0];
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_OpenCvEveryMeasurement)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmor::nodes::blob_analysis
