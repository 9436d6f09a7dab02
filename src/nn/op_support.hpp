// What the operator files share: making facts, broadcasting shapes, reading constant inputs and
// walking broadcast indices.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "nn/ops.hpp"

namespace velmor::nn::op {

// The values an integer tensor may carry through analysis when it is this small.
inline constexpr std::size_t max_carried_values = 64;

ValueFact fact(ElementType type, std::optional<std::vector<Dim>> shape);
ValueFact fixed_fact(ElementType type, const std::vector<std::int64_t>& shape);
std::vector<Dim> fixed_dims(const std::vector<std::int64_t>& shape);
// The shape as numbers when every dimension is fixed.
std::optional<std::vector<std::int64_t>> all_fixed(const std::vector<Dim>& dims);
// a · b, or none when it passes max_tensor_elements (or either is negative).
std::optional<std::int64_t> checked_product(std::int64_t a, std::int64_t b);
// An unnamed open dimension.
inline Dim unknown() {
  return Dim::open("?");
}

// The input at `index`, or null when it is left out or beyond the node's inputs.
const ValueFact* fact_at(FactInputs in, std::size_t index);
const Tensor* tensor_at(TensorInputs in, std::size_t index);

// The integer values of a constant input (an int64 or int32 tensor); none when not constant.
std::optional<std::vector<std::int64_t>> constant_ints(const ValueFact* fact);
// The same at run time, refused when the input is not integers.
Result<std::vector<std::int64_t>> tensor_ints(const Tensor* tensor, const char* what);
// Values as carried by analysis: the constant's, or the carried ones.
std::optional<std::vector<Dim>> carried_values(const ValueFact* fact);

// Numpy broadcasting of two shapes.
Result<std::vector<Dim>> broadcast_dims(const std::vector<Dim>& a, const std::vector<Dim>& b);
Result<std::vector<std::int64_t>> broadcast_shape(const std::vector<std::int64_t>& a,
                                                  const std::vector<std::int64_t>& b);

// Element strides of a row-major shape, broadcast to `out` (0 along dimensions of size 1 that
// `out` stretches, and for missing leading dimensions).
std::vector<std::int64_t> broadcast_strides(const std::vector<std::int64_t>& shape,
                                            const std::vector<std::int64_t>& out);
std::vector<std::int64_t> strides_of(const std::vector<std::int64_t>& shape);

// An axis counted from the end when negative, refused when outside [0, rank).
Result<std::int64_t> normalise_axis(std::int64_t axis, std::int64_t rank, const Node& node);

// Calls visit(out_index, offsets) for every element of `out` in row-major order, with the
// matching offset into each input whose broadcast strides are given.
template <typename Visit>
void for_each_broadcast(const std::vector<std::int64_t>& out,
                        const std::vector<std::vector<std::int64_t>>& strides, Visit&& visit) {
  std::size_t rank = out.size();
  std::size_t inputs = strides.size();
  std::int64_t total = 1;
  for (std::int64_t d : out) total *= d;
  if (total == 0) return;
  std::vector<std::int64_t> counter(rank, 0);
  std::vector<std::int64_t> offsets(inputs, 0);
  for (std::int64_t i = 0; i < total; ++i) {
    visit(i, offsets);
    for (std::size_t d = rank; d-- > 0;) {
      ++counter[d];
      for (std::size_t k = 0; k < inputs; ++k) offsets[k] += strides[k][d];
      if (counter[d] < out[d]) break;
      for (std::size_t k = 0; k < inputs; ++k) offsets[k] -= strides[k][d] * out[d];
      counter[d] = 0;
    }
  }
}

// A convolution's sizes: its input, weights, attributes and output.
struct ConvGeometry {
  std::int64_t n = 0, c = 0, h = 0, w = 0;  // input
  std::int64_t m = 0, kh = 0, kw = 0, group = 1;
  std::int64_t sh = 1, sw = 1, dh = 1, dw = 1;
  std::int64_t pt = 0, pl = 0, pb = 0, pr = 0;
  std::int64_t oh = 0, ow = 0;
};

// The sizes of a Conv node on input shape `x` and weight shape `w`, refused as the node is.
Result<ConvGeometry> conv_geometry(const Node& node, const std::vector<std::int64_t>& x,
                                   const std::vector<std::int64_t>& w);

// Resize and LayerNormalization into `out`, whose storage is kept when it is large enough.
Status resize_into(const Node& node, TensorInputs in, Tensor& out);
Status layer_norm_into(const Node& node, TensorInputs in, Tensor& out);

// A refusal naming the node.
Error node_error(const Node& node, const std::string& message);

// The operator tables of the operator files.
std::span<const Operator> math_operators();
std::span<const Operator> shape_operators();
std::span<const Operator> layer_operators();

}  // namespace velmor::nn::op
