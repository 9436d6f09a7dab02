// The layers: convolution, matrix products, normalisations, pooling and resizing. Matrix
// products are cut into tiles of fixed size, each computed by Eigen on one worker, so the
// result does not depend on how many workers share the tiles.
#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <limits>

#include "nn/op_support.hpp"

namespace velmor::nn::op {
namespace {

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using ConstMap = Eigen::Map<const RowMatrix, 0, Eigen::OuterStride<>>;
using MutMap = Eigen::Map<RowMatrix, 0, Eigen::OuterStride<>>;

// Matrix products split their output into strips of 32 rows, and convolution splits each output
// plane into runs of 256 positions; the last tile takes the remainder. Tile size, unlike worker
// count, can change how the sums are grouped, so a new value may change the last bits of a result.
constexpr std::int64_t row_tile = 32;
constexpr std::int64_t column_tile = 256;

// c = a · b for `rows` rows, with leading dimensions lda, ldb and ldc.
void multiply(const float* a, std::int64_t lda, const float* b, std::int64_t ldb, float* c,
              std::int64_t ldc, std::int64_t rows, std::int64_t inner, std::int64_t cols) {
  if (rows == 0 || cols == 0) return;
  MutMap out(c, rows, cols, Eigen::OuterStride<>(ldc));
  // With no inner elements each output is a sum of nothing, so the block is set to zero instead of
  // keeping its old contents.
  if (inner == 0) {
    out.setZero();
    return;
  }
  ConstMap left(a, rows, inner, Eigen::OuterStride<>(lda));
  ConstMap right(b, inner, cols, Eigen::OuterStride<>(ldb));
  // noalias lets Eigen write straight into `out` without a temporary, which is correct only while
  // c overlaps neither a nor b. The callers here pass a freshly made output tensor as c.
  out.noalias() = left * right;
}

// Rounds up, so a partial tile counts: 70 rows in tiles of 32 give (70 + 31) / 32 = 3 tiles, of
// 32, 32 and 6 rows. Zero elements give zero tiles.
std::int64_t tiles(std::int64_t n, std::int64_t tile) {
  return (n + tile - 1) / tile;
}

// Null means either that the input is absent or that it has another type. A caller that must tell
// these apart needs need_float, which accepts an absent optional input but refuses one of the
// wrong type.
const Tensor* float_input(TensorInputs in, std::size_t i) {
  const Tensor* t = tensor_at(in, i);
  return t != nullptr && t->type() == ElementType::Float32 ? t : nullptr;
}

// Once this succeeds, the facts of the required inputs are known to exist, and the infer functions
// dereference them without another null test. Optional facts may still be null.
Status need_float(const Node& node, FactInputs in, std::initializer_list<std::size_t> required,
                  std::initializer_list<std::size_t> optional) {
  for (std::size_t i : required) {
    const ValueFact* f = fact_at(in, i);
    if (f == nullptr || f->type != ElementType::Float32) {
      return node_error(node, "its input " + std::to_string(i) + " is not float32");
    }
  }
  for (std::size_t i : optional) {
    const ValueFact* f = fact_at(in, i);
    if (f != nullptr && f->type != ElementType::Float32) {
      return node_error(node, "its input " + std::to_string(i) + " is not float32");
    }
  }
  return ok();
}

// Conv -------------------------------------------------------------------------------------

// The largest stride, dilation or padding taken: far past any picture, and small enough that the
// geometry's products stay within 64 bits.
constexpr std::int64_t max_conv_step = 65536;

// The output size of one axis and its padding before, from auto_pad or the pads.
Status conv_axis(const Node& node, const std::string& auto_pad, std::int64_t in, std::int64_t k,
                 std::int64_t stride, std::int64_t dilation, std::int64_t& pad_begin,
                 std::int64_t& pad_end, std::int64_t& out) {
  // The input positions a dilated kernel covers from its first to its last tap: a kernel of 3 with
  // dilation 2 spans 2 * 2 + 1 = 5.
  std::int64_t span = dilation * (k - 1) + 1;
  if (auto_pad == "SAME_UPPER" || auto_pad == "SAME_LOWER") {
    // The output is the input divided by the stride, rounded up, and the padding is whatever makes
    // that fit, replacing any pads passed in. An odd total puts the extra element at the end for
    // SAME_UPPER and at the beginning for SAME_LOWER: 8 inputs, stride 2 and kernel 3 give 4
    // outputs and a total of 1, split 0 and 1 or 1 and 0.
    out = (in + stride - 1) / stride;
    std::int64_t total = std::max<std::int64_t>(0, (out - 1) * stride + span - in);
    pad_begin = auto_pad == "SAME_UPPER" ? total / 2 : total - total / 2;
    pad_end = total - pad_begin;
    return ok();
  }
  // VALID discards the pads passed in, while NOTSET keeps them as the caller read them.
  if (auto_pad == "VALID") {
    pad_begin = pad_end = 0;
  } else if (auto_pad != "NOTSET") {
    return node_error(node, "its auto_pad `" + auto_pad + "` is not one this build knows");
  }
  std::int64_t padded = in + pad_begin + pad_end;
  // Refusing this case keeps the subtraction below from going negative. For example, 224 inputs
  // padded by 3 on both sides, with span 7 and stride 2, give (230 - 7) / 2 + 1 = 112.
  if (padded < span) return node_error(node, "its kernel is larger than its padded input");
  out = (padded - span) / stride + 1;
  return ok();
}

}  // namespace

// Checks the attributes against the two shapes and fills in the sizes, steps and padding. Both
// infer_conv and run_conv call it, so the inferred output size and the computed one come from the
// same arithmetic.
Result<ConvGeometry> conv_geometry(const Node& node, const std::vector<std::int64_t>& x,
                                   const std::vector<std::int64_t>& w) {
  if (x.size() != 4 || w.size() != 4) {
    return node_error(node, "it convolves a rank-" + std::to_string(x.size()) +
                                " input, and this build convolves pictures (rank 4)");
  }
  ConvGeometry g;
  g.n = x[0], g.c = x[1], g.h = x[2], g.w = x[3];
  g.m = w[0], g.kh = w[2], g.kw = w[3];
  g.group = node.int_attr("group", 1);
  if (g.kh < 1 || g.kw < 1) return node_error(node, "its kernel is empty");
  // Tested first so that the product w[1] * g.group below is formed only with a bounded group.
  if (g.group > max_tensor_elements)
    return node_error(node, "its groups do not divide its channels");
  // The group is tested for being below 1 before it is used as a divisor. The weights hold only
  // one group's input channels in their second axis, so 8 channels in 2 groups need w[1] to be 4.
  if (g.group < 1 || g.c % g.group != 0 || g.m % g.group != 0 || w[1] * g.group != g.c) {
    return node_error(node, "its groups do not divide its channels");
  }
  // The kernel size comes from the weights; the attribute may be left out, and when given it only
  // has to agree.
  if (auto k = node.ints_attr("kernel_shape");
      k && (k->size() != 2 || (*k)[0] != g.kh || (*k)[1] != g.kw)) {
    return node_error(node, "its kernel_shape does not match its weights");
  }
  // Reads a height and width pair, leaving a and b at their present values when the attribute is
  // absent. The lower limit of 1 matters because conv_axis divides by the stride.
  auto pair = [&](const char* key, std::int64_t& a, std::int64_t& b) -> Status {
    if (auto v = node.ints_attr(key)) {
      if (v->size() != 2 || (*v)[0] < 1 || (*v)[1] < 1 || (*v)[0] > max_conv_step ||
          (*v)[1] > max_conv_step) {
        return node_error(node, std::string("its ") + key + " are not two numbers from 1 to 65536");
      }
      a = (*v)[0], b = (*v)[1];
    }
    return ok();
  };
  VELMOR_CHECK(pair("strides", g.sh, g.sw));
  VELMOR_CHECK(pair("dilations", g.dh, g.dw));
  if (auto p = node.ints_attr("pads")) {
    if (p->size() != 4) return node_error(node, "its pads are not four numbers");
    for (std::int64_t v : *p) {
      if (v < 0 || v > max_conv_step) return node_error(node, "its pads are not from 0 to 65536");
    }
    // The pads list both beginnings before both ends: top, left, bottom, right.
    g.pt = (*p)[0], g.pl = (*p)[1], g.pb = (*p)[2], g.pr = (*p)[3];
  }
  std::string auto_pad = node.string_attr("auto_pad", "NOTSET");
  // The pads must be read before these calls, because conv_axis takes them as input for NOTSET and
  // overwrites them for the other modes.
  VELMOR_CHECK(conv_axis(node, auto_pad, g.h, g.kh, g.sh, g.dh, g.pt, g.pb, g.oh));
  VELMOR_CHECK(conv_axis(node, auto_pad, g.w, g.kw, g.sw, g.dw, g.pl, g.pr, g.ow));
  return g;
}

namespace {

// Works out the output shape from what is known ahead of the run. An unknown input or weight shape
// gives a float32 fact without a shape, and run_conv repeats the checks on the real tensors.
Result<std::vector<ValueFact>> infer_conv(const Node& node, FactInputs in) {
  VELMOR_CHECK(need_float(node, in, {0, 1}, {2}));
  const ValueFact* x = fact_at(in, 0);
  const ValueFact* w = fact_at(in, 1);
  if (!x->shape || !w->shape)
    return std::vector<ValueFact>{fact(ElementType::Float32, std::nullopt)};
  if (x->shape->size() != 4 || w->shape->size() != 4) {
    return node_error(node, "it convolves a rank-" + std::to_string(x->shape->size()) +
                                " input, and this build convolves pictures (rank 4)");
  }
  auto wf = all_fixed(*w->shape);
  // The geometry needs the real kernel size and channel counts, so here the weights may not have
  // an open dimension, although the input may.
  if (!wf) return node_error(node, "its weights have open dimensions");
  // Work each spatial axis out with a stand-in size when it is open.
  std::int64_t group = node.int_attr("group", 1);
  if (group < 1 || group > max_tensor_elements) {
    return node_error(node, "its groups do not divide its channels");
  }
  // The batch size plays no part in the geometry, so 1 will do. The channel count is derived from
  // the weights, which lets an input with an open channel axis through while a fixed one is
  // compared just below.
  std::vector<std::int64_t> xs = {1, (*wf)[1] * group, 0, 0};
  const auto& dims = *x->shape;
  if (dims[1].is_fixed() && *dims[1].value != xs[1]) {
    return node_error(node, "its input has " + std::to_string(*dims[1].value) +
                                " channels, and its weights take " + std::to_string(xs[1]));
  }
  std::vector<Dim> out = {dims[0], Dim::fixed((*wf)[0]), unknown(), unknown()};
  std::int64_t stand_in = 4096;
  xs[2] = dims[2].is_fixed() ? *dims[2].value : stand_in;
  xs[3] = dims[3].is_fixed() ? *dims[3].value : stand_in;
  VELMOR_TRY_ASSIGN(ConvGeometry g, conv_geometry(node, xs, *wf));
  if (dims[2].is_fixed()) out[2] = Dim::fixed(g.oh);
  if (dims[3].is_fixed()) out[3] = Dim::fixed(g.ow);
  // A kernel of 1 with stride 1 and no padding keeps an open size as it is.
  if (!dims[2].is_fixed() && g.kh == 1 && g.sh == 1 && g.oh == stand_in) out[2] = dims[2];
  if (!dims[3].is_fixed() && g.kw == 1 && g.sw == 1 && g.ow == stand_in) out[3] = dims[3];
  if (const ValueFact* b = fact_at(in, 2); b && b->shape) {
    // A bias of open length passes here, and run_conv compares its real size.
    if (b->shape->size() != 1 || ((*b->shape)[0].is_fixed() && *(*b->shape)[0].value != (*wf)[0])) {
      return node_error(node, "its bias does not fit its output channels");
    }
  }
  return std::vector<ValueFact>{fact(ElementType::Float32, std::move(out))};
}

// Turns convolution into matrix products. Each work item takes one image, one group and one run of
// output positions, copies the input patch of each position into a column of `col`, and multiplies
// the group's weights by that matrix. The product lands directly in the output planes, one row for
// each output channel.
Result<std::vector<Tensor>> run_conv(const Node& node, TensorInputs in, Workers* workers) {
  const Tensor* x = float_input(in, 0);
  const Tensor* w = float_input(in, 1);
  const Tensor* b = float_input(in, 2);
  if (x == nullptr || w == nullptr) return node_error(node, "its inputs are not float32");
  VELMOR_TRY_ASSIGN(ConvGeometry g, conv_geometry(node, x->shape(), w->shape()));
  if (x->shape()[1] != g.c) return node_error(node, "its input does not fit its weights");
  if (b != nullptr && b->size() != g.m)
    return node_error(node, "its bias does not fit its output channels");
  std::vector<std::int64_t> shape = {g.n, g.m, g.oh, g.ow};
  // The shape is checked before zeros allocates memory for it.
  VELMOR_CHECK(element_count(shape));
  Tensor out = Tensor::zeros(ElementType::Float32, shape);
  std::int64_t cg = g.c / g.group, mg = g.m / g.group;
  // The length of one patch, which is also the number of weights in one filter: 64 channels in 2
  // groups with a 3 by 3 kernel give 32 * 3 * 3 = 288.
  std::int64_t k = cg * g.kh * g.kw;
  std::int64_t plane = g.oh * g.ow;
  std::int64_t col_tiles = tiles(plane, column_tile);
  const float* xd = x->floats().data();
  const float* wd = w->floats().data();
  float* od = out.floats().data();
  for_each_item(workers, g.n * g.group * col_tiles, [&](std::int64_t item) {
    // The tile varies fastest, then the group, then the image. With 3 tiles and 2 groups, item 10
    // is tile 1 of ng 3, which is group 1 of image 1.
    std::int64_t tile = item % col_tiles;
    std::int64_t ng = item / col_tiles;
    std::int64_t grp = ng % g.group, n = ng / g.group;
    std::int64_t p0 = tile * column_tile;
    // The last run is cut to the end of the plane: 600 positions are done as 256, 256 and 88.
    std::int64_t cols = std::min(column_tile, plane - p0);
    // The buffer belongs to this item alone, so workers share no scratch memory.
    std::vector<float> col(static_cast<std::size_t>(k * cols));
    for (std::int64_t ci = 0; ci < cg; ++ci) {
      const float* src = xd + ((n * g.c) + grp * cg + ci) * g.h * g.w;
      for (std::int64_t ky = 0; ky < g.kh; ++ky) {
        for (std::int64_t kx = 0; kx < g.kw; ++kx) {
          // Rows are ordered by channel, then kernel row, then kernel column. This must match the
          // layout of the weights, or a filter's values would meet the wrong inputs.
          float* row = col.data() + ((ci * g.kh + ky) * g.kw + kx) * cols;
          for (std::int64_t j = 0; j < cols; ++j) {
            std::int64_t p = p0 + j;
            std::int64_t oy = p / g.ow, ox = p % g.ow;
            // Maps an output position and a kernel tap back to the input. With stride 2 and top
            // padding 3, output row 0 reads input row -3 at tap 0 and row 0 at tap 3 when the
            // dilation is 1.
            std::int64_t iy = oy * g.sh - g.pt + ky * g.dh;
            std::int64_t ix = ox * g.sw - g.pl + kx * g.dw;
            // Padding is never stored: a tap outside the picture simply reads as zero. Both
            // coordinates are tested because a bad column would otherwise land in a neighbouring
            // row.
            row[j] = (iy >= 0 && iy < g.h && ix >= 0 && ix < g.w) ? src[iy * g.w + ix] : 0.0F;
          }
        }
      }
    }
    float* dst = od + (n * g.m + grp * mg) * plane + p0;
    // Output channels lie `plane` elements apart, so that is the leading dimension of the
    // destination, while only `cols` elements of each row are written. Items of the same image and
    // group thus fill separate column ranges and need no lock.
    multiply(wd + grp * mg * k, k, col.data(), cols, dst, plane, mg, k, cols);
    // The bias goes in after the product because multiply overwrites its destination. There is one
    // value for each output channel, counted across the groups.
    if (b != nullptr) {
      for (std::int64_t m = 0; m < mg; ++m) {
        float bias = b->floats()[static_cast<std::size_t>(grp * mg + m)];
        for (std::int64_t j = 0; j < cols; ++j) dst[m * plane + j] += bias;
      }
    }
  });
  return std::vector<Tensor>{std::move(out)};
}

// MatMul and Gemm --------------------------------------------------------------------------

Result<std::vector<ValueFact>> infer_matmul(const Node& node, FactInputs in) {
  VELMOR_CHECK(need_float(node, in, {0, 1}, {}));
  const ValueFact* a = fact_at(in, 0);
  const ValueFact* b = fact_at(in, 1);
  if (!a->shape || !b->shape)
    return std::vector<ValueFact>{fact(ElementType::Float32, std::nullopt)};
  std::vector<Dim> sa = *a->shape, sb = *b->shape;
  if (sa.empty() || sb.empty()) return node_error(node, "it multiplies a scalar");
  bool a_vector = sa.size() == 1, b_vector = sb.size() == 1;
  // A vector on the left becomes a one-row matrix and a vector on the right a one-column matrix.
  // The added axis is left out of the output again, so [3] times [3] yields a scalar shape.
  if (a_vector) sa.insert(sa.begin(), Dim::fixed(1));
  if (b_vector) sb.push_back(Dim::fixed(1));
  const Dim& ka = sa.back();
  const Dim& kb = sb[sb.size() - 2];
  // Inner dimensions can be compared only when both are fixed; otherwise run_matmul finds a
  // mismatch from the real shapes.
  if (ka.is_fixed() && kb.is_fixed() && *ka.value != *kb.value) {
    return node_error(node, "its inner dimensions " + ka.text() + " and " + kb.text() + " differ");
  }
  std::vector<Dim> ba(sa.begin(), sa.end() - 2), bb(sb.begin(), sb.end() - 2);
  // Only the axes before the last two broadcast. For [8, 1, 4, 5] times [3, 5, 6] the batch axes
  // [8, 1] and [3] give [8, 3], and the output is [8, 3, 4, 6].
  auto batch = broadcast_dims(ba, bb);
  if (!batch.ok()) return node_error(node, batch.error().root());
  std::vector<Dim> out = *batch;
  if (!a_vector) out.push_back(sa[sa.size() - 2]);
  if (!b_vector) out.push_back(sb.back());
  return std::vector<ValueFact>{fact(ElementType::Float32, std::move(out))};
}

// Lists where each batch's matrices start in a and b, then shares out strips of output rows across
// all batches. The output keeps both matrix axes while it is computed and loses those added for
// vectors at the end.
Result<std::vector<Tensor>> run_matmul(const Node& node, TensorInputs in, Workers* workers) {
  const Tensor* a = float_input(in, 0);
  const Tensor* b = float_input(in, 1);
  if (a == nullptr || b == nullptr) return node_error(node, "its inputs are not float32");
  std::vector<std::int64_t> sa = a->shape(), sb = b->shape();
  if (sa.empty() || sb.empty()) return node_error(node, "it multiplies a scalar");
  bool a_vector = sa.size() == 1, b_vector = sb.size() == 1;
  if (a_vector) sa.insert(sa.begin(), 1);
  if (b_vector) sb.push_back(1);
  std::int64_t m = sa[sa.size() - 2], k = sa.back(), n = sb.back();
  if (sb[sb.size() - 2] != k) {
    return node_error(
        node, "it cannot multiply " + shape_text(a->shape()) + " by " + shape_text(b->shape()));
  }
  std::vector<std::int64_t> ba(sa.begin(), sa.end() - 2), bb(sb.begin(), sb.end() - 2);
  auto batch = broadcast_shape(ba, bb);
  if (!batch.ok()) return node_error(node, batch.error().root());
  std::vector<std::int64_t> full = *batch;
  full.push_back(m);
  full.push_back(n);
  VELMOR_CHECK(element_count(full));
  // With no batch axes this stays 1, a single matrix product.
  std::int64_t batches = 1;
  for (std::int64_t d : *batch) batches *= d;
  // Each batch's offset into a and b.
  std::vector<std::int64_t> a_off(static_cast<std::size_t>(batches)),
      b_off(static_cast<std::size_t>(batches));
  {
    std::vector<std::vector<std::int64_t>> strides = {broadcast_strides(ba, *batch),
                                                      broadcast_strides(bb, *batch)};
    for_each_broadcast(*batch, strides, [&](std::int64_t i, const std::vector<std::int64_t>& o) {
      // The broadcast offsets count whole matrices, so they are multiplied by the elements in one
      // matrix of each operand. A broadcast matrix is read again from the same place, not copied.
      a_off[static_cast<std::size_t>(i)] = o[0] * m * k;
      b_off[static_cast<std::size_t>(i)] = o[1] * k * n;
    });
    // Without batch axes the one product starts at the beginning of both operands, whatever the
    // walk above did. The index is valid because batches is 1 here.
    if (batch->empty()) a_off[0] = b_off[0] = 0;
  }
  Tensor out = Tensor::zeros(ElementType::Float32, full);
  std::int64_t row_tiles = tiles(m, row_tile);
  const float* ad = a->floats().data();
  const float* bd = b->floats().data();
  float* od = out.floats().data();
  for_each_item(workers, batches * row_tiles, [&](std::int64_t item) {
    // Row tiles vary fastest. With m = 70 there are 3 tiles, so item 5 is batch 1, starting at row
    // 64 with 6 rows left.
    std::int64_t bi = item / row_tiles, r0 = (item % row_tiles) * row_tile;
    std::int64_t rows = std::min(row_tile, m - r0);
    auto at = static_cast<std::size_t>(bi);
    // Each strip needs its own rows of a but the whole matrix of b. Strips write separate output
    // rows, so workers do not overlap.
    multiply(ad + a_off[at] + r0 * k, k, bd + b_off[at], n, od + (bi * m + r0) * n, n, rows, k, n);
  });
  std::vector<std::int64_t> shape = *batch;
  if (!a_vector) shape.push_back(m);
  if (!b_vector) shape.push_back(n);
  // The axes dropped for vector operands have size 1, so the element count is unchanged and the
  // data stays as it is.
  out.set_shape(std::move(shape));
  return std::vector<Tensor>{std::move(out)};
}

// Of C only the type is checked here; whether it broadcasts to the output is decided in run_gemm.
Result<std::vector<ValueFact>> infer_gemm(const Node& node, FactInputs in) {
  VELMOR_CHECK(need_float(node, in, {0, 1}, {2}));
  const ValueFact* a = fact_at(in, 0);
  const ValueFact* b = fact_at(in, 1);
  if (!a->shape || !b->shape)
    return std::vector<ValueFact>{fact(ElementType::Float32, std::nullopt)};
  if (a->shape->size() != 2 || b->shape->size() != 2)
    return node_error(node, "its inputs are not matrices");
  bool ta = node.int_attr("transA", 0) != 0, tb = node.int_attr("transB", 0) != 0;
  // A transpose flag swaps which stored axis counts as the outer one and which as the inner one;
  // no data is involved at this stage.
  const Dim& m = (*a->shape)[ta ? 1 : 0];
  const Dim& ka = (*a->shape)[ta ? 0 : 1];
  const Dim& kb = (*b->shape)[tb ? 1 : 0];
  const Dim& n = (*b->shape)[tb ? 0 : 1];
  if (ka.is_fixed() && kb.is_fixed() && *ka.value != *kb.value) {
    return node_error(node, "its inner dimensions " + ka.text() + " and " + kb.text() + " differ");
  }
  return std::vector<ValueFact>{fact(ElementType::Float32, std::vector<Dim>{m, n})};
}

// A copy of a row-major matrix transposed.
std::vector<float> transposed(const float* src, std::int64_t rows, std::int64_t cols) {
  std::vector<float> t(static_cast<std::size_t>(rows * cols));
  for (std::int64_t i = 0; i < rows; ++i) {
    // Element (i, j) moves to (j, i). In a 2 by 3 matrix, the value at row 1, column 0 goes from
    // index 3 to index 1.
    for (std::int64_t j = 0; j < cols; ++j)
      t[static_cast<std::size_t>(j * rows + i)] = src[i * cols + j];
  }
  return t;
}

// Computes alpha * a * b + beta * C, with a and b transposed on request. Only the product is
// shared among workers; the scaling and the addition run afterwards on the calling thread.
Result<std::vector<Tensor>> run_gemm(const Node& node, TensorInputs in, Workers* workers) {
  const Tensor* a = float_input(in, 0);
  const Tensor* b = float_input(in, 1);
  const Tensor* c = float_input(in, 2);
  if (a == nullptr || b == nullptr || a->rank() != 2 || b->rank() != 2) {
    return node_error(node, "its inputs are not float32 matrices");
  }
  bool ta = node.int_attr("transA", 0) != 0, tb = node.int_attr("transB", 0) != 0;
  float alpha = node.float_attr("alpha", 1.0F), beta = node.float_attr("beta", 1.0F);
  std::int64_t m = a->shape()[ta ? 1 : 0], k = a->shape()[ta ? 0 : 1];
  std::int64_t kb = b->shape()[tb ? 1 : 0], n = b->shape()[tb ? 0 : 1];
  if (k != kb) return node_error(node, "its inner dimensions differ");
  // These hold the transposed copies and are declared out here because ad and bd may point into
  // them until the product is done.
  std::vector<float> at, bt;
  const float* ad = a->floats().data();
  const float* bd = b->floats().data();
  if (ta) {
    // With transA set, a is stored as k rows by m columns, hence the swapped order; the copy has
    // the m by k layout that multiply expects.
    at = transposed(ad, k, m);
    ad = at.data();
  }
  if (tb) {
    bt = transposed(bd, n, k);
    bd = bt.data();
  }
  std::vector<std::int64_t> shape = {m, n};
  VELMOR_CHECK(element_count(shape));
  Tensor out = Tensor::zeros(ElementType::Float32, shape);
  float* od = out.floats().data();
  std::int64_t row_tiles = tiles(m, row_tile);
  for_each_item(workers, row_tiles, [&](std::int64_t item) {
    std::int64_t r0 = item * row_tile;
    multiply(ad + r0 * k, k, bd, n, od + r0 * n, n, std::min(row_tile, m - r0), k, n);
  });
  // Alpha must be applied before C is added, since C is scaled by beta alone.
  if (alpha != 1.0F) {
    for (float& v : out.floats()) v *= alpha;
  }
  if (c != nullptr) {
    auto bshape = broadcast_shape(c->shape(), shape);
    // C may be stretched to the output but may not enlarge it. When the output is [1, 5], a C of
    // [4, 5] broadcasts to [4, 5] and is refused.
    if (!bshape.ok() || *bshape != shape)
      return node_error(node, "its C does not broadcast to its output");
    std::vector<std::vector<std::int64_t>> strides = {broadcast_strides(c->shape(), shape)};
    const auto& cv = c->floats();
    for_each_broadcast(shape, strides, [&](std::int64_t i, const std::vector<std::int64_t>& o) {
      od[i] += beta * cv[static_cast<std::size_t>(o[0])];
    });
  }
  return std::vector<Tensor>{std::move(out)};
}

// Normalisations and pooling ---------------------------------------------------------------

Result<std::vector<ValueFact>> infer_batch_norm(const Node& node, FactInputs in) {
  VELMOR_CHECK(need_float(node, in, {0, 1, 2, 3, 4}, {}));
  // run_batch_norm works only with the mean and variance it is given and does not look at this
  // attribute again, so training mode has to be refused here.
  if (node.int_attr("training_mode", 0) != 0)
    return node_error(node, "it normalises in training mode");
  const ValueFact* x = fact_at(in, 0);
  if (x->shape && x->shape->size() < 2) return node_error(node, "its input has no channel axis");
  return std::vector<ValueFact>{fact(ElementType::Float32, x->shape)};
}

// Folds the normalisation into one multiplication and one addition for each channel: (x - mean) *
// scale / sqrt(var + eps) + bias becomes x * s + shift. Leaving eps aside, scale 2, bias 1, mean 3
// and variance 4 give s = 1 and shift = -2, so an input of 5 becomes 3.
Result<std::vector<Tensor>> run_batch_norm(const Node& node, TensorInputs in, Workers*) {
  const Tensor* x = float_input(in, 0);
  const Tensor* scale = float_input(in, 1);
  const Tensor* bias = float_input(in, 2);
  const Tensor* mean = float_input(in, 3);
  const Tensor* var = float_input(in, 4);
  if (x == nullptr || scale == nullptr || bias == nullptr || mean == nullptr || var == nullptr ||
      x->rank() < 2) {
    return node_error(node, "its inputs are not float32 of the right ranks");
  }
  std::int64_t channels = x->shape()[1];
  for (const Tensor* t : {scale, bias, mean, var}) {
    if (t->size() != channels) return node_error(node, "its parameters do not fit its channels");
  }
  float eps = node.float_attr("epsilon", 1e-5F);
  // The number of values stored together for one channel of one item. It stays 1 for a rank-2
  // input, which has no axes after the channel.
  std::int64_t inner = 1;
  for (std::int64_t d = 2; d < x->rank(); ++d) inner *= x->shape()[static_cast<std::size_t>(d)];
  Tensor out = *x;
  auto& v = out.floats();
  std::int64_t n = x->shape()[0];
  for (std::int64_t b = 0; b < n; ++b) {
    for (std::int64_t c = 0; c < channels; ++c) {
      auto ch = static_cast<std::size_t>(c);
      // Epsilon sits inside the root so that a channel of zero variance does not divide by zero.
      float s = scale->floats()[ch] / std::sqrt(var->floats()[ch] + eps);
      float shift = bias->floats()[ch] - mean->floats()[ch] * s;
      float* p = v.data() + (b * channels + c) * inner;
      for (std::int64_t i = 0; i < inner; ++i) p[i] = p[i] * s + shift;
    }
  }
  return std::vector<Tensor>{std::move(out)};
}

Result<std::vector<ValueFact>> infer_global_pool(const Node& node, FactInputs in) {
  VELMOR_CHECK(need_float(node, in, {0}, {}));
  const ValueFact* x = fact_at(in, 0);
  if (!x->shape) return std::vector<ValueFact>{fact(ElementType::Float32, std::nullopt)};
  if (x->shape->size() < 3) return node_error(node, "its input has no spatial axes");
  std::vector<Dim> dims = *x->shape;
  // The spatial axes shrink to 1 whether or not their input sizes are known, so this output can be
  // more fixed than its input.
  for (std::size_t d = 2; d < dims.size(); ++d) dims[d] = Dim::fixed(1);
  return std::vector<ValueFact>{fact(ElementType::Float32, std::move(dims))};
}

Result<std::vector<Tensor>> run_global_pool(const Node& node, TensorInputs in, Workers*) {
  const Tensor* x = float_input(in, 0);
  if (x == nullptr || x->rank() < 3) return node_error(node, "its input is not a float32 picture");
  std::int64_t outer = x->shape()[0] * x->shape()[1];
  // With no batches or no channels, outer is 0; the divisor is raised to 1 to avoid dividing by
  // zero, and the loop below then does nothing.
  std::int64_t inner = x->size() / std::max<std::int64_t>(outer, 1);
  std::vector<std::int64_t> shape = x->shape();
  for (std::size_t d = 2; d < shape.size(); ++d) shape[d] = 1;
  Tensor out = Tensor::zeros(ElementType::Float32, shape);
  for (std::int64_t o = 0; o < outer; ++o) {
    // Summing in double keeps small values from being lost against a large running total.
    double sum = 0.0;
    const float* p = x->floats().data() + o * inner;
    for (std::int64_t i = 0; i < inner; ++i) sum += p[i];
    out.floats()[static_cast<std::size_t>(o)] =
        static_cast<float>(sum / static_cast<double>(inner));
  }
  return std::vector<Tensor>{std::move(out)};
}

// The output has the shape of the input. The axis can be checked only once the rank is known, and
// layer_norm_into checks it again.
Result<std::vector<ValueFact>> infer_layer_norm(const Node& node, FactInputs in) {
  VELMOR_CHECK(need_float(node, in, {0, 1}, {2}));
  const ValueFact* x = fact_at(in, 0);
  if (x->shape) {
    VELMOR_CHECK(normalise_axis(node.int_attr("axis", -1),
                                static_cast<std::int64_t>(x->shape->size()), node));
  }
  return std::vector<ValueFact>{fact(ElementType::Float32, x->shape)};
}

}  // namespace

// Normalises each block of trailing axes into a tensor supplied by the caller, to which
// run_layer_norm passes a new one. Everything before `axis` counts as separate blocks and
// everything from it on is normalised together: [2, 5, 8] with axis 2 gives 10 blocks of 8 values.
Status layer_norm_into(const Node& node, TensorInputs in, Tensor& out) {
  const Tensor* x = float_input(in, 0);
  const Tensor* scale = float_input(in, 1);
  const Tensor* bias = float_input(in, 2);
  if (x == nullptr || scale == nullptr) return node_error(node, "its inputs are not float32");
  VELMOR_TRY_ASSIGN(std::int64_t axis, normalise_axis(node.int_attr("axis", -1), x->rank(), node));
  float eps = node.float_attr("epsilon", 1e-5F);
  std::int64_t outer = 1, inner = 1;
  for (std::int64_t d = 0; d < x->rank(); ++d) {
    (d < axis ? outer : inner) *= x->shape()[static_cast<std::size_t>(d)];
  }
  if (scale->size() != inner || (bias != nullptr && bias->size() != inner)) {
    return node_error(node, "its scale or bias does not fit the normalised axes");
  }
  out.reuse_as_f32(x->shape(), x->size());
  // The input is copied and then normalised in place. `out` must be a different tensor from the
  // inputs: std::copy may not start writing inside its own source, and scale and bias are still
  // read while `out` is being filled.
  std::copy(x->floats().begin(), x->floats().end(), out.floats().begin());
  auto& v = out.floats();
  for (std::int64_t o = 0; o < outer; ++o) {
    float* p = v.data() + o * inner;
    double mean = 0.0, square = 0.0;
    for (std::int64_t i = 0; i < inner; ++i) mean += p[i];
    mean /= static_cast<double>(inner);
    // The mean must be finished before this second pass. The squares are divided by the count, not
    // by one less: the values 1 and 3 have mean 2 and variance 1, and come out near -1 and 1.
    for (std::int64_t i = 0; i < inner; ++i) square += (p[i] - mean) * (p[i] - mean);
    // Epsilon keeps the root above zero for a block of equal values, which then normalises to
    // zeros instead of dividing by zero.
    double inv = 1.0 / std::sqrt(square / static_cast<double>(inner) + static_cast<double>(eps));
    for (std::int64_t i = 0; i < inner; ++i) {
      auto k = static_cast<std::size_t>(i);
      float y = static_cast<float>((p[i] - mean) * inv) * scale->floats()[k];
      p[i] = bias != nullptr ? y + bias->floats()[k] : y;
    }
  }
  return ok();
}

namespace {

Result<std::vector<Tensor>> run_layer_norm(const Node& node, TensorInputs in, Workers*) {
  Tensor out;
  VELMOR_CHECK(layer_norm_into(node, in, out));
  return std::vector<Tensor>{std::move(out)};
}

// Resize -----------------------------------------------------------------------------------

enum class Transform { HalfPixel, PytorchHalfPixel, AlignCorners, Asymmetric };
// The two Prefer modes round to the nearest index and differ only at an exact half; the other two
// round one way.
enum class Rounding { PreferFloor, PreferCeil, Floor, Ceil };

struct ResizeMode {
  bool linear = false;
  Transform transform = Transform::HalfPixel;
  Rounding rounding = Rounding::PreferFloor;
};

// Turns the attributes into enums once, so the loops do not compare strings. infer_resize calls it
// as well and discards the result, which makes an unsupported node fail before it runs. The
// nearest_mode is checked even for linear resizing, although axis_taps does not use it there.
Result<ResizeMode> resize_mode(const Node& node) {
  ResizeMode r;
  std::string mode = node.string_attr("mode", "nearest");
  if (mode == "linear") {
    r.linear = true;
  } else if (mode != "nearest") {
    return node_error(node, "its mode `" + mode + "` is not one this build resizes with");
  }
  std::string t = node.string_attr("coordinate_transformation_mode", "half_pixel");
  if (t == "half_pixel") {
    r.transform = Transform::HalfPixel;
  } else if (t == "pytorch_half_pixel") {
    r.transform = Transform::PytorchHalfPixel;
  } else if (t == "align_corners") {
    r.transform = Transform::AlignCorners;
  } else if (t == "asymmetric") {
    r.transform = Transform::Asymmetric;
  } else {
    return node_error(
        node, "its coordinate_transformation_mode `" + t + "` is not one this build resizes with");
  }
  std::string n = node.string_attr("nearest_mode", "round_prefer_floor");
  if (n == "round_prefer_floor") {
    r.rounding = Rounding::PreferFloor;
  } else if (n == "round_prefer_ceil") {
    r.rounding = Rounding::PreferCeil;
  } else if (n == "floor") {
    r.rounding = Rounding::Floor;
  } else if (n == "ceil") {
    r.rounding = Rounding::Ceil;
  } else {
    return node_error(node, "its nearest_mode `" + n + "` is not one this build knows");
  }
  // These options would change the result, so the node is refused instead of being resized as if
  // they were not there.
  if (node.int_attr("antialias", 0) != 0) return node_error(node, "it resizes with antialiasing");
  if (node.ints_attr("axes")) return node_error(node, "it resizes chosen axes");
  std::string policy = node.string_attr("keep_aspect_ratio_policy", "stretch");
  if (policy != "stretch") return node_error(node, "its keep_aspect_ratio_policy is not `stretch`");
  return r;
}

// A scales or sizes input that is given and not empty.
template <typename T>
const T* given(const T* input, std::int64_t (*count)(const T&)) {
  // Treats an empty input like an absent one, so that a node may pass empty scales alongside real
  // sizes. The count function lets the same test serve both facts and tensors.
  return input != nullptr && count(*input) > 0 ? input : nullptr;
}

std::int64_t fact_count(const ValueFact& f) {
  // A length that is not known counts as 1, meaning the input is taken as given, since nothing
  // shows that it is empty.
  if (!f.shape || f.shape->size() != 1 || !(*f.shape)[0].is_fixed()) return 1;
  return *(*f.shape)[0].value;
}
std::int64_t tensor_count(const Tensor& t) {
  return t.size();
}

Result<std::vector<ValueFact>> infer_resize(const Node& node, FactInputs in) {
  VELMOR_CHECK(need_float(node, in, {0}, {2}));
  VELMOR_CHECK(resize_mode(node));
  const ValueFact* x = fact_at(in, 0);
  const ValueFact* scales = given(fact_at(in, 2), fact_count);
  const ValueFact* sizes = given(fact_at(in, 3), fact_count);
  // The two null tests are equal both when neither input is given and when both are, so this one
  // comparison refuses both cases.
  if ((scales == nullptr) == (sizes == nullptr)) {
    return node_error(node, "it needs either scales or sizes");
  }
  if (!x->shape) return std::vector<ValueFact>{fact(ElementType::Float32, std::nullopt)};
  std::size_t rank = x->shape->size();
  if (rank < 2) return node_error(node, "it resizes a tensor of fewer than two axes");
  std::vector<Dim> dims = *x->shape;
  if (sizes != nullptr) {
    auto values = carried_values(sizes);
    if (!values) {
      // Sizes whose values are not known yet leave only the last two axes open; the leading ones
      // cannot change in a valid resize.
      for (std::size_t d = rank - 2; d < rank; ++d) dims[d] = unknown();
    } else {
      if (values->size() != rank) return node_error(node, "its sizes do not fit its input");
      for (std::size_t d = 0; d < rank; ++d) {
        // A changed leading axis can be proved only when both sizes are fixed. An open one passes,
        // and resize_into compares the real sizes.
        if (d < rank - 2 && !((*values)[d] == dims[d]) && (*values)[d].is_fixed() &&
            dims[d].is_fixed()) {
          return node_error(node, "it resizes an axis other than the last two");
        }
        if (d >= rank - 2) dims[d] = (*values)[d];
      }
    }
  } else if (scales->constant) {
    const auto& s = scales->constant->floats();
    if (s.size() != rank) return node_error(node, "its scales do not fit its input");
    for (std::size_t d = 0; d < rank; ++d) {
      if (d < rank - 2 && s[d] != 1.0F)
        return node_error(node, "it resizes an axis other than the last two");
      // Written as a negated comparison so that NaN is refused too.
      if (!(s[d] > 0.0F)) return node_error(node, "its scales are not positive");
      // A scale of exactly 1 keeps the dimension as it is, even when it is open.
      if (s[d] == 1.0F) continue;
      if (!dims[d].is_fixed()) {
        dims[d] = unknown();
        continue;
      }
      float size = static_cast<float>(*dims[d].value) * s[d];
      // The limit is tested before the conversion to an integer, which is undefined for a float
      // out of range; the negated form also stops NaN. The conversion drops the fraction, so 5
      // scaled by 1.5 gives 7, the same arithmetic as in resize_into.
      if (!(size < 2147483648.0F)) return node_error(node, "it resizes past 2^31 elements");
      dims[d] = Dim::fixed(static_cast<std::int64_t>(size));
    }
  } else {
    for (std::size_t d = rank - 2; d < rank; ++d) dims[d] = unknown();
  }
  return std::vector<ValueFact>{fact(ElementType::Float32, std::move(dims))};
}

// Gives the input coordinate that an output position reads. Going from 2 elements to 4 with scale
// 2, output 3 maps to 1.25 with HalfPixel, 1 with AlignCorners and 1.5 with Asymmetric. The result
// may lie outside the input, as output 0 does at -0.25 with HalfPixel, so callers must clamp it.
float original_coordinate(Transform t, float out, float scale, std::int64_t out_len,
                          std::int64_t in_len) {
  switch (t) {
    case Transform::HalfPixel:
      return (out + 0.5F) / scale - 0.5F;
    case Transform::PytorchHalfPixel:
      return out_len > 1 ? (out + 0.5F) / scale - 0.5F : 0.0F;
    case Transform::AlignCorners:
      // A single output position would make the divisor zero, so it reads the first element.
      return out_len == 1 ? 0.0F
                          : out * static_cast<float>(in_len - 1) / static_cast<float>(out_len - 1);
    case Transform::Asymmetric:
      return out / scale;
  }
  return 0.0F;
}

std::int64_t nearest_index(Rounding r, float x, std::int64_t len) {
  std::int64_t i = 0;
  switch (r) {
    case Rounding::PreferFloor:
      // std::round takes halves away from zero, so an exact half is caught first and floored: 2.5
      // gives 2 here and 3 under PreferCeil. A negative half misses this test, but the clamp at
      // the end brings it to 0 anyway.
      i = (x == static_cast<float>(static_cast<std::int64_t>(x)) + 0.5F)
              ? static_cast<std::int64_t>(std::floor(x))
              : static_cast<std::int64_t>(std::round(x));
      break;
    case Rounding::PreferCeil:
      i = static_cast<std::int64_t>(std::round(x));
      break;
    case Rounding::Floor:
      i = static_cast<std::int64_t>(std::floor(x));
      break;
    case Rounding::Ceil:
      i = static_cast<std::int64_t>(std::ceil(x));
      break;
  }
  // Brings coordinates beyond either edge back to the nearest element: with len 2, an index of -1
  // becomes 0 and 2 becomes 1.
  return std::max<std::int64_t>(0, std::min(len - 1, i));
}

// Where each output position along one axis reads: two neighbours and their weights.
struct Taps {
  // All four vectors have one entry for each output position, and the indices lie between 0 and
  // the input length less one.
  std::vector<std::int64_t> low, high;
  std::vector<float> w_low, w_high;
};

// Computed once for each axis, so the loops over planes and pixels only look up indices and
// weights. It needs at least one input element, which resize_into ensures before calling.
Taps axis_taps(const ResizeMode& mode, std::int64_t in_len, std::int64_t out_len, float scale) {
  Taps t;
  for (std::int64_t o = 0; o < out_len; ++o) {
    float x = original_coordinate(mode.transform, static_cast<float>(o), scale, out_len, in_len);
    if (!mode.linear) {
      std::int64_t i = nearest_index(mode.rounding, x, in_len);
      t.low.push_back(i);
      t.high.push_back(i);
      t.w_low.push_back(1.0F);
      t.w_high.push_back(0.0F);
      continue;
    }
    // Clamping before the split makes positions past the edge repeat the edge value, and keeps the
    // index below from going negative.
    x = std::max(0.0F, std::min(x, static_cast<float>(in_len - 1)));
    std::int64_t i1 = std::min(static_cast<std::int64_t>(x), in_len - 1);
    std::int64_t i2 = std::min(i1 + 1, in_len - 1);
    float d1 = std::fabs(x - static_cast<float>(i1));
    float d2 = std::fabs(x - static_cast<float>(i2));
    // At the last element both neighbours are the same and both distances are 0, so the weights
    // would sum to 0 and darken the edge. Two halves restore a sum of 1.
    if (i1 == i2) d1 = d2 = 0.5F;
    t.low.push_back(i1);
    t.high.push_back(i2);
    // For x = 1.25 the neighbours are 1 and 2, at distances 0.25 and 0.75, so element 1 gets
    // weight 0.75 and element 2 gets 0.25.
    t.w_low.push_back(d2);  // the weight of a neighbour is the distance to the other one
    t.w_high.push_back(d1);
  }
  return t;
}

}  // namespace

// Settles the output shape and one scale for each axis, builds the taps for height and width, then
// fills every plane into the caller's tensor. The shape is checked in full before `out` is
// touched.
Status resize_into(const Node& node, TensorInputs in, Tensor& out) {
  const Tensor* x = float_input(in, 0);
  if (x == nullptr || x->rank() < 2)
    return node_error(node, "its input is not a float32 tensor of two axes or more");
  VELMOR_TRY_ASSIGN(ResizeMode mode, resize_mode(node));
  const Tensor* scales = given(tensor_at(in, 2), tensor_count);
  const Tensor* sizes = given(tensor_at(in, 3), tensor_count);
  if ((scales == nullptr) == (sizes == nullptr))
    return node_error(node, "it needs either scales or sizes");
  auto rank = static_cast<std::size_t>(x->rank());
  std::vector<std::int64_t> shape = x->shape();
  std::vector<float> scale(rank, 1.0F);
  if (sizes != nullptr) {
    VELMOR_TRY_ASSIGN(std::vector<std::int64_t> s, tensor_ints(sizes, "its sizes"));
    if (s.size() != rank) return node_error(node, "its sizes do not fit its input");
    for (std::size_t d = 0; d < rank; ++d) {
      if (s[d] < 0) return node_error(node, "its sizes are negative");
      // The scale must be taken before shape[d] is replaced on the next line. An empty axis keeps
      // scale 1, which avoids dividing by zero.
      if (shape[d] > 0) scale[d] = static_cast<float>(s[d]) / static_cast<float>(shape[d]);
      shape[d] = s[d];
    }
  } else {
    if (!scales->is_float() || static_cast<std::size_t>(scales->size()) != rank) {
      return node_error(node, "its scales do not fit its input");
    }
    for (std::size_t d = 0; d < rank; ++d) {
      scale[d] = scales->floats()[d];
      if (!(scale[d] > 0.0F) || !std::isfinite(scale[d]))
        return node_error(node, "its scales are not positive");
      float size = static_cast<float>(shape[d]) * scale[d];
      if (!(size < 2147483648.0F)) return node_error(node, "it resizes past 2^31 elements");
      shape[d] = static_cast<std::int64_t>(size);
    }
  }
  // The leading axes are judged by their resulting sizes, whichever input those came from.
  for (std::size_t d = 0; d + 2 < rank; ++d) {
    if (shape[d] != x->shape()[d])
      return node_error(node, "it resizes an axis other than the last two");
  }
  VELMOR_TRY_ASSIGN(std::int64_t total, element_count(shape));
  std::int64_t ih = x->shape()[rank - 2], iw = x->shape()[rank - 1];
  std::int64_t oh = shape[rank - 2], ow = shape[rank - 1];
  out.reuse_as_f32(shape, total);
  // An empty output is a valid result and needs no source, so it is accepted before the empty
  // input is refused. The refusal below also protects the division by ih * iw.
  if (total == 0) return ok();
  if (ih == 0 || iw == 0) return node_error(node, "it resizes an empty picture");
  Taps ty = axis_taps(mode, ih, oh, scale[rank - 2]);
  Taps tx = axis_taps(mode, iw, ow, scale[rank - 1]);
  // All leading axes fold into one count of planes, so a [2, 3, h, w] input is resized as 6
  // pictures.
  std::int64_t planes = x->size() / (ih * iw);
  for (std::int64_t p = 0; p < planes; ++p) {
    const float* src = x->floats().data() + p * ih * iw;
    float* dst = out.floats().data() + p * oh * ow;
    for (std::int64_t y = 0; y < oh; ++y) {
      auto yi = static_cast<std::size_t>(y);
      // The two source rows are fixed for a whole output row; only the column taps change in the
      // inner loop.
      const float* r1 = src + ty.low[yi] * iw;
      const float* r2 = src + ty.high[yi] * iw;
      for (std::int64_t c = 0; c < ow; ++c) {
        auto ci = static_cast<std::size_t>(c);
        // In nearest mode both taps hold the same index, so one read is enough.
        if (!mode.linear) {
          dst[y * ow + c] = r1[tx.low[ci]];
          continue;
        }
        // Each of the four neighbours is weighted by the product of its row and column weights.
        // Column weights 0.75 and 0.25 with row weights 0.5 and 0.5 give 0.375, 0.125, 0.375 and
        // 0.125, which sum to 1.
        float dx2 = tx.w_low[ci], dx1 = tx.w_high[ci];
        float dy2 = ty.w_low[yi], dy1 = ty.w_high[yi];
        dst[y * ow + c] = dx2 * dy2 * r1[tx.low[ci]] + dx1 * dy2 * r1[tx.high[ci]] +
                          dx2 * dy1 * r2[tx.low[ci]] + dx1 * dy1 * r2[tx.high[ci]];
      }
    }
  }
  return ok();
}

namespace {

Result<std::vector<Tensor>> run_resize(const Node& node, TensorInputs in, Workers*) {
  Tensor out;
  VELMOR_CHECK(resize_into(node, in, out));
  return std::vector<Tensor>{std::move(out)};
}

// The names are matched exactly, including case. Each entry pairs a shape inference with a runner,
// and a new layer becomes reachable only by being listed here.
const Operator layer_table[] = {
    {"Conv", infer_conv, run_conv},
    {"MatMul", infer_matmul, run_matmul},
    {"Gemm", infer_gemm, run_gemm},
    {"BatchNormalization", infer_batch_norm, run_batch_norm},
    {"GlobalAveragePool", infer_global_pool, run_global_pool},
    {"LayerNormalization", infer_layer_norm, run_layer_norm},
    {"Resize", infer_resize, run_resize},
};

}  // namespace

// The span refers to a static array, so the pointers that find_operator returns stay valid for as
// long as the program runs.
std::span<const Operator> layer_operators() {
  return layer_table;
}

}  // namespace velmor::nn::op
