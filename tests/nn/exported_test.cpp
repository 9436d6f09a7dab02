// The networks of the Gym's four structures, exported by PyTorch (tests/fixtures/nn/export.py):
// ours answers as PyTorch did, at any worker count.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "nn/network.hpp"
#include "nn/nn_support.hpp"
#include "nn/onnx_model.hpp"
#include "nn/plan.hpp"
#include "support/temp_folder.hpp"

namespace velmor::nn {
namespace {

// The fixture folder comes in as the macro VELMOR_NN_FIXTURES, so the test target must be built
// with it defined as a string.
std::filesystem::path fixture(const std::string& name) {
  return std::filesystem::path(VELMOR_NN_FIXTURES) / name;
}

// The export script's input: element i is ((i * 7919) mod 1000) / 1000.
Tensor picture(const std::vector<std::int64_t>& shape) {
  // Starting from 1 makes a shape without dimensions give a single element, as a scalar has.
  std::int64_t n = 1;
  for (std::int64_t d : shape) n *= d;
  std::vector<float> v;
  // The product is taken in 64-bit integers and reduced before it becomes a float: element 1 is
  // 919 / 1000 = 0.919, and element 2 is 15838 mod 1000 = 838, so 0.838. Any change here must be
  // made in the export script too, or the stored answers belong to another input.
  for (std::int64_t i = 0; i < n; ++i) v.push_back(static_cast<float>((i * 7919) % 1000) / 1000.0F);
  return Tensor::f32(shape, std::move(v));
}

// Joins the dimensions with commas, an open one by its name, as in "1,3,height,width". The shape
// is dereferenced unchecked, so the value must have one after analysis.
std::string dims_text(const ValueInfo& info) {
  std::string text;
  for (const Dim& d : *info.shape) text += (text.empty() ? "" : ",") + d.text();
  return text;
}

// One row for each exported network; the name finds both its .onnx file and the .json file with
// PyTorch's answers.
struct Exported {
  const char* name;
  const char* input;    // the input's dimensions after analysis
  const char* outputs;  // each output's, joined by " and "
  const char* task;
};

TEST(NnExported, TheGymsNetworksAnswerAsPyTorchDid) {
  const Exported table[] = {
      {"classifier_3band", "1,3,32,32", "1,4", "classify"},
      {"classifier_1band", "1,1,32,32", "1,4", "classify"},
      {"segmenter", "1,3,height,width", "1,3,height,width", "segment"},
      {"detector", "1,3,24,32", "1,120,4 and 1,120,3", "detect"},
      {"anomaly", "1,3,28,42", "1,1,2,3", "anomaly"},
  };
  Workers two(2), seven(7);
  for (const Exported& e : table) {
    std::filesystem::path file = fixture(std::string(e.name) + ".onnx");
    auto model = read_model(file);
    ASSERT_TRUE(model.ok()) << e.name << ": " << model.error().text();
    EXPECT_EQ(model->model_version, 3) << e.name;
    ASSERT_FALSE(model->metadata.empty());
    // The task must be the first metadata entry, not merely one among them.
    EXPECT_EQ(model->metadata[0], (std::pair<std::string, std::string>{"velmor.task", e.task}));
    auto plan = load_plan(file);
    ASSERT_TRUE(plan.ok()) << e.name << ": " << plan.error().text();
    // The segmenter's height and width stay open by name, so its one plan must serve whatever
    // picture sizes its runs give.
    EXPECT_EQ(dims_text((*plan)->input()), e.input) << e.name;
    std::string outputs;
    for (const ValueInfo& o : (*plan)->outputs())
      outputs += (outputs.empty() ? "" : " and ") + dims_text(o);
    EXPECT_EQ(outputs, e.outputs) << e.name;
    std::ifstream in(fixture(std::string(e.name) + ".json"));
    nlohmann::json expected = nlohmann::json::parse(in);
    for (const auto& run : expected.at("runs")) {
      // Each recorded run carries its own input shape, and the picture is made anew from that
      // shape rather than read from the JSON.
      Tensor x = picture(run.at("input").get<std::vector<std::int64_t>>());
      auto ours = (*plan)->run(x);
      ASSERT_TRUE(ours.ok()) << e.name << ": " << ours.error().text();
      // The counts must match before the loop below indexes both lists by the same k.
      ASSERT_EQ(ours->size(), run.at("outputs").size()) << e.name;
      for (std::size_t k = 0; k < ours->size(); ++k) {
        const auto& theirs = run.at("outputs")[k];
        EXPECT_EQ((*ours)[k].shape(), theirs.at("dims").get<std::vector<std::int64_t>>()) << e.name;
        EXPECT_LE(test::relative_gap(test::reals((*ours)[k]),
                                     theirs.at("data").get<std::vector<double>>()),
                  1e-4)
            << e.name << " output " << k;
      }
      // Splitting the work may not change a single value, so these runs are compared exactly with
      // the run given no workers, while PyTorch's answers above are allowed a relative gap of
      // 1e-4.
      for (Workers* w : {&two, &seven}) {
        auto again = (*plan)->run(x, w);
        ASSERT_TRUE(again.ok()) << e.name;
        for (std::size_t k = 0; k < ours->size(); ++k) {
          EXPECT_EQ((*again)[k].floats(), (*ours)[k].floats()) << e.name << " at " << w->threads();
        }
      }
    }
  }
}

// onnxruntime reads the same files and agrees too.
TEST(NnExported, OnnxruntimeAgrees) {
  test::TempFolder folder("nn-exported");
  const char* names[] = {"classifier_3band", "classifier_1band", "segmenter", "detector",
                         "anomaly"};
  // Matched to the names by position. The segmenter's open height and width are filled in here as
  // 11 and 23.
  const std::vector<std::int64_t> shapes[] = {
      {1, 3, 32, 32}, {1, 1, 32, 32}, {1, 3, 11, 23}, {1, 3, 24, 32}, {1, 3, 28, 42}};
  std::vector<test::OracleCase> cases;
  std::vector<std::vector<Tensor>> ours;
  for (std::size_t i = 0; i < std::size(names); ++i) {
    std::filesystem::path file = fixture(std::string(names[i]) + ".onnx");
    auto plan = load_plan(file);
    ASSERT_TRUE(plan.ok()) << names[i];
    Tensor x = picture(shapes[i]);
    auto out = (*plan)->run(x);
    ASSERT_TRUE(out.ok()) << names[i] << ": " << out.error().text();
    ours.push_back(std::move(out).value());
    cases.push_back({file, "image", shapes[i], x.floats()});
  }
  // The skip comes after the loop so that every network is still loaded and run where onnxruntime
  // cannot be.
  if (!test::oracle_runs_here()) GTEST_SKIP() << test::oracle_elsewhere;
  std::vector<test::OracleAnswer> answers = test::run_oracle(cases, folder.path());
  ASSERT_EQ(answers.size(), cases.size());
  for (std::size_t i = 0; i < answers.size(); ++i) {
    ASSERT_TRUE(answers[i].ok) << names[i] << ": " << answers[i].error;
    ASSERT_EQ(answers[i].outputs.size(), ours[i].size());
    for (std::size_t k = 0; k < ours[i].size(); ++k) {
      EXPECT_EQ(answers[i].outputs[k].dims, ours[i][k].shape()) << names[i];
      EXPECT_LE(test::relative_gap(test::reals(ours[i][k]), answers[i].outputs[k].data), 1e-4)
          << names[i] << " output " << k;
    }
  }
}

// Looks at the nodes left after analysis, before any plan is made. A Cast still in the list would
// be work repeated at every run instead of a constant worked out once.
TEST(NnExported, HalfWeightsAreCastOnceAtLoad) {
  auto model = read_model(fixture("anomaly.onnx"));
  ASSERT_TRUE(model.ok());
  auto network = build_network(*model);
  ASSERT_TRUE(network.ok());
  auto analysed = analyse_network(std::move(network).value());
  ASSERT_TRUE(analysed.ok()) << analysed.error().text();
  for (const Node& node : analysed->nodes()) {
    EXPECT_NE(node.op, "Cast") << node.label();
    EXPECT_NE(node.op, "Shape") << node.label();  // fixed sizes leave no shape arithmetic
  }
}

}  // namespace
}  // namespace velmor::nn
