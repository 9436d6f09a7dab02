// The fused, packed and threaded plan against the plain operators run one node at a time, the
// whole benchmark networks against onnxruntime, at several thread counts and on both kernel
// sets.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>

#include "base/worker_pool.hpp"
#include "nn/kernels.hpp"
#include "nn/model_zoo.hpp"
#include "nn/network.hpp"
#include "nn/nn_support.hpp"
#include "nn/onnx_model.hpp"
#include "nn/onnx_writer.hpp"
#include "nn/plan.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::nn {
namespace {

using test::onnx::f32;
using test::onnx::ModelWriter;
using test::onnx::seeded;
using Ints = std::vector<std::int64_t>;

// The analysed network's nodes run one by one through the plain operators, no fusion.
std::vector<Tensor> run_plain(const std::string& bytes, const Tensor& input) {
  // The results of parsing, building and analysing are unwrapped unchecked: callers first assert
  // that a plan could be made from the same bytes.
  auto model = parse_model(bytes);
  auto network = analyse_network(build_network(*model).value()).value();
  // Holds each computed value under its id, beginning with the network's first input; the
  // constants stay in the analysed network.
  std::map<int, Tensor> made;
  made[network.input_ids()[0]] = input;
  // Finds a node's operand. A negative id is an input left out and becomes a null pointer, a
  // constant comes from the facts of the analysis, and anything else must already have been made:
  // map's at throws if a node comes before the one that feeds it.
  auto at = [&](int id) -> const Tensor* {
    if (id < 0) return nullptr;
    if (const auto& c = network.values()[static_cast<std::size_t>(id)].fact.constant)
      return c.get();
    return &made.at(id);
  };
  for (const Node& node : network.nodes()) {
    std::vector<const Tensor*> in;
    for (int id : node.inputs) in.push_back(at(id));
    auto out = find_operator(node.op)->run(node, in, nullptr);
    EXPECT_TRUE(out.ok()) << node.label() << ": " << out.error().text();
    // An empty list tells the caller of the failure, which its check for exactly one output then
    // catches. A function that returns a value cannot use the ASSERT macros, hence EXPECT and an
    // explicit return.
    if (!out.ok()) return {};
    for (std::size_t k = 0; k < node.outputs.size(); ++k) made[node.outputs[k]] = (*out)[k];
  }
  std::vector<Tensor> outputs;
  for (int id : network.output_ids()) outputs.push_back(*at(id));
  return outputs;
}

Tensor seeded_input(const Ints& shape, std::uint32_t seed) {
  std::int64_t n = 1;
  for (std::int64_t d : shape) n *= d;
  return Tensor::f32(shape, seeded(static_cast<std::size_t>(n), seed));
}

// Gives the first output only. A failed run is recorded and yields an empty vector, so that the
// caller can go on to its comparison.
std::vector<float> run_one(const nn::Plan& plan, const Tensor& x) {
  auto out = plan.run(x);
  EXPECT_TRUE(out.ok()) << out.error().text();
  return out.ok() ? (*out)[0].floats() : std::vector<float>{};
}

double gap(const std::vector<float>& a, const std::vector<float>& b) {
  return test::relative_gap(std::vector<double>(a.begin(), a.end()),
                            std::vector<double>(b.begin(), b.end()));
}

// Adds a Conv whose initializers are named after its output y, so each y must be used once in a
// model. The weights are [M, C / group, kh, kw] and the bias has one value for each of the M
// outputs. With a bias the call uses up two seeds, seed and seed + 1, which is why the networks
// below step their seeds by two.
void add_conv(ModelWriter& m, const std::string& x, const std::string& y, Ints w_shape,
              std::uint32_t seed, const std::function<void(test::onnx::NodeWriter&)>& attrs,
              bool bias = true) {
  std::int64_t n = w_shape[0] * w_shape[1] * w_shape[2] * w_shape[3];
  m.initializer(f32(y + "_w", w_shape, seeded(static_cast<std::size_t>(n), seed, -0.5F, 0.5F)));
  std::vector<std::string> ins = {x, y + "_w"};
  if (bias) {
    m.initializer(
        f32(y + "_b", {w_shape[0]}, seeded(static_cast<std::size_t>(w_shape[0]), seed + 1)));
    ins.push_back(y + "_b");
  }
  attrs(m.node("Conv", ins, {y}));
}

void add_batch_norm(ModelWriter& m, const std::string& x, const std::string& y, std::int64_t c) {
  const char* names[] = {"_s", "_o", "_m", "_v"};
  std::vector<std::string> ins = {x};
  for (int i = 0; i < 4; ++i) {
    // The scale (0) and the variance (3) are drawn from 0.5 to 1.5, the offset and the mean from
    // -0.5 to 0.5. The variance goes under a square root, so it must not be negative.
    bool positive = i == 0 || i == 3;
    m.initializer(f32(y + names[i], {c},
                      seeded(static_cast<std::size_t>(c), 90 + static_cast<std::uint32_t>(i),
                             positive ? 0.5F : -0.5F, positive ? 1.5F : 0.5F)));
    ins.push_back(y + names[i]);
  }
  m.node("BatchNormalization", ins, {y});
}

// A small network from "x" to "y", with the number of steps its plan must come down to.
struct FusedCase {
  const char* name;
  Ints input;
  std::size_t steps;  // operations left after fusion
  std::function<void(ModelWriter&)> build;
};

using NW = test::onnx::NodeWriter;

std::vector<FusedCase> fused_cases() {
  auto pad1 = [](NW& n) { n.attr("pads", Ints{1, 1, 1, 1}); };
  std::vector<FusedCase> c;
  // Five nodes become two steps: the first Conv, and the second with its batch norm, Relu and Add
  // taken in. The padding of 1 keeps the 9 x 11 picture, so "a" and "r" have the same shape for
  // the Add.
  c.push_back(
      {"conv 3x3, batch norm, relu and a residual add", {1, 4, 9, 11}, 2, [=](ModelWriter& m) {
         add_conv(m, "x", "a", {4, 4, 3, 3}, 1, pad1);
         add_conv(m, "a", "c", {4, 4, 3, 3}, 3, pad1, false);
         add_batch_norm(m, "c", "n", 4);
         m.node("Relu", {"n"}, {"r"});
         m.node("Add", {"a", "r"}, {"y"});
       }});
  // The Clip's bounds are scalar initializers, so they are known when the plan is made and the
  // Clip can join the Conv in one step. The picture gives 7 * 300 = 2100 columns to a product of
  // 13 rows.
  c.push_back({"pointwise conv with clip, then hard swish", {1, 20, 7, 300}, 1, [](ModelWriter& m) {
                 add_conv(m, "x", "c", {13, 20, 1, 1}, 5, [](NW&) {});
                 m.initializer(f32("lo", {}, {-0.25F}));
                 m.initializer(f32("hi", {}, {0.5F}));
                 m.node("Clip", {"c", "lo", "hi"}, {"y"});
               }});
  c.push_back({"pointwise conv, hard swish", {1, 50, 5, 5}, 1, [](ModelWriter& m) {
                 add_conv(m, "x", "c", {70, 50, 1, 1}, 6, [](NW&) {});
                 m.node("HardSwish", {"c"}, {"y"});
               }});
  const struct {
    const char* name;
    std::int64_t k, stride, dilation;
  } depthwise[] = {{"depthwise 3x3 stride 1, hard sigmoid", 3, 1, 1},
                   {"depthwise 3x3 stride 2, hard sigmoid", 3, 2, 1},
                   {"depthwise 5x5 stride 1 dilation 2, hard sigmoid", 5, 1, 2},
                   {"depthwise 5x5 stride 2, hard sigmoid", 5, 2, 1}};
  for (const auto& d : depthwise) {
    // The row d is captured by value because the builder runs after this function has returned,
    // when the table is gone. The inner lambda may capture by reference, as add_conv calls it at
    // once.
    c.push_back({d.name, {1, 6, 17, 23}, 1, [d](ModelWriter& m) {
                   // Half the dilated kernel's reach, which keeps the picture's size at stride 1:
                   // k = 5 with dilation 2 gives 2 * 2 = 4. At stride 2 the 17 x 23 picture
                   // becomes 9 x 12.
                   std::int64_t pad = (d.k - 1) / 2 * d.dilation;
                   add_conv(m, "x", "c", {6, 1, d.k, d.k}, 7, [&](NW& n) {
                     n.attr("group", 6)
                         .attr("strides", Ints{d.stride, d.stride})
                         .attr("dilations", Ints{d.dilation, d.dilation})
                         .attr("pads", Ints{pad, pad, pad, pad});
                   });
                   // The beta differs from ONNX's default of 0.5, so an activation fused without
                   // reading its attributes would give other values.
                   m.node("HardSigmoid", {"c"}, {"y"}).attr("alpha", 0.2F).attr("beta", 0.4F);
                 }});
  }
  // The Add's operands differ in shape: "c" is [1, 3, 6, 6] and "p" is [1, 3, 1, 1], one value for
  // a whole channel. The three nodes must still come down to two steps.
  c.push_back({"depthwise residual broadcast after", {1, 3, 6, 6}, 2, [](ModelWriter& m) {
                 m.node("GlobalAveragePool", {"x"}, {"p"});
                 add_conv(m, "x", "c", {3, 1, 3, 3}, 8, [](NW& n) {
                   n.attr("group", 3).attr("pads", Ints{1, 1, 1, 1});
                 });
                 m.node("Add", {"c", "p"}, {"y"});
               }});
  // The square weights keep the shape [3, 40], so the Relu's output can serve as the residual. The
  // Relu is one step; the Gemm with its hard swish and Add is the other. An alpha other than 1 has
  // to survive the fusion.
  c.push_back({"gemm with hard swish and a residual", {3, 40}, 2, [](ModelWriter& m) {
                 m.initializer(f32("w", {40, 40}, seeded(1600, 9, -0.2F, 0.2F)));
                 m.initializer(f32("b", {40}, seeded(40, 10)));
                 m.node("Relu", {"x"}, {"r"});
                 m.node("Gemm", {"r", "w", "b"}, {"g"}).attr("transB", 1).attr("alpha", 0.7F);
                 m.node("HardSwish", {"g"}, {"h"});
                 m.node("Add", {"h", "r"}, {"y"});
               }});
  // The two leading dimensions together give 2 * 53 = 106 rows, all multiplied by the same 24 x 37
  // weights.
  c.push_back({"matmul of a batch of rows with a sigmoid", {2, 53, 24}, 1, [](ModelWriter& m) {
                 m.initializer(f32("w", {24, 37}, seeded(24 * 37, 11, -0.3F, 0.3F)));
                 m.node("MatMul", {"x", "w"}, {"mm"});
                 m.node("Sigmoid", {"mm"}, {"y"});
               }});
  // Eight nodes become six steps, since only the two Convs take in the activation after them. The
  // Relu at the end follows a Flatten and stays a step of its own.
  c.push_back({"squeeze and excite", {1, 8, 5, 7}, 6, [](ModelWriter& m) {
                 m.node("GlobalAveragePool", {"x"}, {"p"});
                 add_conv(m, "p", "f1", {4, 8, 1, 1}, 12, [](NW&) {});
                 m.node("Relu", {"f1"}, {"r"});
                 add_conv(m, "r", "f2", {8, 4, 1, 1}, 14, [](NW&) {});
                 m.node("HardSigmoid", {"f2"}, {"s"});
                 // The small operand comes first: "s" is [1, 8, 1, 1] and scales the [1, 8, 5, 7]
                 // picture, so broadcasting must work from the left side too.
                 m.node("Mul", {"s", "x"}, {"m"});
                 m.node("Flatten", {"m"}, {"f"});
                 m.node("Relu", {"f"}, {"y"});
               }});
  return c;
}

TEST(NnFast, FusedPathsAgreeWithThePlainOperators) {
  for (const FusedCase& c : fused_cases()) {
    ModelWriter m;
    m.input("x", test::onnx::kFloat, std::vector<test::onnx::Dim>(c.input.begin(), c.input.end()));
    c.build(m);
    m.output_unshaped("y", test::onnx::kFloat);
    std::string bytes = m.bytes();
    auto plan = test::plan_from_bytes(bytes);
    ASSERT_TRUE(plan.ok()) << c.name << ": " << plan.error().text();
    // Without this count a plan that fused nothing would pass the comparisons below and leave the
    // fused paths untried.
    EXPECT_EQ((*plan)->step_count(), c.steps) << c.name;
    Tensor x = seeded_input(c.input, 77);
    auto fast = (*plan)->run(x);
    ASSERT_TRUE(fast.ok()) << c.name << ": " << fast.error().text();
    std::vector<Tensor> plain = run_plain(bytes, x);
    ASSERT_EQ(plain.size(), 1U) << c.name;
    EXPECT_EQ((*fast)[0].shape(), plain[0].shape()) << c.name;
    // The plan may round differently from the separate operators, so the two are compared by a
    // relative gap rather than bit for bit.
    EXPECT_LE(gap((*fast)[0].floats(), plain[0].floats()), 1e-5) << c.name;
    // A second run reuses the first run's buffers and answers the same.
    EXPECT_EQ(run_one(**plan, x), (*fast)[0].floats()) << c.name;
  }
}

// A product of one row keeps its weights in narrow panels, one of an open number of rows as they
// come: the same row through both must give the same bits, whatever panel a column falls in.
TEST(NnFast, AOneRowProductGivesTheBitsOfAnOpenRowCount) {
  const struct { std::int64_t k, n; } shapes[] = {{70, 200}, {33, 77}, {576, 13}, {9, 64}, {40, 1}};
  for (const char* kernels : {"", "baseline"}) {
    test::ScopedEnv env;
    // The empty string leaves the environment alone, so the plan picks its own kernel set;
    // "baseline" forces the narrowest. The variable has to be set before the plans are made.
    if (*kernels != 0) env.set("VELMOR_NN_KERNELS", kernels);
    for (const auto& s : shapes) {
      // Builds the same network twice, with one row or with an open dimension named "rows". The
      // seeds are fixed, so the two models have equal weights and differ in that dimension alone.
      auto bytes = [&](test::onnx::Dim rows) {
        ModelWriter m;
        m.input("x", test::onnx::kFloat, {rows, s.k});
        const auto kn = static_cast<std::size_t>(s.k * s.n);
        m.initializer(f32("r_w", {s.k, s.n}, seeded(kn, 20, -0.3F, 0.3F)));
        // Stored as [n, k] because the Gemm transposes it, while the MatMul's weights above are
        // [k, n]. Both products then map a row of k values to one of n.
        m.initializer(f32("w", {s.n, s.k}, seeded(kn, 21, -0.3F, 0.3F)));
        m.initializer(f32("b", {s.n}, seeded(static_cast<std::size_t>(s.n), 22)));
        // The residual is made first, so the Gemm sums it as it stores its results.
        m.node("MatMul", {"x", "r_w"}, {"r"});
        m.node("Gemm", {"x", "w", "b"}, {"g"}).attr("transB", 1);
        m.node("HardSwish", {"g"}, {"h"});
        m.node("Add", {"h", "r"}, {"y"});
        m.output_unshaped("y", test::onnx::kFloat);
        return m.bytes();
      };
      auto fixed = test::plan_from_bytes(bytes(test::onnx::Dim(1)));
      auto open = test::plan_from_bytes(bytes(test::onnx::Dim("rows")));
      ASSERT_TRUE(fixed.ok() && open.ok());
      // Two steps mean that the hard swish and the Add went into the Gemm, so the test does reach
      // the sum made while storing.
      EXPECT_EQ((*fixed)->step_count(), 2U);
      Tensor x = seeded_input({1, s.k}, 23);
      EXPECT_EQ(run_one(**fixed, x), run_one(**open, x))
          << (*fixed)->kernel_set() << ", " << s.k << " by " << s.n;
    }
  }
}

// One Conv's geometry. C and M must both be multiples of the group, and the one stride and the one
// dilation serve both axes.
struct ConvCase {
  const char* name;
  Ints input;    // [N, C, H, W]
  Ints weights;  // [M, C / group, kh, kw]
  std::int64_t group;
  Ints pads;  // top, left, bottom, right
  std::int64_t stride, dilation;
};

// A Conv with a bias and a Relu, as a plain loop that makes each multiply-add as the kernel set
// does (fused on x86-64-v3) over the window's taps in order, the taps outside the picture as
// zeros: what the plan must give bit for bit.
std::vector<float> plain_conv(const ConvCase& c, const std::vector<float>& x,
                              const std::vector<float>& w, const std::vector<float>& bias,
                              bool fused) {
  const std::int64_t n = c.input[0], ch = c.input[1], h = c.input[2], wd = c.input[3];
  const std::int64_t m = c.weights[0], cg = c.weights[1], kh = c.weights[2], kw = c.weights[3];
  // Output channels in each group; cg above is the input channels each of them reads.
  const std::int64_t mg = m / c.group, d = c.dilation;
  // The dilated kernel covers d * (kh - 1) + 1 rows, and the division rounds down. In the first
  // case below (6 + 1 + 3 - 4 - 1) / 1 + 1 = 6 rows; in the stride 2 case (11 + 1 + 1 - 2 - 1) / 2
  // + 1 = 6.
  const std::int64_t oh = (h + c.pads[0] + c.pads[2] - d * (kh - 1) - 1) / c.stride + 1;
  const std::int64_t ow = (wd + c.pads[1] + c.pads[3] - d * (kw - 1) - 1) / c.stride + 1;
  std::vector<float> out(static_cast<std::size_t>(n * m * oh * ow));
  auto at = [](std::int64_t i) { return static_cast<std::size_t>(i); };
  for (std::int64_t b = 0; b < n; ++b) {
    for (std::int64_t o = 0; o < m; ++o) {
      // The first input channel of this output's group. The division has to come first: with 16
      // outputs in 2 groups over 4 inputs, output 9 gives 9 / 8 * 2 = 2 and so reads channels 2
      // and 3.
      const std::int64_t first = o / mg * cg;
      for (std::int64_t oy = 0; oy < oh; ++oy) {
        for (std::int64_t ox = 0; ox < ow; ++ox) {
          float acc = 0.0F;
          // Input channel, then kernel row, then kernel column. Float sums depend on their order,
          // so swapping these loops would change the last bits and break the exact comparison.
          for (std::int64_t ci = 0; ci < cg; ++ci) {
            for (std::int64_t ky = 0; ky < kh; ++ky) {
              for (std::int64_t kx = 0; kx < kw; ++kx) {
                // Where the tap falls in the unpadded picture. With a top pad of 1, output row 0
                // has its first tap in row -1, which is outside and so counts as zero.
                const std::int64_t iy = oy * c.stride - c.pads[0] + ky * d;
                const std::int64_t ix = ox * c.stride - c.pads[1] + kx * d;
                const bool inside = iy >= 0 && iy < h && ix >= 0 && ix < wd;
                const float v = inside ? x[at(((b * ch + first + ci) * h + iy) * wd + ix)] : 0.0F;
                const float weight = w[at(((o * cg + ci) * kh + ky) * kw + kx)];
                // A fused multiply-add rounds once; the other branch rounds the product and then
                // the sum. The two can differ in the last bit, so the branch must match the kernel
                // set of the plan.
                if (fused) {
                  acc = test::fused(weight, v, acc);
                } else {
                  const float product = weight * v;
                  acc += product;
                }
              }
            }
          }
          // The bias is added after the last tap. Starting the sum from it would round
          // differently.
          const float v = acc + bias[at(o)];
          out[at(((b * m + o) * oh + oy) * ow + ox)] = v < 0.0F ? 0.0F : v;
        }
      }
    }
  }
  return out;
}

// Stride-1 convolutions read their padded input in place and others go through im2col; both
// must give the sums of a plain loop in its order, on either kernel set.
TEST(NnFast, ConvolutionsGiveThePlainLoopsBits) {
  const ConvCase cases[] = {
      {"padding on every side, dilation 2, two groups of eight (two rows past a whole row block), "
       "a batch of two, rows cut in pieces",
       {2, 4, 6, 300},
       {16, 2, 3, 3},
       2,
       {1, 2, 3, 1},
       1,
       2},
      {"no padding, a 1x5 kernel, rows short of a column block",
       {1, 3, 4, 21},
       {13, 3, 1, 5},
       1,
       {0, 0, 0, 0},
       1,
       1},
      {"a padded 1x1 kernel, one output column per row",
       {1, 5, 3, 1},
       {7, 5, 1, 1},
       1,
       {1, 0, 0, 0},
       1,
       1},
      {"5x5 over more rows than a worker's band, four groups of one output channel",
       {1, 8, 19, 70},
       {4, 2, 5, 5},
       4,
       {2, 2, 2, 2},
       1,
       1},
      {"three rows past the last whole row block",
       {1, 3, 5, 70},
       {9, 3, 3, 3},
       1,
       {1, 1, 1, 1},
       1,
       1},
      {"stride 2", {2, 3, 11, 13}, {5, 3, 3, 3}, 1, {1, 1, 1, 1}, 2, 1},
  };
  for (const char* kernels : {"", "baseline"}) {
    test::ScopedEnv env;
    if (*kernels != 0) env.set("VELMOR_NN_KERNELS", kernels);
    for (const ConvCase& c : cases) {
      const Ints& ws = c.weights;
      // The same vectors feed the model and the plain loop, so both work on identical weights and
      // biases.
      const auto weight_count = static_cast<std::size_t>(ws[0] * ws[1] * ws[2] * ws[3]);
      const std::vector<float> w = seeded(weight_count, 40, -0.5F, 0.5F);
      const std::vector<float> bias = seeded(static_cast<std::size_t>(ws[0]), 41);
      ModelWriter m;
      m.input("x", test::onnx::kFloat,
              std::vector<test::onnx::Dim>(c.input.begin(), c.input.end()));
      m.initializer(f32("w", ws, w));
      m.initializer(f32("b", {ws[0]}, bias));
      m.node("Conv", {"x", "w", "b"}, {"c"})
          .attr("group", c.group)
          .attr("pads", c.pads)
          .attr("strides", Ints{c.stride, c.stride})
          .attr("dilations", Ints{c.dilation, c.dilation});
      // Always present, since plain_conv clamps negative results to zero whatever the case.
      m.node("Relu", {"c"}, {"y"});
      m.output_unshaped("y", test::onnx::kFloat);
      auto plan = test::plan_from_bytes(m.bytes());
      ASSERT_TRUE(plan.ok()) << c.name << ": " << plan.error().text();
      const Tensor x = seeded_input(c.input, 42);
      // Every set but the baseline fuses its multiply-adds.
      const bool fused = std::string((*plan)->kernel_set()) != "x86-64";
      // Compared exactly, with no tolerance: this is what ties the plan to the plain loop's order
      // of sums.
      EXPECT_EQ(run_one(**plan, x), plain_conv(c, x.floats(), w, bias, fused))
          << (*plan)->kernel_set() << ": " << c.name;
    }
  }
}

struct ZooModel {
  const char* name;
  std::string bytes;
  Ints input;
};

// Each input shape must repeat the bands, height and width its network was built with, as the two
// are written separately.
std::vector<ZooModel> zoo_at_64() {
  return {{"mobilenet_v3_small 3 bands", test::zoo::mobilenet_v3_small(3, 64, 64), {1, 3, 64, 64}},
          {"mobilenet_v3_small 1 band", test::zoo::mobilenet_v3_small(1, 64, 64), {1, 1, 64, 64}},
          {"lraspp", test::zoo::lraspp_mobilenet_v3_large(64, 64), {1, 3, 64, 64}},
          {"plain cnn", test::zoo::plain_cnn(64, 64), {1, 3, 64, 64}}};
}

// Each network is run by the plan, by the plain operators and by onnxruntime. The first two are
// compared in the loop, before the possible skip, so they are checked on machines without
// onnxruntime too.
TEST(NnFast, BenchmarkNetworksAgreeWithOnnxruntimeAndThePlainOperators) {
  test::TempFolder folder("nn-fast");
  std::vector<ZooModel> zoo = zoo_at_64();
  std::vector<test::OracleCase> cases;
  std::vector<std::vector<float>> ours;
  for (std::size_t i = 0; i < zoo.size(); ++i) {
    auto plan = test::plan_from_bytes(zoo[i].bytes);
    ASSERT_TRUE(plan.ok()) << zoo[i].name << ": " << plan.error().text();
    Tensor x = seeded_input(zoo[i].input, 5);
    ours.push_back(run_one(**plan, x));
    std::vector<Tensor> plain = run_plain(zoo[i].bytes, x);
    ASSERT_EQ(plain.size(), 1U);
    EXPECT_LE(gap(ours.back(), plain[0].floats()), 1e-4) << zoo[i].name;
    std::filesystem::path file = folder.path() / ("model-" + std::to_string(i) + ".onnx");
    // The stream is a temporary that closes at the end of this statement, so the model is fully
    // written before onnxruntime opens it. Binary mode keeps the bytes as they are on systems that
    // translate line ends.
    std::ofstream(file, std::ios::binary) << zoo[i].bytes;
    cases.push_back({file, "x", zoo[i].input, x.floats()});
  }
  if (!test::oracle_runs_here()) GTEST_SKIP() << test::oracle_elsewhere;
  std::vector<test::OracleAnswer> answers = test::run_oracle(cases, folder.path());
  ASSERT_EQ(answers.size(), zoo.size());
  for (std::size_t i = 0; i < zoo.size(); ++i) {
    ASSERT_TRUE(answers[i].ok) << zoo[i].name << ": " << answers[i].error;
    const std::vector<double>& theirs = answers[i].outputs.at(0).data;
    // The loop below indexes our values by the position of theirs, so the lengths must be equal
    // first.
    ASSERT_EQ(theirs.size(), ours[i].size()) << zoo[i].name;
    double worst = 0.0;
    for (std::size_t k = 0; k < theirs.size(); ++k) {
      worst = std::max(worst, std::fabs(static_cast<double>(ours[i][k]) - theirs[k]));
    }
    // This bound is on the absolute difference of single values, unlike the relative gap used
    // against the plain operators.
    EXPECT_LE(worst, 1e-4) << zoo[i].name;
  }
}

// A network whose every layer has work enough to be split over threads, in more items than two,
// so that each way the plan splits a layer over threads is taken: a stride-2
// convolution through im2col, an in-place 3x3 one with its batch norm, a pointwise expansion over
// several row groups and column tiles, depthwise 3x3 and 5x5 (dilated too) at stride 1 and 3x3 at
// stride 2, a pointwise projection with a residual, and a one-row product of several column
// tiles. Its weights are few, so that it is made and planned at once.
const Ints kThreadsInput = {1, 8, 44, 44};
constexpr std::size_t kThreadsOutputs = 1100;

std::string threads_network() {
  // Makes the attributes of a square window. The arguments are four plain integers in the order
  // pad, stride, dilation, group, so a swapped pair would still compile. The lambda copies them,
  // since it is called after window has returned.
  auto window = [](std::int64_t pad, std::int64_t stride, std::int64_t dilation,
                   std::int64_t group) {
    return [=](NW& n) {
      n.attr("pads", Ints{pad, pad, pad, pad})
          .attr("strides", Ints{stride, stride})
          .attr("dilations", Ints{dilation, dilation})
          .attr("group", group);
    };
  };
  const auto pointwise = [](NW&) {};
  constexpr std::int64_t kOut = static_cast<std::int64_t>(kThreadsOutputs);
  ModelWriter m;
  m.input("x", test::onnx::kFloat,
          std::vector<test::onnx::Dim>(kThreadsInput.begin(), kThreadsInput.end()));
  add_conv(m, "x", "c1", {16, 8, 3, 3}, 50, window(1, 2, 1, 1));  // 22 x 22 out
  m.node("HardSwish", {"c1"}, {"h1"});
  // It has no bias of its own; the batch norm that follows brings the offset.
  add_conv(m, "h1", "c2", {16, 16, 3, 3}, 52, window(1, 1, 1, 1), false);  // three bands
  add_batch_norm(m, "c2", "n2", 16);
  m.node("Relu", {"n2"}, {"r2"});
  add_conv(m, "r2", "e3", {128, 16, 1, 1}, 54, pointwise);  // 3 row groups by 2 column tiles
  m.node("Relu", {"e3"}, {"r3"});
  add_conv(m, "r3", "d4", {128, 1, 3, 3}, 56, window(1, 1, 1, 128));
  // With dilation 2 the 5x5 kernel reaches over 9 rows and columns, so it takes a pad of 4 to stay
  // at 22 x 22. The next one, undilated, needs only 2.
  add_conv(m, "d4", "d5", {128, 1, 5, 5}, 58, window(4, 1, 2, 128));
  add_conv(m, "d5", "d6", {128, 1, 5, 5}, 60, window(2, 1, 1, 128));
  m.node("HardSigmoid", {"d6"}, {"s6"}).attr("alpha", 0.2F).attr("beta", 0.4F);
  add_conv(m, "s6", "d7", {128, 1, 3, 3}, 62, window(1, 2, 1, 128));  // 11 x 11 out
  // As many channels out as in, at the same 11 x 11, so that the Add after it has operands of
  // equal shape.
  add_conv(m, "d7", "p8", {128, 128, 1, 1}, 64, pointwise);
  m.node("Add", {"p8", "d7"}, {"a8"});  // summed as the projection stores its results
  // The pool leaves [1, 128, 1, 1] and the Flatten [1, 128], which makes the Gemm a product of a
  // single row with 1100 columns.
  m.node("GlobalAveragePool", {"a8"}, {"g9"});
  m.node("Flatten", {"g9"}, {"f9"});
  m.initializer(f32("w10", {kOut, 128}, seeded(kThreadsOutputs * 128, 66, -0.2F, 0.2F)));
  m.initializer(f32("b10", {kOut}, seeded(kThreadsOutputs, 67)));
  m.node("Gemm", {"f9", "w10", "b10"}, {"m10"}).attr("transB", 1);  // five column tiles
  m.node("HardSwish", {"m10"}, {"y"});
  m.output_unshaped("y", test::onnx::kFloat);
  return m.bytes();
}

TEST(NnFast, GiveTheSameBitsOnAnyThreadCount) {
  auto plan = test::plan_from_bytes(threads_network());
  ASSERT_TRUE(plan.ok()) << plan.error().text();
  const Tensor x = seeded_input(kThreadsInput, 6);
  std::vector<float> one;
  {
    WorkerCountOverride threads(1);
    one = run_one(**plan, x);
  }
  // A failed run would leave this empty, and empty results would then compare equal to each other
  // at every count.
  ASSERT_EQ(one.size(), kThreadsOutputs);
  for (std::uint32_t n : {2U, 3U, 8U}) {
    WorkerCountOverride threads(n);
    EXPECT_EQ(run_one(**plan, x), one) << "at " << n << " threads";
  }
}

TEST(NnFast, TheForcedBaselineAgreesWithTheV3Kernels) {
  for (const ZooModel& z : zoo_at_64()) {
    // Planned before the variable is set, so that it takes the processor's own choice. The check
    // of its name expects that nobody has forced a set from outside the test.
    auto chosen = test::plan_from_bytes(z.bytes);
    ASSERT_TRUE(chosen.ok());
    // The widest set comes first: v4 if the processor runs it, else v3, else the baseline. In the
    // last case both plans use the same kernels.
    EXPECT_STREQ((*chosen)->kernel_set(),
                 kernels::v4_kernels() != nullptr
                     ? "x86-64-v4"
                     : (kernels::v3_kernels() != nullptr ? "x86-64-v3" : "x86-64"));
    test::ScopedEnv env;
    env.set("VELMOR_NN_KERNELS", "baseline");
    auto baseline = test::plan_from_bytes(z.bytes);
    ASSERT_TRUE(baseline.ok());
    EXPECT_STREQ((*baseline)->kernel_set(), "x86-64");
    Tensor x = seeded_input(z.input, 8);
    // A tolerance is needed here because the baseline rounds each product and sum separately while
    // the wider sets fuse them. Both runs happen with the variable set, so the test counts on a
    // plan keeping the kernels it was made with.
    EXPECT_LE(gap(run_one(**baseline, x), run_one(**chosen, x)), 1e-4) << z.name;
  }
}

}  // namespace
}  // namespace velmor::nn
