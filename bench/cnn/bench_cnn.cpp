// Budgets, on one thread: a 448x448 rotated region of a 2448x2048 picture cut at shrink 2 in at
// most 2 ms; 60,000 anchors of 3 classes with 1,000 above the threshold decoded, suppression
// included, in at most 2 ms; a whole node run within 1.1 times the plan's own run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "geometry/region_geometry.hpp"
#include "nodes/cnn/cnn_crop.hpp"
#include "nodes/cnn/cnn_infer.hpp"
#include "nodes/cnn/cnn_node.hpp"
#include "toml/parse.hpp"

namespace velmor::nodes {
namespace {

// Byte i is i * 31 % 251, so i = 9 gives 279 % 251 = 28. As 31 and 251 share no factor, the values
// pass through all of 0 to 250 before repeating, and every run gets the same picture.
Frame big_picture(FrameFormat format) {
  const std::uint32_t w = 2448;
  const std::uint32_t h = 2048;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * frame_channels(format));
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 % 251);
  return Frame::create(w, h, format, std::move(bytes)).value();
}

void BM_CropRotatedAtShrink2(benchmark::State& state) {
  const Frame picture = big_picture(FrameFormat::Rgb8);
  // The square sits at the picture's centre. Turned by 30 degrees it reaches 224 * (cos 30 + sin
  // 30), about 306 pixels, from there along each axis, so the cut never leaves the picture.
  const Region region = region_from_shape(Rect{{1224, 1024}, 448, 448, 30});
  for (auto _ : state) {
    Result<NetworkCrop> crop = cnn_crop_to_tensor(picture, region, std::nullopt, 3, 2);
    benchmark::DoNotOptimize(crop);
  }
}
BENCHMARK(BM_CropRotatedAtShrink2)->Unit(benchmark::kMillisecond);

void BM_DecodeSixtyThousandAnchors(benchmark::State& state) {
  const std::size_t anchors = 60000;
  std::vector<double> boxes(anchors * 4);
  std::vector<double> scores(anchors * 3, 0.01);
  // Anchors lie 2 pixels apart, 300 to a row in 200 rows; the last box ends at (610, 410), inside
  // 640 x 640.
  for (std::size_t a = 0; a < anchors; ++a) {
    const double x = static_cast<double>(a % 300) * 2;
    const double y = static_cast<double>(a / 300) * 2;
    boxes[4 * a] = x;
    boxes[4 * a + 1] = y;
    boxes[4 * a + 2] = x + 12;
    boxes[4 * a + 3] = y + 12;
    // Every 60th anchor is raised to between 0.7 and 0.94, which gives 1,000 boxes in five columns
    // 120 pixels apart. Neighbours in a column are 2 pixels apart and share 120 of the 168 pixels
    // they cover, about 0.71, so suppression has real overlaps to work through.
    if (a % 60 == 0) scores[3 * a + a % 3] = 0.7 + static_cast<double>(a % 97) / 400;
  }
  for (auto _ : state) {
    std::vector<Detection> found = cnn_decode_outputs(boxes, scores, 3, 640, 640, 0.6, 0.5);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_DecodeSixtyThousandAnchors)->Unit(benchmark::kMillisecond);

const std::string kClassifier = std::string(VELMOR_NN_FIXTURES) + "/classifier_3band.onnx";

// The baseline for BM_NodeRun, on the same classifier. Model and input are made before the loop,
// so only the plan's run is timed.
void BM_PlanRun(benchmark::State& state) {
  const CnnModel model = cnn_load_model(kClassifier).value();
  const auto [h, w] = *model.input_size;
  const nn::Tensor input =
      nn::Tensor::f32({1, 3, static_cast<std::int64_t>(h), static_cast<std::int64_t>(w)},
                      std::vector<float>(3 * h * w, 0.5F));
  for (auto _ : state) {
    auto out = model.plan->run(input);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_PlanRun)->Unit(benchmark::kMicrosecond);

void BM_NodeRun(benchmark::State& state) {
  const CnnModel model = cnn_load_model(kClassifier).value();
  const auto [h, w] = *model.input_size;
  CnnNode node;
  // input_size gives height first, but the region's size is written width first. The region has
  // the network's own input size.
  const std::string settings = "model.file = \"" + kClassifier +
                               "\"\nregion = {kind = \"rect\", center = [1200, 1000], size = [" +
                               std::to_string(w) + ", " + std::to_string(h) +
                               "]}\nrun.timeout_ms = 100\n";
  if (!node.configure(toml::parse_value(settings).value()).ok()) {
    state.SkipWithError("the classifier does not configure");
    return;
  }
  NodeInputs inputs;
  Image image;
  image.frame = big_picture(FrameFormat::Rgb8);
  inputs.values.push_back(NamedValue{"image", Value(std::move(image))});
  for (auto _ : state) {
    auto answer = node.run(inputs);
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_NodeRun)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmor::nodes
