// Analysis at load (Identity dropped, constants computed, shapes worked out with symbols) and
// plans over open input sizes.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "nn/network.hpp"
#include "nn/nn_support.hpp"
#include "nn/onnx_model.hpp"
#include "nn/onnx_writer.hpp"

namespace velmor::nn {
namespace {

using test::onnx::f32;
using test::onnx::i64;
using test::onnx::ModelWriter;
using Ints = std::vector<std::int64_t>;

Result<Network> analysed(const ModelWriter& m) {
  VELMOR_TRY_ASSIGN(ModelProto model, parse_model(m.bytes()));
  VELMOR_TRY_ASSIGN(Network network, build_network(model));
  return analyse_network(std::move(network));
}

// A segmenter's tail as torch writes it for open sizes: the input's height and width taken
// with Shape, Slice and Concat as the sizes of a Resize back to the input's size.
ModelWriter open_size_segmenter() {
  ModelWriter m;
  m.input("image", test::onnx::kFloat, {1, 3, "height", "width"});
  test::onnx::TensorSpec w = f32("w", {5, 3, 3, 3}, test::onnx::seeded(135, 3));
  w.type = test::onnx::kFloat16;  // stored half, cast back as the Gym's exporter does
  m.initializer(w);
  m.node("Cast", {"w"}, {"w32"}).attr("to", test::onnx::kFloat);
  m.node("Identity", {"w32"}, {"w_id"});
  m.node("Conv", {"image", "w_id"}, {"c"})
      .attr("strides", Ints{2, 2})
      .attr("pads", Ints{1, 1, 1, 1});
  m.initializer(i64("start", {1}, {2}));
  m.initializer(i64("end", {1}, {4}));
  m.initializer(i64("lead", {2}, {1, 5}));
  m.node("Shape", {"image"}, {"s"});
  m.node("Slice", {"s", "start", "end"}, {"hw"});
  m.node("Concat", {"lead", "hw"}, {"sizes"}).attr("axis", 0);
  m.initializer(f32("roi", {0}, {}));
  m.node("Resize", {"c", "roi", "", "sizes"}, {"up"})
      .attr("mode", "linear")
      .attr("coordinate_transformation_mode", "half_pixel");
  m.node("Softmax", {"up"}, {"scores"}).attr("axis", 1);
  m.output("scores", test::onnx::kFloat, {1, "classes", "height", ""});
  return m;
}

TEST(NnAnalysis, DropsIdentityFoldsConstantsAndCarriesSymbols) {
  auto network = analysed(open_size_segmenter());
  ASSERT_TRUE(network.ok()) << network.error().text();
  std::vector<std::string> ops;
  for (const Node& n : network->nodes()) ops.push_back(n.op);
  // The cast of the half weights, the Identity and the shape arithmetic are gone.
  EXPECT_EQ(ops,
            (std::vector<std::string>{"Conv", "Shape", "Slice", "Concat", "Resize", "Softmax"}));
  const auto& dims = *network->outputs()[0].shape;
  ASSERT_EQ(dims.size(), 4U);
  EXPECT_EQ(dims[1], Dim::fixed(5));  // declared open, worked out fixed
  EXPECT_EQ(dims[2], Dim::open("height"));
  EXPECT_EQ(dims[3], Dim::open("width"));  // unnamed in the file, the input's symbol
}

TEST(NnAnalysis, FixedShapesFoldTheShapeArithmeticAway) {
  ModelWriter m = open_size_segmenter();
  // The same graph with a fixed input: every Shape is a constant and only layers remain.
  std::string bytes = m.bytes();
  auto model = parse_model(bytes);
  ASSERT_TRUE(model.ok());
  model->graph.inputs[0].shape =
      std::vector<Dim>{Dim::fixed(1), Dim::fixed(3), Dim::fixed(12), Dim::fixed(10)};
  auto network = build_network(*model);
  ASSERT_TRUE(network.ok());
  auto done = analyse_network(std::move(network).value());
  ASSERT_TRUE(done.ok()) << done.error().text();
  std::vector<std::string> ops;
  for (const Node& n : done->nodes()) ops.push_back(n.op);
  EXPECT_EQ(ops, (std::vector<std::string>{"Conv", "Resize", "Softmax"}));
  EXPECT_EQ(*done->outputs()[0].shape,
            (std::vector<Dim>{Dim::fixed(1), Dim::fixed(5), Dim::fixed(12), Dim::fixed(10)}));
}

TEST(NnAnalysis, RefusesADeclaredOutputThatDisagreesWithTheGraph) {
  ModelWriter m;
  m.input("x", test::onnx::kFloat, {1, 4});
  m.initializer(f32("w", {4, 3}, test::onnx::seeded(12, 1)));
  m.node("MatMul", {"x", "w"}, {"y"});
  m.output("y", test::onnx::kFloat, {1, 2});
  auto network = analysed(m);
  ASSERT_FALSE(network.ok());
  EXPECT_NE(network.error().text().find("dimension 1 of 2, and the graph makes 3"),
            std::string::npos)
      << network.error().text();
}

TEST(NnAnalysis, APlanRunsEachOpenSizeAndRefusesAnInputThatDoesNotFit) {
  auto plan = test::plan_from_bytes(open_size_segmenter().bytes());
  ASSERT_TRUE(plan.ok()) << plan.error().text();
  std::shared_ptr<const Plan> copy = *plan;  // copies share the one plan
  for (auto [h, w] : {std::pair<std::int64_t, std::int64_t>{8, 6}, {5, 9}}) {
    Tensor x =
        Tensor::f32({1, 3, h, w}, test::onnx::seeded(static_cast<std::size_t>(3 * h * w), 4));
    auto out = copy->run(x);
    ASSERT_TRUE(out.ok()) << out.error().text();
    EXPECT_EQ((*out)[0].shape(), (Ints{1, 5, h, w}));
    EXPECT_EQ((*out)[0].type(), ElementType::Float32);
    auto again = (*plan)->run(x);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ((*again)[0].floats(), (*out)[0].floats());
  }
  auto wrong_bands = copy->run(Tensor::f32({1, 1, 4, 4}, std::vector<float>(16, 0.0F)));
  ASSERT_FALSE(wrong_bands.ok());
  EXPECT_NE(wrong_bands.error().text().find("[1, 3, height, width]"), std::string::npos)
      << wrong_bands.error().text();
  EXPECT_FALSE(copy->run(Tensor::f32({3, 4, 4}, std::vector<float>(48, 0.0F))).ok());
  EXPECT_FALSE(copy->run(Tensor::i64({1, 3, 1, 1}, {0, 0, 0})).ok());
  EXPECT_FALSE(make_f32_tensor({1, 3, 2, 2}, std::vector<float>(11, 0.0F)).ok());
}

TEST(NnAnalysis, RefusesARunPastTwoToThe31Elements) {
  ModelWriter m;
  m.input("x", test::onnx::kFloat, {1, "n"});
  m.initializer(i64("reps", {2}, {1LL << 20, 1LL << 12}));
  m.node("Tile", {"x", "reps"}, {"y"});
  m.output_unshaped("y", test::onnx::kFloat);
  auto plan = test::plan_from_bytes(m.bytes());
  ASSERT_TRUE(plan.ok()) << plan.error().text();
  auto out = (*plan)->run(Tensor::f32({1, 2}, {1.0F, 2.0F}));
  ASSERT_FALSE(out.ok());
  EXPECT_NE(out.error().text().find("2^31"), std::string::npos) << out.error().text();
}

// Attributes and shapes at the edges of 64 bits load and run or refuse, and never overflow.
TEST(NnAnalysis, ExtremeAttributesNeverOverflow) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Extreme {
    const char* name;
    std::function<void(ModelWriter&)> body;
    bool loads;
  };
  const Extreme table[] = {
      {"huge pads",
       [](ModelWriter& m) {
         m.initializer(f32("w", {1, 2, 1, 1}, {1.0F, 1.0F}));
         m.node("Conv", {"x", "w"}, {"y"}).attr("pads", Ints{kMax / 2, 0, kMax / 2, 0});
       },
       false},
      {"huge strides",
       [](ModelWriter& m) {
         m.initializer(f32("w", {1, 2, 1, 1}, {1.0F, 1.0F}));
         m.node("Conv", {"x", "w"}, {"y"}).attr("strides", Ints{kMax, kMax});
       },
       false},
      {"huge groups",
       [](ModelWriter& m) {
         m.initializer(f32("w", {1, 2, 1, 1}, {1.0F, 1.0F}));
         m.node("Conv", {"x", "w"}, {"y"}).attr("group", kMax);
       },
       false},
      {"the largest slice steps",
       [](ModelWriter& m) {
         m.initializer(i64("s", {2}, {0, -1}));
         m.initializer(i64("e", {2}, {kMax, kMin}));
         m.initializer(i64("a", {2}, {2, 3}));
         m.initializer(i64("k", {2}, {kMax, kMin}));
         m.node("Slice", {"x", "s", "e", "a", "k"}, {"y"});
       },
       true},
      {"huge tiles",
       [](ModelWriter& m) {
         m.initializer(i64("r", {4}, {kMax, kMax, 1, 1}));
         m.node("Tile", {"x", "r"}, {"y"});
       },
       true},  // refused when run
      {"shape arithmetic that wraps",
       [](ModelWriter& m) {
         m.initializer(i64("big", {4}, {kMax, kMax, kMax, kMax}));
         m.node("Shape", {"x"}, {"s"});
         m.node("Mul", {"s", "big"}, {"p"});
         m.node("Add", {"p", "big"}, {"q"});
         m.node("Reshape", {"x", "q"}, {"y"});
       },
       true},  // the open width leaves the shape to the run, which refuses it
  };
  for (const Extreme& e : table) {
    ModelWriter m;
    m.input("x", test::onnx::kFloat, {1, 2, 3, "w"});
    e.body(m);
    m.output_unshaped("y", test::onnx::kFloat);
    auto plan = test::plan_from_bytes(m.bytes());
    EXPECT_EQ(plan.ok(), e.loads) << e.name << (plan.ok() ? "" : ": " + plan.error().text());
    if (plan.ok()) {
      auto out = (*plan)->run(Tensor::f32({1, 2, 3, 4}, std::vector<float>(24, 1.0F)));
      if (std::string(e.name) == "the largest slice steps") {
        ASSERT_TRUE(out.ok()) << out.error().text();
        EXPECT_EQ((*out)[0].shape(), (Ints{1, 2, 1, 1}));
      } else {
        EXPECT_FALSE(out.ok()) << e.name;
      }
    }
  }
  ModelWriter huge;
  huge.input("x", test::onnx::kFloat, {std::int64_t{1} << 62, 2});
  huge.node("Flatten", {"x"}, {"y"}).attr("axis", 0);
  huge.output_unshaped("y", test::onnx::kFloat);
  EXPECT_FALSE(test::plan_from_bytes(huge.bytes()).ok());
}

}  // namespace
}  // namespace velmor::nn
