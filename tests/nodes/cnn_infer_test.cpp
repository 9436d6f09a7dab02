// Running networks on a region and decoding what they answer.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>

#include "geometry/region_geometry.hpp"
#include "nodes/cnn/cnn_infer.hpp"
#include "nodes/cnn_test_support.hpp"
#include "support/temp_folder.hpp"

namespace velmor::nodes {
namespace {

using velmor::test::TempFolder;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The offset is added to the byte before the scale multiplies it: with a scale of 1/128 and an
// offset of -128, byte 0 gives -1 and byte 255 gives 127/128 = 0.9921875. The comparisons are
// exact, so a change in how the float is rounded shows up here.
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
  // Each expected detection reads class, score, then the left, top, right and bottom edges. A
  // score equal to the 0.6 minimum is kept. A box lying from x = 70 to 90 has no width left once
  // clamped to 64, so it is dropped. Two 10x10 boxes shifted by 5 share 50 of 150 units of area,
  // which is the 1/3 of the overlap rows; shifted by 1 they share 90 of 110, well above 0.5.
  // Survivors come out with the surest first, whatever their order in the input.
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
    // The input is 64 wide and 48 high. The two differ so that swapping the clamping limits would
    // change the expected boxes.
    EXPECT_EQ(cnn_decode_outputs(row.boxes, row.scores, 2, 64, 48, 0.6, row.overlap), row.expected)
        << row.name;
  }
  // Ties go to the lower class, and extra values of the longer output are ignored.
  const std::vector<double> four = {0.2, 0.5, 0.5, 0.3, 0.99};
  // The six coordinates hold one whole box and the five scores one whole row of four classes, so a
  // single detection comes out. The stray 0.99 must not be taken for a score of that box, and
  // classes 1 and 2 tie at 0.5, which class 1 wins.
  EXPECT_EQ(cnn_decode_outputs(std::vector<double>{0, 0, 4, 4, 1, 1}, four, 4, 8, 8, 0.1, 0.5),
            (std::vector<Detection>{{1, 0.5, 0, 0, 4, 4}}));
  // With zero classes no box has a score to be judged by, so the answer is an empty list, not a
  // failure.
  EXPECT_TRUE(cnn_decode_outputs(std::vector<double>{0, 0, 4, 4}, four, 0, 8, 8, 0.1, 0.5).empty());
}

TEST(CnnInfer, BestClassPerCell) {
  // Two cells, three classes, class-major.
  const std::vector<double> map = {0.2, -kInf, 0.5, kNaN, 0.5, kNaN};
  // Class c of cell i sits at c * 2 + i. Cell 0 therefore reads 0.2, 0.5, 0.5 and cell 1 reads
  // -infinity, NaN, NaN.
  const std::vector<CellLabel> cells = best_class_per_cell(map, 3, 2);
  ASSERT_EQ(cells.size(), 2U);
  EXPECT_EQ(cells[0].class_index, 1);
  EXPECT_EQ(cells[0].score, 0.5);
  // A NaN never beats the score held so far, not even -infinity, so the cell stays with class 0
  // and keeps that class's score.
  EXPECT_EQ(cells[1].class_index, 0);
  EXPECT_EQ(cells[1].score, -kInf);
  // Zero classes still give one label per cell, with class 0 standing in, so callers can index by
  // cell.
  EXPECT_EQ(best_class_per_cell(map, 0, 2)[1].class_index, 0);
}

// Every pixel holds the same byte, so the network's input values do not depend on where a region
// lies inside the picture.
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
  // The shape is given by its centre, width, height and angle, so this region spans x from 6 to 10
  // and y from 7 to 9, and its grid is 4 columns by 2 rows.
  const Region region = region_from_shape(Rect{{8, 8}, 4, 2, 0});
  Result<NetworkOutputs> out =
      cnn_infer(grey_picture(16, 16, 51), region, seg.value(), 0.00392156862745098, 0);
  ASSERT_TRUE(out.ok()) << out.error().text();
  EXPECT_EQ(out->cols, 4U);
  EXPECT_EQ(out->rows, 2U);
  ASSERT_EQ(out->outputs.size(), 1U);
  // Two classes over 4x2 cells make 16 values, laid out class by class, so index 8 is the first
  // cell of class 1. Byte 51 scales to 0.2, which gives 2 * 0.2 = 0.4 for class 0 and 1 - 0.2 =
  // 0.8 for class 1.
  ASSERT_EQ(out->outputs[0].size(), 16U);
  EXPECT_NEAR(out->outputs[0][0], 0.4, 1e-6);
  EXPECT_NEAR(out->outputs[0][8], 0.8, 1e-6);
  Result<Prediction> p = cnn_predict(seg.value(), grey_picture(16, 16, 51), region, 1.0 / 255, 0);
  ASSERT_TRUE(p.ok());
  const auto& labels = std::get<CellLabels>(p.value());
  EXPECT_EQ(labels.cols, 4U);
  // Class 1 wins with 0.8 against 0.4.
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
    // The convolution itself works in float32; only this cast makes the output double. The network
    // still loads, and the refusal comes when it is run.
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
  // Only the copy's recorded input size changes, while the network inside still demands 8x8. The
  // record and the network then disagree, which brings out the refusal at run time.
  CnnModel misfit = fixed.value();
  misfit.input_size = std::make_pair(4, 4);
  EXPECT_EQ(cnn_infer(grey_picture(16, 16, 51), region, misfit, 1.0 / 255, 0).error().message(),
            "the network refused the frame");

  // A segmenter whose map is smaller than its classes over the grid is not read past.
  CnnModel short_map = seg.value();
  // The network still answers 2 classes over 4x2 cells, 16 values, while the altered record
  // promises 4x4 cells and so 2 * 16 = 32. The length has to be checked before the cells are
  // labelled, or the labelling would read beyond the output.
  short_map.output_size = std::make_pair(4, 4);
  EXPECT_EQ(
      cnn_predict(short_map, grey_picture(16, 16, 51), region, 1.0 / 255, 0).error().message(),
      "the network's map holds 16 values, and 2 classes over 4x4 cells need 32");
}

// PyTorch's answers for a network fed a picture's bytes the way the node feeds them
// (NAME.bytes.json of tests/fixtures/nn/export.py).
struct TorchAnswer {
  // The shape of the network's input as batch, bands, height, width; the test builds its picture
  // from the last three.
  std::vector<std::int64_t> input;
  std::vector<std::vector<double>> outputs;
};

// Only the first run in the file is used. A missing file or key makes the JSON library throw,
// which fails the test instead of comparing against empty answers.
TorchAnswer torch_answer(const std::string& name) {
  std::ifstream in(std::string(VELMOR_NN_FIXTURES) + "/" + name + ".bytes.json");
  const nlohmann::json doc = nlohmann::json::parse(in);
  const nlohmann::json& run = doc.at("runs").at(0);
  TorchAnswer answer;
  answer.input = run.at("input").get<std::vector<std::int64_t>>();
  for (const auto& out : run.at("outputs")) {
    answer.outputs.push_back(out.at("data").get<std::vector<double>>());
  }
  return answer;
}

// The picture whose crop is the export's input: band k of pixel (x, y) is the byte
// ((k H W + y W + x) 37) mod 256.
Frame byte_picture(std::int64_t bands, std::int64_t h, std::int64_t w) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(bands * h * w));
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      for (std::int64_t k = 0; k < bands; ++k) {
        // The bytes are stored pixel by pixel with the bands side by side, while the value follows
        // the band-by-band order of the network's input. In a 2x2 picture of three bands, band 2
        // of pixel (1, 0) is stored at index 5 and holds (9 * 37) mod 256 = 77. Mixing up the two
        // layouts would change the answers.
        bytes[static_cast<std::size_t>((y * w + x) * bands + k)] =
            static_cast<std::uint8_t>(((k * h * w + y * w + x) * 37) % 256);
      }
    }
  }
  return Frame::create(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                       bands == 1 ? FrameFormat::Mono8 : FrameFormat::Rgb8, std::move(bytes))
      .value();
}

void expect_close(const std::vector<double>& ours, const std::vector<double>& torch,
                  const std::string& what) {
  // A failed assertion leaves this helper only, not the calling test. It is needed because the
  // loop indexes both vectors by the length of the first.
  ASSERT_EQ(ours.size(), torch.size()) << what;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    // The tolerance is absolute near zero and relative for large values: 0.0001 at 0, about 0.01
    // at 100. A NaN on either side fails, since the comparison is then false.
    EXPECT_LE(std::abs(ours[i] - torch[i]), 1e-4 * (1 + std::abs(torch[i]))) << what << " " << i;
  }
}

TEST(CnnInfer, AnswersAsPyTorchDid) {
  for (const char* name :
       {"classifier_3band", "classifier_1band", "segmenter", "detector", "anomaly"}) {
    SCOPED_TRACE(name);
    const TorchAnswer torch = torch_answer(name);
    Result<CnnModel> model = cnn_open_model(std::string(VELMOR_NN_FIXTURES) + "/" + name + ".onnx");
    ASSERT_TRUE(model.ok()) << model.error().text();
    const std::int64_t h = torch.input[2];
    const std::int64_t w = torch.input[3];
    const Frame picture = byte_picture(torch.input[1], h, w);
    // The region is centred on the picture and has its full size, so the crop covers the whole
    // picture.
    const Region region =
        region_from_shape(Rect{{static_cast<double>(w) / 2, static_cast<double>(h) / 2},
                               static_cast<double>(w),
                               static_cast<double>(h),
                               0});
    Result<NetworkOutputs> out = cnn_infer(picture, region, model.value(), 1.0 / 255, 0);
    ASSERT_TRUE(out.ok()) << out.error().text();
    // The counts must match before the loop below indexes both lists.
    ASSERT_EQ(out->outputs.size(), torch.outputs.size());
    for (std::size_t o = 0; o < torch.outputs.size(); ++o) {
      expect_close(out->outputs[o], torch.outputs[o], "output " + std::to_string(o));
    }
    Result<Prediction> p = cnn_predict(model.value(), picture, region, 1.0 / 255, 0);
    ASSERT_TRUE(p.ok()) << p.error().text();
    switch (model->task) {
      case CnnTask::classify:
        expect_close(std::get<ClassScores>(p.value()).scores, torch.outputs[0], "scores");
        break;
      case CnnTask::segment: {
        const auto& labels = std::get<CellLabels>(p.value());
        // The expected labels come from PyTorch's map through the same labelling function, so this
        // case checks that the two maps agree on the winner in each cell. Scores are left to the
        // raw comparison above.
        const std::vector<CellLabel> expected =
            best_class_per_cell(torch.outputs[0], model->class_count, labels.cols * labels.rows);
        ASSERT_EQ(labels.cells.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
          EXPECT_EQ(labels.cells[i].class_index, expected[i].class_index) << i;
        }
        break;
      }
      case CnnTask::anomaly:
        expect_close(std::get<AnomalyMap>(p.value()).scores, torch.outputs[0], "map");
        break;
      case CnnTask::detect: {
        const auto& found = std::get<Detections>(p.value()).detections;
        // No score or overlap limit is handed to cnn_predict above, so the 0.6 and 0.5 here have
        // to select as many boxes as its own limits do. Only the number of boxes is compared; the
        // raw corners and scores were already checked within tolerance.
        const std::vector<Detection> expected = cnn_decode_outputs(
            torch.outputs[0], torch.outputs[1], model->class_count, out->cols, out->rows, 0.6, 0.5);
        EXPECT_EQ(found.size(), expected.size());
        break;
      }
    }
  }
}

}  // namespace
}  // namespace velmor::nodes
