// The matrix-product and depthwise kernels of every kernel set this processor runs, called
// directly on shapes that reach each of their register blocks and edges, against plain loops
// summed in doubles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "nn/kernels.hpp"
#include "nn/nn_support.hpp"
#include "nn/onnx_writer.hpp"

namespace velmor::nn::kernels {
namespace {

using test::onnx::seeded;
using I = std::int64_t;

using test::runnable_sets;

constexpr Act every_act[] = {Act::none,         Act::relu,       Act::clip,
                             Act::hard_sigmoid, Act::hard_swish, Act::sigmoid};

double plain_act(double v, Act act, double a, double b) {
  switch (act) {
    case Act::none:
      return v;
    case Act::relu:
      return std::max(v, 0.0);
    case Act::clip:
      return std::clamp(v, a, b);
    case Act::hard_sigmoid:
      return std::clamp(a * v + b, 0.0, 1.0);
    case Act::hard_swish:
      return v * std::clamp(a * v + b, 0.0, 1.0);
    case Act::sigmoid:
      return 1.0 / (1.0 + std::exp(-v));
  }
  return v;
}

std::vector<double> widened(const std::vector<float>& v) {
  return {v.begin(), v.end()};
}

// The epilogue the products here finish with: a clip to [-0.5, 0.5], the hard activations'
// 1/6 and 0.5.
Epilogue epilogue_of(Act act, const float* bias, bool per_column, const float* residual) {
  Epilogue e;
  e.bias = bias;
  e.bias_per_column = per_column;
  e.act = act;
  e.a = act == Act::clip ? -0.5F : 1.0F / 6.0F;
  e.b = 0.5F;
  e.residual = residual;
  return e;
}

struct GemmCase {
  const char* name;
  I m, k, n;
  bool per_column;
  Act act;
};

TEST(NnKernels, MatrixProductsAgreeWithPlainSums) {
  const GemmCase cases[] = {
      {"a lone row over many column runs and a tail", 1, 70, 200, true, Act::hard_swish},
      {"a lone column over several row blocks", 29, 45, 1, false, Act::hard_sigmoid},
      {"rows short of a block, columns short of a panel", 7, 33, 21, false, Act::relu},
      {"two rows, one vector of columns", 2, 16, 8, true, Act::none},
      {"many rows and columns", 50, 19, 70, false, Act::clip},
      {"whole blocks with a bias per column", 12, 40, 48, true, Act::hard_swish},
      {"rows and columns past the widest block", 41, 37, 100, false, Act::sigmoid},
      {"a lone column over blocks of eight rows", 70, 21, 1, true, Act::clip},
  };
  for (const KernelSet* set : runnable_sets()) {
    for (const GemmCase& c : cases) {
      const std::string label = std::string(set->name) + ": " + c.name;
      std::vector<float> a = seeded(static_cast<std::size_t>(c.m * c.k), 1);
      std::vector<float> b = seeded(static_cast<std::size_t>(c.k * c.n), 2);
      std::vector<float> bias =
          seeded(static_cast<std::size_t>(c.per_column ? c.n : c.m), 3, -0.5F, 0.5F);
      std::vector<float> residual = seeded(static_cast<std::size_t>(c.m * c.n), 4);
      std::vector<float> packed(static_cast<std::size_t>(set->packed_size(c.m, c.k)));
      set->pack_a(a.data(), c.k, c.m, c.k, packed.data());
      std::vector<float> scratch(static_cast<std::size_t>(c.k * set->nr));
      std::vector<float> out(static_cast<std::size_t>(c.m * c.n), NAN);
      GemmArgs g;
      g.a = packed.data(), g.m = c.m, g.k = c.k;
      g.b = b.data(), g.ldb = c.n;
      g.c = out.data(), g.ldc = c.n;
      g.m0 = 0, g.m1 = c.m, g.n0 = 0, g.n1 = c.n;
      g.epilogue = epilogue_of(c.act, bias.data(), c.per_column, residual.data());
      g.scratch = scratch.data();
      set->gemm(g);
      std::vector<double> want(out.size());
      for (I r = 0; r < c.m; ++r) {
        for (I j = 0; j < c.n; ++j) {
          double sum = 0.0;
          for (I p = 0; p < c.k; ++p) {
            sum += static_cast<double>(a[static_cast<std::size_t>(r * c.k + p)]) *
                   b[static_cast<std::size_t>(p * c.n + j)];
          }
          sum += bias[static_cast<std::size_t>(c.per_column ? j : r)];
          want[static_cast<std::size_t>(r * c.n + j)] =
              plain_act(sum, c.act, g.epilogue.a, g.epilogue.b) +
              residual[static_cast<std::size_t>(r * c.n + j)];
        }
      }
      EXPECT_LE(test::relative_gap(widened(out), want), 1e-5) << label;
    }
  }
}

// Columns [n0, n1) of every row in one call, and in calls of 5 columns each, give the same bits.
void products_match_by_range(I m, I k, I n) {
  std::vector<float> a = seeded(static_cast<std::size_t>(m * k), 1);
  std::vector<float> b = seeded(static_cast<std::size_t>(k * n), 2);
  std::vector<float> bias = seeded(static_cast<std::size_t>(m > n ? m : n), 3, -0.5F, 0.5F);
  std::vector<float> residual = seeded(static_cast<std::size_t>(m * n), 4);
  for (const KernelSet* set : runnable_sets()) {
    std::vector<float> packed(static_cast<std::size_t>(set->packed_size(m, k)));
    set->pack_a(a.data(), k, m, k, packed.data());
    std::vector<float> scratch(static_cast<std::size_t>(k * set->nr));
    for (Act act : every_act) {
      for (int variant = 0; variant < 4; ++variant) {
        const bool per_column = (variant & 1) != 0, with_residual = (variant & 2) != 0;
        // Columns [n0, n1) of all rows.
        auto product = [&](std::vector<float>& out, I n0, I n1) {
          GemmArgs g;
          g.a = packed.data(), g.m = m, g.k = k;
          g.b = b.data(), g.ldb = n;
          g.c = out.data(), g.ldc = n;
          g.m0 = 0, g.m1 = m, g.n0 = n0, g.n1 = n1;
          g.epilogue =
              epilogue_of(act, bias.data(), per_column, with_residual ? residual.data() : nullptr);
          g.scratch = scratch.data();
          set->gemm(g);
        };
        std::vector<float> whole(static_cast<std::size_t>(m * n), NAN);
        std::vector<float> pieces = whole;
        product(whole, 0, n);
        for (I n0 = 0; n0 < n; n0 += 5) product(pieces, n0, n0 + 5 < n ? n0 + 5 : n);
        EXPECT_EQ(whole, pieces) << set->name << ", activation " << static_cast<int>(act)
                                 << (per_column ? ", bias per column" : ", bias per row")
                                 << (with_residual ? ", residual" : "");
      }
    }
  }
}

// Whole register blocks are finished straight from the registers, the columns of a panel's
// edge through a tile: an output must come out with the same bits whichever way it goes, so that
// where a call's range ends never changes a result.
TEST(NnKernels, MatrixProductsGiveTheSameBitsWhateverRangeACallCovers) {
  // Row counts leaving every number of rows short of a block in both sets, over columns wide
  // enough for those rows to be worked over several panels at once.
  struct Sizes {
    I m, n;
  };
  for (const Sizes sizes : {Sizes{13, 40}, Sizes{14, 53}, Sizes{15, 53}, Sizes{16, 71},
                            Sizes{17, 71}, Sizes{18, 90}, Sizes{19, 100}, Sizes{20, 130}}) {
    SCOPED_TRACE(testing::Message() << sizes.m << " rows, " << sizes.n << " columns");
    products_match_by_range(sizes.m, 37, sizes.n);
  }
}

// The AVX-512 product sums each output as the AVX2 one does, one fused multiply-add per term in
// order, so the two give the same bits: with B's rows strided or listed, every activation, a bias
// per row or per column, with and without a residual, over shapes that reach both sets' blocks,
// panels and edges.
TEST(NnKernels, TheAvx512ProductGivesTheAvx2ProductsBits) {
  const KernelSet* v3 = v3_kernels();
  const KernelSet* v4 = v4_kernels();
  if (v3 == nullptr || v4 == nullptr) GTEST_SKIP() << "no AVX-512 here";
  struct Shape {
    I m, k, n;
  };
  for (const Shape s : {Shape{1, 70, 200}, Shape{70, 21, 1}, Shape{7, 33, 21}, Shape{41, 37, 100},
                        Shape{48, 288, 256}, Shape{23, 9, 47}}) {
    std::vector<float> a = seeded(static_cast<std::size_t>(s.m * s.k), 1);
    std::vector<float> b = seeded(static_cast<std::size_t>(s.k * s.n), 2);
    std::vector<float> bias = seeded(static_cast<std::size_t>(std::max(s.m, s.n)), 3, -0.5F, 0.5F);
    std::vector<float> residual = seeded(static_cast<std::size_t>(s.m * s.n), 4);
    // B's rows listed in reverse order in a buffer of their own, as a convolution lists them.
    std::vector<float> listed(b.size());
    std::vector<I> rows(static_cast<std::size_t>(s.k));
    for (I p = 0; p < s.k; ++p) {
      rows[static_cast<std::size_t>(p)] = (s.k - 1 - p) * s.n;
      std::copy_n(b.begin() + p * s.n, s.n, listed.begin() + (s.k - 1 - p) * s.n);
    }
    for (Act act : every_act) {
      for (int variant = 0; variant < 8; ++variant) {
        const bool per_column = (variant & 1) != 0, with_residual = (variant & 2) != 0;
        const bool by_list = (variant & 4) != 0;
        auto product = [&](const KernelSet& set) {
          std::vector<float> packed(static_cast<std::size_t>(set.packed_size(s.m, s.k)));
          set.pack_a(a.data(), s.k, s.m, s.k, packed.data());
          std::vector<float> scratch(static_cast<std::size_t>(s.k * set.nr));
          std::vector<float> out(static_cast<std::size_t>(s.m * s.n), NAN);
          GemmArgs g;
          g.a = packed.data(), g.m = s.m, g.k = s.k;
          g.b = by_list ? listed.data() : b.data(), g.ldb = s.n;
          g.b_rows = by_list ? rows.data() : nullptr;
          g.c = out.data(), g.ldc = s.n;
          g.m0 = 0, g.m1 = s.m, g.n0 = 0, g.n1 = s.n;
          g.epilogue =
              epilogue_of(act, bias.data(), per_column, with_residual ? residual.data() : nullptr);
          g.scratch = scratch.data();
          set.gemm(g);
          return out;
        };
        const std::vector<float> avx2 = product(*v3), avx512 = product(*v4);
        EXPECT_EQ(std::memcmp(avx2.data(), avx512.data(), avx2.size() * sizeof(float)), 0)
            << s.m << " x " << s.k << " x " << s.n << ", activation " << static_cast<int>(act)
            << (per_column ? ", bias per column" : ", bias per row")
            << (with_residual ? ", residual" : "") << (by_list ? ", rows listed" : "");
      }
    }
  }
}

struct DepthwiseCase {
  const char* name;
  I h, w, k, stride, dilation;
  Act act;
};

// A case's shape, padded to keep the picture's size at stride 1, and its activation; the pointers
// are left to the test.
DepthwiseArgs shape_of(const DepthwiseCase& c) {
  DepthwiseArgs d;
  const I pad = (c.k - 1) / 2 * c.dilation;
  d.h = c.h, d.w = c.w, d.kh = d.kw = c.k;
  d.sh = d.sw = c.stride, d.dh = d.dw = c.dilation, d.pt = d.pl = pad;
  d.oh = (c.h + 2 * pad - c.dilation * (c.k - 1) - 1) / c.stride + 1;
  d.ow = (c.w + 2 * pad - c.dilation * (c.k - 1) - 1) / c.stride + 1;
  d.epilogue.act = c.act, d.epilogue.a = 1.0F / 6.0F, d.epilogue.b = 0.5F;
  return d;
}

TEST(NnKernels, DepthwiseConvolutionsAgreeWithPlainSums) {
  const DepthwiseCase cases[] = {
      {"3x3 stride 1, rows wider than a vector", 13, 29, 3, 1, 1, Act::relu},
      {"3x3 stride 2", 17, 23, 3, 2, 1, Act::hard_swish},
      {"5x5 stride 1 on rows of one vector", 7, 7, 5, 1, 1, Act::hard_swish},
      {"5x5 stride 2 dilation 2", 19, 40, 5, 2, 2, Act::none},
      {"3x3 stride 3", 11, 26, 3, 3, 1, Act::clip},
      {"3x3 on a single row and column", 1, 1, 3, 1, 1, Act::sigmoid},
  };
  for (const KernelSet* set : runnable_sets()) {
    for (const DepthwiseCase& c : cases) {
      const std::string label = std::string(set->name) + ": " + c.name;
      DepthwiseArgs d = shape_of(c);
      const I pad = d.pt, oh = d.oh, ow = d.ow;
      std::vector<float> x = seeded(static_cast<std::size_t>(c.h * c.w), 5);
      std::vector<float> weights = seeded(static_cast<std::size_t>(c.k * c.k), 6);
      std::vector<float> residual = seeded(static_cast<std::size_t>(oh * ow), 7);
      std::vector<float> out(static_cast<std::size_t>(oh * ow), NAN);
      const float bias = 0.25F;
      d.x = x.data(), d.weights = weights.data();
      d.out = out.data(), d.bias = &bias;
      d.epilogue.residual = residual.data();
      // Scratch left over from other work: every padding value the kernel reads must be its own.
      std::vector<float> scratch(static_cast<std::size_t>(set->depthwise_scratch(d)), NAN);
      d.scratch = scratch.data();
      set->depthwise(d);
      std::vector<double> want(out.size());
      for (I oy = 0; oy < oh; ++oy) {
        for (I ox = 0; ox < ow; ++ox) {
          double sum = 0.0;
          for (I ky = 0; ky < c.k; ++ky) {
            for (I kx = 0; kx < c.k; ++kx) {
              const I iy = oy * c.stride - pad + ky * c.dilation;
              const I ix = ox * c.stride - pad + kx * c.dilation;
              if (iy < 0 || iy >= c.h || ix < 0 || ix >= c.w) continue;
              sum += static_cast<double>(x[static_cast<std::size_t>(iy * c.w + ix)]) *
                     weights[static_cast<std::size_t>(ky * c.k + kx)];
            }
          }
          want[static_cast<std::size_t>(oy * ow + ox)] =
              plain_act(sum + bias, c.act, d.epilogue.a, d.epilogue.b) +
              residual[static_cast<std::size_t>(oy * ow + ox)];
        }
      }
      EXPECT_LE(test::relative_gap(widened(out), want), 1e-5) << label;
    }
  }
}

// `channels` channels of a case in one call and each alone: true when every output has the same
// bits. Every call gets scratch full of NaN, so a padding value a path forgets to write shows.
bool one_call_matches_one_at_a_time(const KernelSet& set, const DepthwiseCase& c, I channels,
                                    bool with_residual) {
  DepthwiseArgs d = shape_of(c);
  const I oh = d.oh, ow = d.ow;
  const auto floats = [](I n) { return static_cast<std::size_t>(n); };
  std::vector<float> x = seeded(floats(channels * c.h * c.w), 8);
  // Hard-swish of a negative value is -0, which the next layer then reads.
  for (std::size_t i = 0; i < x.size(); i += 7) x[i] = -0.0F;
  std::vector<float> weights = seeded(floats(channels * c.k * c.k), 9);
  std::vector<float> residual = seeded(floats(channels * oh * ow), 10);
  std::vector<float> bias = seeded(floats(channels), 11, -1.0F, 1.0F);
  d.channels = channels;
  d.x = x.data(), d.weights = weights.data(), d.bias = bias.data();
  d.epilogue.residual = with_residual ? residual.data() : nullptr;
  if (c.act == Act::clip) d.epilogue.a = -0.5F;
  std::vector<float> together(floats(channels * oh * ow), NAN);
  std::vector<float> scratch(floats(set.depthwise_scratch(d)), NAN);
  d.out = together.data(), d.scratch = scratch.data();
  set.depthwise(d);
  std::vector<float> alone(together.size(), NAN);
  for (I ch = 0; ch < channels; ++ch) {
    DepthwiseArgs one = d;
    one.channels = 1;
    one.x = x.data() + ch * c.h * c.w;
    one.weights = weights.data() + ch * c.k * c.k;
    one.bias = bias.data() + ch;
    if (with_residual) one.epilogue.residual = residual.data() + ch * oh * ow;
    one.out = alone.data() + ch * oh * ow;
    std::vector<float> fresh(floats(set.depthwise_scratch(one)), NAN);
    one.scratch = fresh.data();
    set.depthwise(one);
  }
  return std::memcmp(together.data(), alone.data(), together.size() * sizeof(float)) == 0;
}

// Channels given to one call share its padded planes: each must come out bit for bit as it does
// alone, whichever path its shape takes (rows of one vector, wide rows, a stride past the phased
// columns, a kernel too large for the tap table).
TEST(NnKernels, DepthwiseChannelsInOneCallMatchOneAtATime) {
  const DepthwiseCase cases[] = {
      {"5x5 stride 1 on rows of one vector", 7, 7, 5, 1, 1, Act::hard_swish},
      {"5x5 stride 2", 14, 14, 5, 2, 1, Act::hard_swish},
      {"3x3 stride 3", 11, 26, 3, 3, 1, Act::clip},
      {"3x3 stride 17", 20, 40, 3, 17, 1, Act::relu},
      {"9x9 stride 1", 9, 12, 9, 1, 1, Act::none},
  };
  for (const KernelSet* set : runnable_sets()) {
    for (const DepthwiseCase& c : cases) {
      EXPECT_TRUE(one_call_matches_one_at_a_time(*set, c, 3, true)) << set->name << ": " << c.name;
    }
  }
}

// Whole blocks of channels on small planes are summed side by side, one channel to a vector lane,
// and the channels past the last block one at a time: every output must have the bits it has
// alone, for every activation, with and without a residual (hard-swish's last product is fused
// with the residual add in whole vectors of a row and not in the row's last columns).
TEST(NnKernels, DepthwiseChannelsSideBySideMatchOneAtATime) {
  const DepthwiseCase shapes[] = {
      {"5x5 stride 1 on 7x7", 7, 7, 5, 1, 1, Act::none},
      {"5x5 stride 2 on 14x14", 14, 14, 5, 2, 1, Act::none},
      {"3x3 stride 2, rows of 28 with a 4-column tail", 56, 56, 3, 2, 1, Act::none},
      {"3x3 stride 1 on odd rows and columns", 13, 9, 3, 1, 1, Act::none},
      {"3x3 stride 3", 11, 26, 3, 3, 1, Act::none},
      {"3x3 stride 3, the last row and column out of reach", 12, 27, 3, 3, 1, Act::none},
      {"5x5 stride 2 dilation 2", 19, 40, 5, 2, 2, Act::none},
      {"1x1 kernel", 6, 17, 1, 1, 1, Act::none},
      {"3x3 on a single row and column", 1, 1, 3, 1, 1, Act::none},
  };
  for (const KernelSet* set : runnable_sets()) {
    for (DepthwiseCase c : shapes) {
      for (Act act : every_act) {
        c.act = act;
        for (const I channels : {I{16}, I{11}}) {
          for (const bool with_residual : {false, true}) {
            EXPECT_TRUE(one_call_matches_one_at_a_time(*set, c, channels, with_residual))
                << set->name << ": " << c.name << ", activation " << static_cast<int>(act) << ", "
                << channels << " channels" << (with_residual ? ", residual" : "");
          }
        }
      }
    }
  }
}

// The channel means and the per-run product and sum, against plain loops that add in the same
// order: the same bits on every kernel set, whole vectors, a tail after them, or a tail alone.
TEST(NnKernels, ChannelMeansAndPerRunValuesMatchPlainLoops) {
  const I inners[] = {1, 7, 8, 49, 196, 203};
  constexpr I count = 5;
  for (const KernelSet* set : runnable_sets()) {
    for (I inner : inners) {
      const std::string label = std::string(set->name) + ", runs of " + std::to_string(inner);
      std::vector<float> x = seeded(static_cast<std::size_t>(count * inner), 30);
      std::vector<float> y = seeded(static_cast<std::size_t>(count), 31);
      std::vector<float> means(count, NAN), want_means(count);
      set->means(x.data(), count, inner, means.data());
      for (I c = 0; c < count; ++c) {
        float sums[8] = {};
        I i = 0;
        for (; i + 8 <= inner; i += 8) {
          for (I l = 0; l < 8; ++l) sums[l] += x[static_cast<std::size_t>(c * inner + i + l)];
        }
        double sum = 0.0;
        for (float v : sums) sum += v;
        for (; i < inner; ++i) sum += x[static_cast<std::size_t>(c * inner + i)];
        want_means[static_cast<std::size_t>(c)] =
            static_cast<float>(sum / static_cast<double>(inner));
      }
      EXPECT_EQ(means, want_means) << label;
      for (bool multiply : {true, false}) {
        std::vector<float> out(x.size(), NAN), want(x.size());
        set->per_run(x.data(), y.data(), count, inner, multiply, out.data());
        for (std::size_t i = 0; i < x.size(); ++i) {
          const float v = y[i / static_cast<std::size_t>(inner)];
          want[i] = multiply ? x[i] * v : x[i] + v;
        }
        EXPECT_EQ(out, want) << label << (multiply ? ", product" : ", sum");
      }
    }
  }
}

// A Softmax's exponentials must have glibc's expf's bits whichever set makes them, on every
// system (where the C library's expf is another, those of exp_bits): every 40009th float pattern
// (all exponents, both signs, NaNs), and the edges where expf leaves its main path (88 in
// magnitude) or its results turn subnormal, as differences of two floats.
TEST(NnKernels, ExponentialsHaveTheBitsOfExpf) {
  std::vector<float> x, sub;
  for (std::uint64_t bits = 0; bits < (std::uint64_t{1} << 32); bits += 40009) {
    const auto b = static_cast<std::uint32_t>(bits);
    float v = 0.0F;
    std::memcpy(&v, &b, sizeof v);
    x.push_back(v);
    sub.push_back(0.0F);
  }
  for (float edge : {88.0F, -88.0F, -87.33655F, -103.27893F, -103.97208F, 0.0F}) {
    for (int step = -40; step <= 40; ++step) {
      float v = edge;
      for (int s = 0; s < (step < 0 ? -step : step); ++s)
        v = std::nextafter(v, step < 0 ? -200.0F : 200.0F);
      x.push_back(v + 1.5F);
      sub.push_back(1.5F);
    }
  }
  x.push_back(INFINITY), x.push_back(-INFINITY), x.push_back(NAN);
  sub.push_back(0.0F), sub.push_back(0.0F), sub.push_back(0.0F);
  x.push_back(INFINITY), sub.push_back(INFINITY);  // not a number after the difference
  for (const KernelSet* set : runnable_sets()) {
    std::vector<float> out(x.size(), NAN), sum(x.size(), 0.25F);
    set->exp_sums(x.data(), sub.data(), static_cast<std::int64_t>(x.size()), out.data(),
                  sum.data());
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      const float want = test::reference_exp(x[i] - sub[i]);
      const float want_sum = 0.25F + want;
      if (std::memcmp(&want, &out[i], sizeof want) != 0 ||
          std::memcmp(&want_sum, &sum[i], sizeof want_sum) != 0) {
        if (++wrong <= 5) {
          ADD_FAILURE() << set->name << ": exp(" << x[i] << " - " << sub[i] << ") gave " << out[i]
                        << ", expf " << want;
        }
      }
    }
    EXPECT_EQ(wrong, 0U) << set->name;
  }
}

// Runs of ordinary exponentials broken by lanes expf makes itself (past 88, not a number), at
// every place of the run and in two blocks of eight in a row, with runs that end inside a block:
// each value keeps expf's bits, in order, and the sums theirs.
TEST(NnKernels, ExponentialsKeepTheirBitsAroundTheLanesExpfMakesItself) {
  for (const KernelSet* set : runnable_sets()) {
    for (std::size_t count : {1U, 7U, 8U, 9U, 16U, 23U, 41U}) {
      for (std::size_t at = 0; at <= count; ++at) {  // at == count: none of them
        std::vector<float> x(count), sub(count, 2.0F);
        for (std::size_t i = 0; i < count; ++i) x[i] = 1.0F - 0.37F * static_cast<float>(i);
        if (at < count) x[at] = 102.0F;
        if (at + 8 < count) x[at + 8] = NAN;
        std::vector<float> out(count), sum(count, 0.5F);
        set->exp_sums(x.data(), sub.data(), static_cast<std::int64_t>(count), out.data(),
                      sum.data());
        for (std::size_t i = 0; i < count; ++i) {
          const float want = test::reference_exp(x[i] - sub[i]);
          const float want_sum = 0.5F + want;
          EXPECT_EQ(std::memcmp(&want, &out[i], sizeof want), 0)
              << set->name << ", " << count << " values, outside at " << at << ": exp(" << x[i]
              << " - 2) gave " << out[i] << ", expf " << want;
          EXPECT_EQ(std::memcmp(&want_sum, &sum[i], sizeof want_sum), 0)
              << set->name << ", " << count << " values, outside at " << at << ", sum " << i;
        }
      }
    }
  }
}

// The selection with each narrower set forced, on any processor: it takes the widest set of at
// most that width that this processor runs (the baseline at the least), never a wider one, and
// the set it takes is whole and runs here. Where the processor has AVX-512, only a forced width
// takes the selection's other paths.
TEST(NnKernels, TheSelectionTakesTheWidestSetAForcedWidthAllows) {
  const KernelSet* v3 = v3_kernels();
  const KernelSet* v4 = v4_kernels();
  EXPECT_TRUE(v4 == nullptr || v3 != nullptr) << "AVX-512 without the v3 set";
  const KernelSet* up_to_v3 = v3 != nullptr ? v3 : &baseline_kernels();
  struct Case {
    Level widest;
    const KernelSet* want;
  };
  for (const Case c : {Case{Level::baseline, &baseline_kernels()}, Case{Level::v3, up_to_v3},
                       Case{Level::v4, v4 != nullptr ? v4 : up_to_v3}}) {
    const KernelSet& set = kernels_up_to(c.widest);
    SCOPED_TRACE(testing::Message() << "up to level " << static_cast<int>(c.widest));
    EXPECT_EQ(&set, c.want) << set.name << " for " << c.want->name;
    const bool whole = set.packed_size != nullptr && set.pack_a != nullptr && set.gemm != nullptr &&
                       set.depthwise_scratch != nullptr && set.depthwise != nullptr &&
                       set.means != nullptr && set.per_run != nullptr && set.exp_sums != nullptr &&
                       set.exp != nullptr;
    ASSERT_TRUE(whole) << set.name;
    const float want = test::reference_exp(-1.25F), got = set.exp(-1.25F);
    EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0) << set.name;
  }
}

}  // namespace
}  // namespace velmor::nn::kernels
