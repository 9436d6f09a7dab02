/*
 * Builds three networks as ONNX graphs and returns what the writer's bytes() gives. Each builder
 * declares the input x, passes a tensor name from one Net call to the next while these append
 * nodes and initializers to one shared ModelWriter, then adds the last Softmax directly so that
 * its output can be named y. Nodes are written in call order, which puts a producer before its
 * users as ONNX requires. Channel counts are passed by hand and not checked here, so each layer's
 * input width must match what the layer before it gave.
 */
#include "nn/model_zoo.hpp"

#include <cmath>
#include <vector>

#include "nn/onnx_writer.hpp"

namespace velmor::test::zoo {
namespace {

using onnx::f32;
using onnx::i64;
using onnx::ModelWriter;
using Ints = std::vector<std::int64_t>;

enum class Act { relu, hard_swish };

// A graph under construction: each call adds nodes and answers the name of its output.
class Net {
 public:
  explicit Net(ModelWriter& m) : m_(m) {}

  std::string conv(const std::string& x, std::int64_t in, std::int64_t out, std::int64_t k,
                   std::int64_t stride, std::int64_t dilation, std::int64_t groups, bool bias) {
    std::string w = fresh("w"), y = fresh("conv");
    // The inputs summed for one output value. The weight range shrinks with its square root, so
    // wide layers don't swell their sums: a depthwise 5×5 has 1 * 25 = 25 and a range of about
    // ±0.35.
    std::int64_t fan_in = in / groups * k * k;
    float scale = std::sqrt(3.0F / static_cast<float>(fan_in));
    m_.initializer(
        f32(w, {out, in / groups, k, k},
            onnx::seeded(static_cast<std::size_t>(out * fan_in), seed_++, -scale, scale)));
    std::vector<std::string> ins = {x, w};
    if (bias) {
      std::string b = fresh("b");
      m_.initializer(
          f32(b, {out}, onnx::seeded(static_cast<std::size_t>(out), seed_++, -0.1F, 0.1F)));
      ins.push_back(b);
    }
    // For an odd k this keeps height and width at stride 1: k = 5 with dilation 2 spans 9 pixels
    // and gets 4 on each side. At stride 2 the size is halved, rounding up.
    std::int64_t pad = (k - 1) / 2 * dilation;
    m_.node("Conv", ins, {y})
        .attr("kernel_shape", Ints{k, k})
        .attr("strides", Ints{stride, stride})
        .attr("dilations", Ints{dilation, dilation})
        .attr("pads", Ints{pad, pad, pad, pad})
        .attr("group", groups);
    return y;
  }

  std::string batch_norm(const std::string& x, std::int64_t c) {
    std::string y = fresh("bn");
    std::vector<std::string> ins = {x};
    // In the operator's input order: scale, offset, mean, variance. The variance must stay
    // positive, since its square root is divided by.
    const float ranges[4][2] = {{0.5F, 1.5F}, {-0.2F, 0.2F}, {-0.2F, 0.2F}, {0.5F, 1.5F}};
    for (const auto& r : ranges) {
      std::string p = fresh("bnp");
      m_.initializer(f32(p, {c}, onnx::seeded(static_cast<std::size_t>(c), seed_++, r[0], r[1])));
      ins.push_back(p);
    }
    m_.node("BatchNormalization", ins, {y}).attr("epsilon", 1e-3F);
    return y;
  }

  std::string unary(const std::string& op, const std::string& x) {
    std::string y = fresh(op);
    m_.node(op, {x}, {y});
    return y;
  }

  std::string act(const std::string& x, Act a) {
    return unary(a == Act::relu ? "Relu" : "HardSwish", x);
  }

  std::string binary(const std::string& op, const std::string& a, const std::string& b) {
    std::string y = fresh(op);
    m_.node(op, {a, b}, {y});
    return y;
  }

  std::string hard_sigmoid(const std::string& x) {
    std::string y = fresh("hsig");
    // Computes x / 6 + 0.5 clamped to 0..1, so it reaches 0 at -3 and 1 at 3. Alpha has to be
    // written out because the ONNX default is 0.2.
    m_.node("HardSigmoid", {x}, {y}).attr("alpha", 1.0F / 6.0F).attr("beta", 0.5F);
    return y;
  }

  // Conv, BatchNormalization and an activation (none when `a` is null).
  std::string cbn(const std::string& x, std::int64_t in, std::int64_t out, std::int64_t k,
                  std::int64_t stride, std::int64_t dilation, std::int64_t groups, const Act* a) {
    // The convolution goes without a bias because the normalization adds its own offset per
    // channel.
    std::string y = batch_norm(conv(x, in, out, k, stride, dilation, groups, false), out);
    return a != nullptr ? act(y, *a) : y;
  }

  std::string gemm(const std::string& x, std::int64_t in, std::int64_t out) {
    std::string w = fresh("fc"), b = fresh("fcb"), y = fresh("gemm");
    float scale = std::sqrt(3.0F / static_cast<float>(in));
    m_.initializer(f32(w, {out, in},
                       onnx::seeded(static_cast<std::size_t>(out * in), seed_++, -scale, scale)));
    m_.initializer(
        f32(b, {out}, onnx::seeded(static_cast<std::size_t>(out), seed_++, -0.1F, 0.1F)));
    // The weights are stored as [out, in], so they are transposed to multiply a [1, in] row.
    m_.node("Gemm", {x, w, b}, {y}).attr("transB", 1);
    return y;
  }

  // The target sizes cover all four dimensions, batch and channels included. They are the fourth
  // input, so the roi and scales positions before them must be filled; roi matters only in the
  // crop-and-resize mode, so it has no elements.
  std::string resize(const std::string& x, Ints sizes) {
    std::string roi = fresh("roi"), s = fresh("sizes"), y = fresh("resize");
    m_.initializer(f32(roi, {0}, {}));
    m_.initializer(i64(s, {4}, std::move(sizes)));
    m_.node("Resize", {x, roi, "", s}, {y})
        .attr("mode", "linear")
        .attr("coordinate_transformation_mode", "half_pixel");
    return y;
  }

  // One counter serves every stem, so no two names in a graph are equal, and the number at the end
  // keeps them apart from the graph's own x and y.
  std::string fresh(const std::string& stem) { return stem + std::to_string(count_++); }

 private:
  // Borrowed: the writer must outlive this object.
  ModelWriter& m_;
  int count_ = 0;
  // Moves on with each weight tensor, so that two layers of the same shape don't share a seed.
  std::uint32_t seed_ = 1;
};

// Rounds to the nearest multiple of 8, at least 8, then goes up one step if that lost more than a
// tenth: 30 gives 32, but 18 gives 16, which is below 16.2, and so becomes 24.
std::int64_t divisible(double v) {
  auto n = std::max<std::int64_t>(8, static_cast<std::int64_t>(v + 4) / 8 * 8);
  if (static_cast<double>(n) < 0.9 * v) n += 8;
  return n;
}

// One table row. `expanded` is the width of the depthwise convolution, and each row's `in` must
// equal the `out` of the row before.
struct Block {
  std::int64_t in, k, expanded, out;
  bool se;
  Act act;
  std::int64_t stride, dilation;
};

// Pools x to one value per channel, turns these into factors from 0 to 1 through a narrow layer,
// and scales x by them; the Mul broadcasts [1, c, 1, 1] over the picture.
std::string squeeze_excite(Net& net, const std::string& x, std::int64_t c) {
  std::int64_t squeeze = divisible(static_cast<double>(c) / 4);
  std::string s = net.unary("GlobalAveragePool", x);
  s = net.unary("Relu", net.conv(s, c, squeeze, 1, 1, 1, 1, true));
  s = net.hard_sigmoid(net.conv(s, squeeze, c, 1, 1, 1, 1, true));
  return net.binary("Mul", s, x);
}

std::string inverted_residual(Net& net, const std::string& x, const Block& b) {
  std::string y = x;
  // A first row such as 16 to 16 needs no widening, so the 1×1 convolution is left out.
  if (b.expanded != b.in) y = net.cbn(y, b.in, b.expanded, 1, 1, 1, 1, &b.act);
  // A dilated row keeps its table stride but does not shrink the picture: stride 2 with dilation 2
  // runs at stride 1.
  std::int64_t stride = b.dilation > 1 ? 1 : b.stride;
  y = net.cbn(y, b.expanded, b.expanded, b.k, stride, b.dilation, b.expanded, &b.act);
  if (b.se) y = squeeze_excite(net, y, b.expanded);
  y = net.cbn(y, b.expanded, b.out, 1, 1, 1, 1, nullptr);
  // The sum needs equal shapes. It tests the table's stride, not the one used above, so a dilated
  // row listed with stride 2 gets no shortcut.
  if (b.stride == 1 && b.in == b.out) y = net.binary("Add", y, x);
  return y;
}

constexpr Act RE = Act::relu;
constexpr Act HS = Act::hard_swish;

}  // namespace

// The first convolution and four of the rows halve the picture, so 224 pixels become 7 before
// pooling. Pooling leaves [1, 576, 1, 1] whatever the input size, so the dense layers don't depend
// on height or width.
std::string mobilenet_v3_small(std::int64_t bands, std::int64_t height, std::int64_t width,
                               std::int64_t classes) {
  const Block blocks[] = {
      {16, 3, 16, 16, true, RE, 2, 1},  {16, 3, 72, 24, false, RE, 2, 1},
      {24, 3, 88, 24, false, RE, 1, 1}, {24, 5, 96, 40, true, HS, 2, 1},
      {40, 5, 240, 40, true, HS, 1, 1}, {40, 5, 240, 40, true, HS, 1, 1},
      {40, 5, 120, 48, true, HS, 1, 1}, {48, 5, 144, 48, true, HS, 1, 1},
      {48, 5, 288, 96, true, HS, 2, 1}, {96, 5, 576, 96, true, HS, 1, 1},
      {96, 5, 576, 96, true, HS, 1, 1},
  };
  ModelWriter m;
  m.input("x", onnx::kFloat, {1, bands, height, width});
  Net net(m);
  std::string y = net.cbn("x", bands, 16, 3, 2, 1, 1, &HS);
  for (const Block& b : blocks) y = inverted_residual(net, y, b);
  y = net.cbn(y, 96, 576, 1, 1, 1, 1, &HS);
  y = net.unary("GlobalAveragePool", y);
  y = net.unary("Flatten", y);
  y = net.act(net.gemm(y, 576, 1024), HS);
  y = net.gemm(y, 1024, classes);
  m.node("Softmax", {y}, {"y"}).attr("axis", 1);
  m.output("y", onnx::kFloat, {1, classes});
  return m.bytes();
}

// Joins two branches: `low` at an eighth of the size for detail and the backbone's end at a
// sixteenth for context. For 224 pixels these are 28 and 14.
std::string lraspp_mobilenet_v3_large(std::int64_t height, std::int64_t width,
                                      std::int64_t classes) {
  // The dilated backbone: the last three blocks keep the resolution and dilate instead.
  const Block blocks[] = {
      {16, 3, 16, 16, false, RE, 1, 1},   {16, 3, 64, 24, false, RE, 2, 1},
      {24, 3, 72, 24, false, RE, 1, 1},   {24, 5, 72, 40, true, RE, 2, 1},
      {40, 5, 120, 40, true, RE, 1, 1},   {40, 5, 120, 40, true, RE, 1, 1},
      {40, 3, 240, 80, false, HS, 2, 1},  {80, 3, 200, 80, false, HS, 1, 1},
      {80, 3, 184, 80, false, HS, 1, 1},  {80, 3, 184, 80, false, HS, 1, 1},
      {80, 3, 480, 112, true, HS, 1, 1},  {112, 3, 672, 112, true, HS, 1, 1},
      {112, 5, 672, 160, true, HS, 2, 2}, {160, 5, 960, 160, true, HS, 1, 2},
      {160, 5, 960, 160, true, HS, 1, 2},
  };
  ModelWriter m;
  m.input("x", onnx::kFloat, {1, 3, height, width});
  Net net(m);
  std::string y = net.cbn("x", 3, 16, 3, 2, 1, 1, &HS);
  std::string low;
  for (std::size_t i = 0; i < std::size(blocks); ++i) {
    y = inverted_residual(net, y, blocks[i]);
    if (i == 3) low = y;  // the first block at an eighth of the size, 40 channels
  }
  std::string high = net.cbn(y, 160, 960, 1, 1, 1, 1, &HS);
  std::string cbr = net.cbn(high, 960, 128, 1, 1, 1, 1, &RE);
  std::string scale = net.unary("GlobalAveragePool", high);
  // One factor per channel from the whole picture, used to weight the 128 channels of `cbr`.
  scale = net.unary("Sigmoid", net.conv(scale, 960, 128, 1, 1, 1, 1, false));
  std::string mixed = net.binary("Mul", cbr, scale);
  // Must match `low` exactly for the Add. Strided convolutions round up and this division rounds
  // down: a height of 100 would give 13 against 12.
  mixed = net.resize(mixed, {1, 128, height / 8, width / 8});
  std::string sum = net.binary("Add", net.conv(low, 40, classes, 1, 1, 1, 1, true),
                               net.conv(mixed, 128, classes, 1, 1, 1, 1, true));
  sum = net.resize(sum, {1, classes, height, width});
  m.node("Softmax", {sum}, {"y"}).attr("axis", 1);
  m.output("y", onnx::kFloat, {1, classes, height, width});
  return m.bytes();
}

// Padding keeps the full resolution through all the layers, so the output has the input's height
// and width.
std::string plain_cnn(std::int64_t height, std::int64_t width) {
  ModelWriter m;
  m.input("x", onnx::kFloat, {1, 3, height, width});
  Net net(m);
  std::string y = "x";
  std::int64_t channels = 3;
  for (int i = 0; i < 8; ++i) {
    y = net.unary("Relu", net.conv(y, channels, 32, 3, 1, 1, 1, true));
    // Only the first layer reads the 3 bands; later ones take the 32 channels of the layer before.
    channels = 32;
  }
  m.node("Softmax", {y}, {"y"}).attr("axis", 1);
  m.output("y", onnx::kFloat, {1, 32, height, width});
  return m.bytes();
}

}  // namespace velmor::test::zoo
