// Each operator against onnxruntime on the same file: |ours - theirs| <= 1e-5 (1 + |theirs|).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>

#include "nn/nn_support.hpp"
#include "nn/onnx_writer.hpp"
#include "support/temp_folder.hpp"

namespace velmor::nn {
namespace {

using test::onnx::f32;
using test::onnx::i64;
using test::onnx::ModelWriter;
using Ints = std::vector<std::int64_t>;

// Slice ends far outside any dimension, which the operator clamps: kMax runs to the end going
// forwards, kMin past element 0 going backwards.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Both tests declare x before calling body and y after it, so body must produce y but not declare
// it. It declares further outputs itself, and output_type has to match the type y really has.
struct OpCase {
  const char* name;
  Ints input;                              // the shape of the float input x
  std::function<void(ModelWriter&)> body;  // nodes from x to y (and more outputs)
  std::int64_t opset = 17;
  std::int64_t output_type = test::onnx::kFloat;
};

// Adds weights w, bias b and the Conv node, then lets attrs finish the node. The bias has one
// number per output channel, w_shape[0], and the next seed, so that it does not repeat the
// weights.
void conv(ModelWriter& m, Ints w_shape, std::uint32_t seed,
          std::function<void(test::onnx::NodeWriter&)> attrs) {
  std::int64_t n = 1;
  for (std::int64_t d : w_shape) n *= d;
  m.initializer(f32("w", w_shape, test::onnx::seeded(static_cast<std::size_t>(n), seed)));
  m.initializer(
      f32("b", {w_shape[0]}, test::onnx::seeded(static_cast<std::size_t>(w_shape[0]), seed + 1)));
  attrs(m.node("Conv", {"x", "w", "b"}, {"y"}));
}

// Scales are used when given, else sizes; the other list is ignored. Both tensors are declared
// with four elements, so x must have rank 4.
void resize(ModelWriter& m, const char* mode, const char* transform, const char* nearest,
            std::vector<float> scales, Ints sizes) {
  m.initializer(f32("roi", {0}, {}));
  std::vector<std::string> ins = {"x", "roi"};
  if (!scales.empty()) {
    m.initializer(f32("scales", {4}, scales));
    ins.push_back("scales");
  } else {
    m.initializer(i64("sizes", {4}, sizes));
    // The empty name fills the scales position, since sizes is the fourth input.
    ins.emplace_back("");
    ins.push_back("sizes");
  }
  auto& n = m.node("Resize", ins, {"y"})
                .attr("mode", mode)
                .attr("coordinate_transformation_mode", transform);
  // An empty text leaves the attribute out, as the linear cases do; nearest must not be null.
  if (nearest[0] != 0) n.attr("nearest_mode", nearest);
}

std::vector<OpCase> cases() {
  using NW = test::onnx::NodeWriter;
  std::vector<OpCase> c;
  // One pixel of padding on each side keeps the 8x8 size: 8 + 2 - 3 + 1 = 8.
  c.push_back({"conv 3x3 padded", {1, 3, 8, 8}, [](ModelWriter& m) {
                 conv(m, {4, 3, 3, 3}, 10, [](NW& n) { n.attr("pads", Ints{1, 1, 1, 1}); });
               }});
  // As many groups as channels, so each filter sees one channel and the weight's second dimension
  // is 4 / 4 = 1. Each side gives (9 + 2 - 3) / 2 + 1 = 5.
  c.push_back({"conv depthwise strided", {1, 4, 9, 9}, [](ModelWriter& m) {
                 conv(m, {4, 1, 3, 3}, 11, [](NW& n) {
                   n.attr("group", 4).attr("strides", Ints{2, 2}).attr("pads", Ints{1, 1, 1, 1});
                 });
               }});
  // Pads are top, left, bottom, right, all different so that a mix-up shows. Dilation stretches
  // the kernel to 5x7, giving heights 11 + 2 - 5 + 1 = 9 and widths 10 + 4 - 7 + 1 = 8.
  c.push_back({"conv grouped dilated", {1, 4, 11, 10}, [](ModelWriter& m) {
                 conv(m, {6, 2, 3, 3}, 12, [](NW& n) {
                   n.attr("group", 2).attr("dilations", Ints{2, 3}).attr("pads", Ints{2, 1, 0, 3});
                 });
               }});
  // Stride equals kernel size, so the patches do not overlap: 28x42 gives 2x3 positions.
  c.push_back({"conv 14x14 patches", {1, 3, 28, 42}, [](ModelWriter& m) {
                 conv(m, {8, 3, 14, 14}, 13, [](NW& n) { n.attr("strides", Ints{14, 14}); });
               }});
  // The output is 4x4, the input size over the stride, rounded up. Height needs 3 * 2 + 4 - 7 = 3
  // rows of padding, and the odd one goes to the end: 1 above, 2 below.
  c.push_back({"conv same upper", {1, 2, 7, 8}, [](ModelWriter& m) {
                 conv(m, {3, 2, 4, 3}, 14, [](NW& n) {
                   n.attr("auto_pad", "SAME_UPPER").attr("strides", Ints{2, 2});
                 });
               }});
  // Here the odd row goes first: 2 above, 1 below. The width gives ceil(8 / 3) = 3 columns and
  // needs 2 * 3 + 3 - 8 = 1 of padding, on the left.
  c.push_back({"conv same lower", {1, 2, 7, 8}, [](ModelWriter& m) {
                 conv(m, {3, 2, 4, 3}, 15, [](NW& n) {
                   n.attr("auto_pad", "SAME_LOWER").attr("strides", Ints{2, 3});
                 });
               }});
  // transB turns the 4x5 weight into 5x4, so the result is 3x4; the four biases are added to every
  // row.
  c.push_back({"gemm transposed with bias", {3, 5}, [](ModelWriter& m) {
                 m.initializer(f32("w", {4, 5}, test::onnx::seeded(20, 20)));
                 m.initializer(f32("c", {4}, test::onnx::seeded(4, 21)));
                 m.node("Gemm", {"x", "w", "c"}, {"y"})
                     .attr("transB", 1)
                     .attr("alpha", 0.5F)
                     .attr("beta", 2.0F);
               }});
  c.push_back({"matmul batched", {2, 3, 40, 5}, [](ModelWriter& m) {
                 m.initializer(f32("w", {5, 6}, test::onnx::seeded(30, 22)));
                 m.node("MatMul", {"x", "w"}, {"y"});
               }});
  // The batch dimensions {3, 1} and {2} broadcast to {3, 2}, so y is {3, 2, 4, 3}.
  c.push_back({"matmul broadcast batches", {3, 1, 4, 5}, [](ModelWriter& m) {
                 m.initializer(f32("w", {2, 5, 3}, test::onnx::seeded(30, 23)));
                 m.node("MatMul", {"x", "w"}, {"y"});
               }});
  // A one-dimensional left operand acts as a 1x5 row whose added dimension is dropped afterwards,
  // leaving {2, 3}.
  c.push_back({"matmul vector", {5}, [](ModelWriter& m) {
                 m.initializer(f32("w", {2, 5, 3}, test::onnx::seeded(30, 24)));
                 m.node("MatMul", {"x", "w"}, {"y"});
               }});
  c.push_back({"resize linear half_pixel up", {1, 2, 3, 4}, [](ModelWriter& m) {
                 resize(m, "linear", "half_pixel", "", {1, 1, 2, 2.5F}, {});
               }});
  // Height 5 shrinks to 1, where this mode differs from half_pixel: it samples row 0, while
  // half_pixel would sample row 2.
  c.push_back({"resize linear pytorch_half_pixel to size", {1, 2, 5, 4}, [](ModelWriter& m) {
                 resize(m, "linear", "pytorch_half_pixel", "", {}, {1, 2, 1, 9});
               }});
  // The corner samples coincide, so going from 4 rows to 7 steps by (4 - 1) / (7 - 1) = 0.5.
  c.push_back({"resize linear align_corners", {1, 1, 4, 3}, [](ModelWriter& m) {
                 resize(m, "linear", "align_corners", "", {}, {1, 1, 7, 8});
               }});
  // Width 5 * 1.5 = 7.5 is cut to 7. Dividing each output column by 1.5 and flooring reads source
  // columns 0, 0, 1, 2, 2, 3, 4.
  c.push_back({"resize nearest asymmetric floor", {1, 1, 4, 5}, [](ModelWriter& m) {
                 resize(m, "nearest", "asymmetric", "floor", {1, 1, 2, 1.5F}, {});
               }});
  // Going from 8 columns to 3, the middle one lands on 1.5 * 8 / 3 - 0.5 = 3.5, a tie that this
  // mode settles as 3.
  c.push_back({"resize nearest half_pixel down", {1, 2, 9, 8}, [](ModelWriter& m) {
                 resize(m, "nearest", "half_pixel", "round_prefer_floor", {}, {1, 2, 4, 3});
               }});
  c.push_back({"resize nearest prefer ceil", {1, 1, 3, 3}, [](ModelWriter& m) {
                 resize(m, "nearest", "half_pixel", "round_prefer_ceil", {1, 1, 2, 2}, {});
               }});
  // Axis 3 starts at its last element and reads 6, 4, 2, 0; a literal end of -1 would mean element
  // 6 and give nothing. Axis -2 is axis 2 and reads 5, 2, stopping before 0. The result is {2, 3,
  // 2, 4}.
  c.push_back({"slice negative steps", {2, 3, 6, 7}, [](ModelWriter& m) {
                 m.initializer(i64("starts", {2}, {-1, 5}));
                 m.initializer(i64("ends", {2}, {kMin, 0}));
                 m.initializer(i64("axes", {2}, {3, -2}));
                 m.initializer(i64("steps", {2}, {-2, -3}));
                 m.node("Slice", {"x", "starts", "ends", "axes", "steps"}, {"y"});
               }});
  // Without axes the lists apply to the leading dimensions. Axis 0 keeps element 1; on axis 1,
  // -100 clamps to 0 and 4 to 3, so y is {1, 3, 6}.
  c.push_back({"slice clamped", {2, 3, 6}, [](ModelWriter& m) {
                 m.initializer(i64("starts", {2}, {1, -100}));
                 m.initializer(i64("ends", {2}, {kMax, 4}));
                 m.node("Slice", {"x", "starts", "ends"}, {"y"});
               }});
  c.push_back({"broadcast arithmetic", {2, 3, 1, 5}, [](ModelWriter& m) {
                 // Drawn from 0.5 upwards because a is also the divisor below, where values near
                 // zero would blow up the differences.
                 m.initializer(f32("a", {4, 1}, test::onnx::seeded(4, 40, 0.5F, 2.0F)));
                 m.initializer(f32("s", {}, {0.25F}));
                 m.node("Add", {"x", "a"}, {"p"});
                 m.node("Mul", {"p", "x"}, {"q"});
                 m.node("Sub", {"q", "s"}, {"r"});
                 m.node("Div", {"r", "a"}, {"y"});
               }});
  c.push_back({"where and equal", {3, 4}, [](ModelWriter& m) {
                 m.initializer(f32("zero", {1}, {0.0F}));
                 // Relu turns negative inputs into exact zeros, so Equal has matches and Where
                 // takes both of its branches.
                 m.node("Relu", {"x"}, {"r"});
                 m.node("Equal", {"r", "zero"}, {"e"});
                 m.node("Where", {"e", "zero", "x"}, {"y"}).name("pick");
               }});
  c.push_back({"cast to float64",
               {2, 3},
               [](ModelWriter& m) { m.node("Cast", {"x"}, {"y"}).attr("to", test::onnx::kDouble); },
               17,
               test::onnx::kDouble});
  // Adding f and g keeps both conversions visible in y: the rounding to half precision and the cut
  // towards zero. An f of -2.75 gives a g of -2 and a sum of -4.75. The factor 7 spreads the
  // inputs to about -21 to 21.
  c.push_back({"cast through float16 and int64", {2, 5}, [](ModelWriter& m) {
                 m.initializer(f32("k", {}, {7.0F}));
                 m.node("Mul", {"x", "k"}, {"p"});
                 m.node("Cast", {"p"}, {"h"}).attr("to", test::onnx::kFloat16);
                 m.node("Cast", {"h"}, {"f"}).attr("to", test::onnx::kFloat);
                 m.node("Cast", {"f"}, {"i"}).attr("to", test::onnx::kInt64);
                 m.node("Cast", {"i"}, {"g"}).attr("to", test::onnx::kFloat);
                 m.node("Add", {"f", "g"}, {"y"});
               }});
  c.push_back({"activations", {2, 3, 4}, [](ModelWriter& m) {
                 m.initializer(f32("lo", {}, {-0.3F}));
                 m.initializer(f32("hi", {}, {0.6F}));
                 m.node("Relu", {"x"}, {"a"});
                 m.node("Sigmoid", {"x"}, {"b"});
                 m.node("HardSigmoid", {"x"}, {"c"}).attr("alpha", 0.3F);
                 m.node("HardSwish", {"x"}, {"d"});
                 m.node("Exp", {"x"}, {"e"});
                 m.node("Erf", {"x"}, {"f"});
                 // Takes the sigmoid's output rather than x, whose negative values would give NaN.
                 m.node("Sqrt", {"b"}, {"g"});
                 m.node("Clip", {"x", "lo", ""}, {"h"});
                 m.node("Clip", {"x", "", "hi"}, {"i"});
                 m.node("Clip", {"x", "lo", "hi"}, {"j"});
                 // The ten results share the shape {2, 3, 4}, so joining them on axis 1 checks
                 // them all through one output, {2, 30, 4}.
                 m.node("Concat", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}, {"y"})
                     .attr("axis", 1);
               }});
  c.push_back({"batch norm and pooling", {2, 3, 5, 4}, [](ModelWriter& m) {
                 m.initializer(f32("scale", {3}, test::onnx::seeded(3, 50)));
                 m.initializer(f32("bias", {3}, test::onnx::seeded(3, 51)));
                 m.initializer(f32("mean", {3}, test::onnx::seeded(3, 52)));
                 // Variances start at 0.1 because the operator divides by their square root.
                 m.initializer(f32("var", {3}, test::onnx::seeded(3, 53, 0.1F, 2.0F)));
                 m.node("BatchNormalization", {"x", "scale", "bias", "mean", "var"}, {"n"})
                     .attr("epsilon", 0.001F);
                 m.node("GlobalAveragePool", {"n"}, {"y"});
               }});
  c.push_back({"softmax and layer norm", {2, 6, 8}, [](ModelWriter& m) {
                 m.initializer(f32("g", {8}, test::onnx::seeded(8, 60)));
                 m.initializer(f32("b", {8}, test::onnx::seeded(8, 61)));
                 // Axis 1 is not the last one, so the elements normalised together are not
                 // adjacent in memory. LayerNormalization then works along the last axis, hence
                 // eight scales and biases.
                 m.node("Softmax", {"x"}, {"s"}).attr("axis", 1);
                 m.node("LayerNormalization", {"s", "g", "b"}, {"y"}).attr("epsilon", 1e-5F);
               }});
  // At opset 13 ReduceSum already takes its axes as an input while ReduceMin still has them as an
  // attribute. The results {2, 4} and {2, 3} join into {2, 7}.
  c.push_back({"reductions",
               {2, 3, 4},
               [](ModelWriter& m) {
                 m.initializer(i64("axes", {1}, {-1}));
                 m.node("ReduceMin", {"x"}, {"a"}).attr("axes", Ints{1}).attr("keepdims", 0);
                 m.node("ReduceSum", {"x", "axes"}, {"b"}).attr("keepdims", 0);
                 m.node("Concat", {"a", "b"}, {"y"}).attr("axis", 1);
               },
               13});
  // From opset 18 ReduceMin takes its axes as an input. keepdims is left at its default of 1, so y
  // is {1, 3, 1}.
  c.push_back({"reduce min by input",
               {2, 3, 4},
               [](ModelWriter& m) {
                 m.initializer(i64("axes", {2}, {0, 2}));
                 m.node("ReduceMin", {"x", "axes"}, {"y"});
               },
               18});
  // The shapes run {4, 2, 3} after Transpose, {4, 3, 2} after Reshape (0 copies the 4, -1 is
  // worked out), {4, 2, 2} after Gather, {1, 4, 2, 2}, then {1, 8, 2, 4} after Tile, {3, 8, 2, 4}
  // after Expand and {24, 8} after Flatten.
  c.push_back({"moving elements", {2, 3, 4}, [](ModelWriter& m) {
                 m.initializer(i64("shape", {3}, {0, -1, 2}));
                 m.initializer(i64("idx", {2}, {-1, 0}));
                 m.initializer(i64("ax0", {1}, {0}));
                 m.initializer(i64("reps", {4}, {1, 2, 1, 2}));
                 m.initializer(i64("big", {4}, {3, 1, 1, 1}));
                 m.node("Transpose", {"x"}, {"t"}).attr("perm", Ints{2, 0, 1});
                 m.node("Reshape", {"t", "shape"}, {"r"});
                 m.node("Gather", {"r", "idx"}, {"g"}).attr("axis", 1);
                 m.node("Unsqueeze", {"g", "ax0"}, {"u"});
                 m.node("Tile", {"u", "reps"}, {"tl"});
                 m.node("Expand", {"tl", "big"}, {"e"});
                 m.node("Squeeze", {"u", "ax0"}, {"sq"});
                 m.node("Flatten", {"e"}, {"y"}).attr("axis", 2);
                 m.output("y2", test::onnx::kFloat, {4, 2, 2});
                 m.node("Identity", {"sq"}, {"y2"});
               }});
  // Only the shape of x matters: its dimension 3 doubles to 6 and joins 2 into the shape {6, 2},
  // which is filled with 1.5 and halved to 0.75.
  c.push_back({"shape arithmetic", {2, 3, 4}, [](ModelWriter& m) {
                 m.initializer(i64("i1", {}, {1}));
                 m.initializer(i64("two", {1}, {2}));
                 m.initializer(i64("ax0", {1}, {0}));
                 m.node("Shape", {"x"}, {"s"});
                 m.node("Gather", {"s", "i1"}, {"d"});
                 m.node("Unsqueeze", {"d", "ax0"}, {"du"});
                 m.node("Mul", {"du", "two"}, {"dm"});
                 m.node("Concat", {"dm", "two"}, {"shape"}).attr("axis", 0);
                 m.node("ConstantOfShape", {"shape"}, {"k"}).attr("value", f32("", {1}, {1.5F}));
                 m.node("Constant", {}, {"c"}).attr("value_float", 0.5F);
                 m.node("Mul", {"k", "c"}, {"y"});
               }});
  return c;
}

// Runs every case here first and collects the files, then asks the oracle once for all of them.
// ours, oracle and table share one index, so each case must add exactly one entry to each list.
TEST(NnOperators, AgreeWithOnnxruntime) {
  test::TempFolder folder("nn-ops");
  std::vector<OpCase> table = cases();
  std::vector<test::OracleCase> oracle;
  std::vector<std::vector<Tensor>> ours;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const OpCase& c = table[i];
    ModelWriter m;
    m.opset(c.opset);
    m.input("x", test::onnx::kFloat, std::vector<test::onnx::Dim>(c.input.begin(), c.input.end()));
    c.body(m);
    m.output_unshaped("y", c.output_type);
    // The unshaped output comes first in the model's order when the case declares more.
    std::string bytes = m.bytes();
    std::filesystem::path file = folder / ("case-" + std::to_string(i) + ".onnx");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // oracle opens it.
    std::ofstream(file, std::ios::binary) << bytes;
    std::int64_t n = 1;
    for (std::int64_t d : c.input) n *= d;
    std::vector<float> data = test::onnx::seeded(static_cast<std::size_t>(n),
                                                 100 + static_cast<std::uint32_t>(i), -3.0F, 3.0F);
    auto plan = test::plan_from_bytes(bytes);
    ASSERT_TRUE(plan.ok()) << c.name << ": " << plan.error().text();
    auto out = (*plan)->run(Tensor::f32(c.input, data));
    ASSERT_TRUE(out.ok()) << c.name << ": " << out.error().text();
    ours.push_back(std::move(out).value());
    oracle.push_back({file, "x", c.input, data});
  }
  // Skips only after the loop, so parsing, planning and running are still checked where the oracle
  // cannot start.
  if (!test::oracle_runs_here()) GTEST_SKIP() << test::oracle_elsewhere;
  std::vector<test::OracleAnswer> answers = test::run_oracle(oracle, folder.path());
  // Stops before any indexing when the oracle answered nothing.
  ASSERT_EQ(answers.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    const char* name = table[i].name;
    ASSERT_TRUE(answers[i].ok) << name << ": " << answers[i].error;
    ASSERT_EQ(answers[i].outputs.size(), ours[i].size()) << name;
    for (std::size_t k = 0; k < ours[i].size(); ++k) {
      const test::OracleOutput& theirs = answers[i].outputs[k];
      EXPECT_EQ(theirs.type, element_type_name(ours[i][k].type())) << name;
      EXPECT_EQ(theirs.dims, ours[i][k].shape()) << name;
      // The bound is absolute near zero and relative for large values: for 1000 it allows about
      // 0.01.
      EXPECT_LE(test::relative_gap(test::reals(ours[i][k]), theirs.data), 1e-5)
          << name << " output " << k;
    }
  }
}

// Work split over 1, 2 or 7 workers gives the same bits.
TEST(NnOperators, GiveTheSameBitsAtAnyWorkerCount) {
  Workers two(2), seven(7);
  for (const OpCase& c : cases()) {
    ModelWriter m;
    m.opset(c.opset);
    m.input("x", test::onnx::kFloat, std::vector<test::onnx::Dim>(c.input.begin(), c.input.end()));
    c.body(m);
    m.output_unshaped("y", c.output_type);
    auto plan = test::plan_from_bytes(m.bytes());
    ASSERT_TRUE(plan.ok()) << c.name;
    std::int64_t n = 1;
    for (std::int64_t d : c.input) n *= d;
    Tensor x =
        Tensor::f32(c.input, test::onnx::seeded(static_cast<std::size_t>(n), 7, -3.0F, 3.0F));
    // The run without workers is the baseline for the two others, which get the same x and plan.
    auto one = (*plan)->run(x);
    ASSERT_TRUE(one.ok()) << c.name;
    for (Workers* w : {&two, &seven}) {
      auto many = (*plan)->run(x, w);
      ASSERT_TRUE(many.ok()) << c.name;
      ASSERT_EQ(many->size(), one->size());
      for (std::size_t k = 0; k < one->size(); ++k) {
        // Compared without tolerance: a sum split differently between workers could round
        // differently and would fail here. Doubles are compared as well for the case that casts to
        // float64.
        EXPECT_EQ((*many)[k].floats(), (*one)[k].floats()) << c.name << " at " << w->threads();
        EXPECT_EQ((*many)[k].doubles(), (*one)[k].doubles()) << c.name;
      }
    }
  }
}

}  // namespace
}  // namespace velmor::nn
