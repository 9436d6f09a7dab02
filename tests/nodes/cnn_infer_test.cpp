// Running networks on a region and decoding what they answer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geometry/region_geometry.hpp"
#include "nodes/cnn/cnn_infer.hpp"
#include "nodes/cnn_test_support.hpp"
#include "support/temp_folder.hpp"

namespace velmor::nodes {
namespace {

using test::TempFolder;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(CnnInfer, ScalesBytesIntoFloats) {
  const double scale = 0.00392156862745098;
  EXPECT_EQ(cnn_input_value(0, scale, 0), 0.0F);
  EXPECT_EQ(cnn_input_value(51, scale, 0), 0.2F);
  EXPECT_EQ(cnn_input_value(255, scale, 0), 1.0F);
  EXPECT_EQ(cnn_input_value(0, 1.0 / 128, -128), -1.0F);
  EXPECT_EQ(cnn_input_value(255, 1.0 / 128, -128), 0.9921875F);
}

TEST(CnnInfer, DecodesBoxes) {
  struct Row {
    const char* name;
    std::vector<double> boxes;
    std::vector<double> scores;  // two classes per box
    double overlap;
    std::vector<Detection> expected;
  };
  const std::vector<Row> rows = {
      {"corners in any order", {30, 40, 10, 20}, {0.9, 0.1}, 0.5, {{0, 0.9, 10, 20, 30, 40}}},
      {"clamped to the input", {-10, 5, 20, 60}, {0.1, 0.8}, 0.5, {{1, 0.8, 0, 5, 20, 48}}},
      {"clamped to nothing", {70, 10, 90, 20}, {0.9, 0.1}, 0.5, {}},
      {"at the threshold", {0, 0, 10, 10}, {0.6, 0.1}, 0.5, {{0, 0.6, 0, 0, 10, 10}}},
      {"not a number", {0, 0, 10, 10}, {kNaN, 0.1}, 0.5, {}},
      {"infinite", {0, 0, 10, 10}, {kInf, 0.1}, 0.5, {}},
      {"a corner not a number", {kNaN, 0, 10, 10}, {0.9, 0.1}, 0.5, {}},
      // Two boxes of one class overlapping by exactly 1/3: both stay at 1/3, the less sure goes
      // below it.
      {"overlap equal to the limit",
       {0, 0, 10, 10, 5, 0, 15, 10},
       {0.7, 0, 0.9, 0},
       1.0 / 3,
       {{0, 0.9, 5, 0, 15, 10}, {0, 0.7, 0, 0, 10, 10}}},
      {"overlap above the limit",
       {0, 0, 10, 10, 5, 0, 15, 10},
       {0.7, 0, 0.9, 0},
       0.3,
       {{0, 0.9, 5, 0, 15, 10}}},
      {"equal scores keep the lower box",
       {0, 0, 10, 10, 1, 0, 11, 10},
       {0.8, 0, 0.8, 0},
       0.5,
       {{0, 0.8, 0, 0, 10, 10}}},
      {"classes never suppress each other",
       {0, 0, 10, 10, 0, 0, 10, 10},
       {0.8, 0, 0, 0.7},
       0.5,
       {{0, 0.8, 0, 0, 10, 10}, {1, 0.7, 0, 0, 10, 10}}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(cnn_decode_outputs(row.boxes, row.scores, 2, 64, 48, 0.6, row.overlap), row.expected)
        << row.name;
  }
  // Ties go to the lower class, and extra values of the longer output are ignored.
  const std::vector<double> four = {0.2, 0.5, 0.5, 0.3, 0.99};
  EXPECT_EQ(cnn_decode_outputs(std::vector<double>{0, 0, 4, 4, 1, 1}, four, 4, 8, 8, 0.1, 0.5),
            (std::vector<Detection>{{1, 0.5, 0, 0, 4, 4}}));
  EXPECT_TRUE(cnn_decode_outputs(std::vector<double>{0, 0, 4, 4}, four, 0, 8, 8, 0.1, 0.5).empty());
}

TEST(CnnInfer, BestClassPerCell) {
  // Two cells, three classes, class-major.
  const std::vector<double> map = {0.2, -kInf, 0.5, kNaN, 0.5, kNaN};
  const std::vector<CellLabel> cells = best_class_per_cell(map, 3, 2);
  ASSERT_EQ(cells.size(), 2U);
  EXPECT_EQ(cells[0].class_index, 1);
  EXPECT_EQ(cells[0].score, 0.5);
  EXPECT_EQ(cells[1].class_index, 0);
  EXPECT_EQ(cells[1].score, -kInf);
  EXPECT_EQ(best_class_per_cell(map, 0, 2)[1].class_index, 0);
}

Frame grey_picture(std::uint32_t w, std::uint32_t h, std::uint8_t v) {
  return Frame::create(w, h, FrameFormat::Mono8, std::vector<std::uint8_t>(w * h, v)).value();
}

TEST(CnnInfer, RunsNetworksAndRefuses) {
  TempFolder folder("cnn-infer");
  using cnn_test::conv_model;
  using cnn_test::write_model;
  // Two classes: 2x and -x + 1 of the grey band.
  Result<CnnModel> seg =
      cnn_load_model(write_model(folder / "seg.onnx", conv_model(1, 2, {2, -1}, {0, 1})));
  ASSERT_TRUE(seg.ok()) << seg.error().text();
  const Region region = region_from_shape(Rect{{8, 8}, 4, 2, 0});
  Result<NetworkOutputs> out =
      cnn_infer(grey_picture(16, 16, 51), region, seg.value(), 0.00392156862745098, 0);
  ASSERT_TRUE(out.ok()) << out.error().text();
  EXPECT_EQ(out->cols, 4U);
  EXPECT_EQ(out->rows, 2U);
  ASSERT_EQ(out->outputs.size(), 1U);
  ASSERT_EQ(out->outputs[0].size(), 16U);
  EXPECT_NEAR(out->outputs[0][0], 0.4, 1e-6);
  EXPECT_NEAR(out->outputs[0][8], 0.8, 1e-6);
  Result<Prediction> p = cnn_predict(seg.value(), grey_picture(16, 16, 51), region, 1.0 / 255, 0);
  ASSERT_TRUE(p.ok());
  const auto& labels = std::get<CellLabels>(p.value());
  EXPECT_EQ(labels.cols, 4U);
  EXPECT_EQ(labels.cells[0].class_index, 1);
  EXPECT_EQ(cnn_detect(seg.value(), grey_picture(16, 16, 51), region, 1.0 / 255, 0, 0.6, 0.5)
                .error()
                .message(),
            "this network is not a detector");
  // The crop's refusal is passed on.
  EXPECT_EQ(cnn_infer(grey_picture(16, 16, 51), region_from_shape(Rect{{15, 8}, 4, 2, 0}),
                      seg.value(), 1.0 / 255, 0)
                .error()
                .message(),
            "the region reaches off the picture: the network's cell (3, 0) lands at (16.5, 7.5) "
            "and the picture is 16x16");

  // An output of doubles.
  Result<CnnModel> wide = cnn_load_model(write_model(folder / "f64.onnx", [&] {
    cnn_test::ModelWriter m;
    m.input("x", test::onnx::kFloat, {1, 1, "h", "w"});
    m.initializer(test::onnx::f32("w", {2, 1, 1, 1}, {2, -1}));
    m.node("Conv", {"x", "w"}, {"y"});
    m.node("Cast", {"y"}, {"y64"}).attr("to", test::onnx::kDouble);
    m.output("y64", test::onnx::kDouble, {1, 2, "h", "w"});
    return m;
  }()));
  ASSERT_TRUE(wide.ok()) << wide.error().text();
  EXPECT_EQ(
      cnn_infer(grey_picture(16, 16, 51), region, wide.value(), 1.0 / 255, 0).error().message(),
      "the network's output is not float32");

  // A network that takes 8x8 and is handed a grid of another size refuses the frame.
  Result<CnnModel> fixed = cnn_load_model(
      write_model(folder / "fixed.onnx", conv_model(1, 2, {2, -1}, {0, 1}, {}, 8, 8)));
  ASSERT_TRUE(fixed.ok());
  CnnModel misfit = fixed.value();
  misfit.input_size = std::make_pair(4, 4);
  EXPECT_EQ(cnn_infer(grey_picture(16, 16, 51), region, misfit, 1.0 / 255, 0).error().message(),
            "the network refused the frame");

  // A segmenter whose map is smaller than its classes over the grid is not read past.
  CnnModel short_map = seg.value();
  short_map.output_size = std::make_pair(4, 4);
  EXPECT_EQ(
      cnn_predict(short_map, grey_picture(16, 16, 51), region, 1.0 / 255, 0).error().message(),
      "the network's map holds 16 values, and 2 classes over 4x4 cells need 32");
}

// The committed models answer through the whole road as their plan does on the same tensor.
TEST(CnnInfer, CommittedModelsAnswer) {
  const std::filesystem::path fixtures = VELMOR_NN_FIXTURES;
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 64 * 64 * 3; ++i) bytes.push_back(static_cast<std::uint8_t>((i * 37) % 256));
  const Frame picture = Frame::create(64, 64, FrameFormat::Rgb8, bytes).value();

  Result<CnnModel> classifier = cnn_open_model((fixtures / "classifier_3band.onnx").string());
  ASSERT_TRUE(classifier.ok()) << classifier.error().text();
  ASSERT_TRUE(classifier->input_size);
  const auto [h, w] = *classifier->input_size;
  const Region region =
      region_from_shape(Rect{{32, 32}, static_cast<double>(w), static_cast<double>(h), 0});
  Result<Prediction> scores = cnn_predict(classifier.value(), picture, region, 1.0 / 255, 0);
  ASSERT_TRUE(scores.ok()) << scores.error().text();
  Result<NetworkCrop> crop = cnn_crop_to_tensor(picture, region, classifier->input_size, 3, 1);
  ASSERT_TRUE(crop.ok());
  std::vector<float> in;
  for (std::uint8_t v : crop->values) in.push_back(static_cast<float>(v / 255.0));
  Result<std::vector<nn::Tensor>> direct = classifier->plan->run(
      nn::Tensor::f32({1, 3, static_cast<std::int64_t>(h), static_cast<std::int64_t>(w)}, in));
  ASSERT_TRUE(direct.ok());
  const std::vector<double>& got = std::get<ClassScores>(scores.value()).scores;
  ASSERT_EQ(got.size(), direct->at(0).floats().size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], direct->at(0).floats()[i]);

  Result<CnnModel> detector = cnn_open_model((fixtures / "detector.onnx").string());
  ASSERT_TRUE(detector.ok()) << detector.error().text();
  EXPECT_EQ(detector->task, CnnTask::detect);
  ASSERT_TRUE(detector->input_size);
  const auto [dh, dw] = *detector->input_size;
  const Region dregion =
      region_from_shape(Rect{{32, 32}, static_cast<double>(dw), static_cast<double>(dh), 0});
  Result<std::vector<Detection>> found =
      cnn_detect(detector.value(), picture, dregion, 1.0 / 255, 0, 0.0, 0.5);
  ASSERT_TRUE(found.ok()) << found.error().text();
  for (const Detection& d : found.value()) {
    EXPECT_LE(d.x1, static_cast<double>(dw));
    EXPECT_LE(d.y1, static_cast<double>(dh));
    EXPECT_LT(d.class_index, detector->class_count);
  }
  EXPECT_TRUE(std::holds_alternative<Detections>(
      cnn_predict(detector.value(), picture, dregion, 1.0 / 255, 0).value()));
}

}  // namespace
}  // namespace velmor::nodes
