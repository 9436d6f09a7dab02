// Operators that move elements or describe shapes: Reshape, Flatten, Transpose, Slice, Gather,
// Concat, Unsqueeze, Squeeze, Expand, Tile, Shape, Constant, ConstantOfShape and Identity.
#include <algorithm>
#include <limits>

#include "nn/op_support.hpp"

namespace velmor::nn::op {
namespace {

// Calls f(source storage, destination storage) for the storage of the tensor's type.
template <typename F>
void each_storage(const Tensor& in, Tensor& out, F&& f) {
  // Only the type of in picks the branch, so out must have been made with the same type. Callers
  // pass a generic lambda, which is compiled once for each kind of storage; types that are neither
  // float nor float64 share the integer one.
  if (in.is_float()) {
    f(in.floats(), out.floats());
  } else if (in.type() == ElementType::Float64) {
    f(in.doubles(), out.doubles());
  } else {
    f(in.ints(), out.ints());
  }
}

// out[i] = in[offset_i] for the offsets that the strides walk in row-major order of out_shape.
Tensor strided_copy(const Tensor& in, const std::vector<std::int64_t>& out_shape,
                    const std::vector<std::int64_t>& strides, std::int64_t base) {
  // Transpose, Slice, Expand and Tile all reduce to this copy and differ only in shape, strides
  // and base. A stride of 0 repeats elements and a negative one walks backwards from base: base 4
  // with stride -1 over 5 elements reads 4, 3, 2, 1, 0.
  Tensor out = Tensor::zeros(in.type(), out_shape);
  each_storage(in, out, [&](const auto& src, auto& dst) {
    std::vector<std::vector<std::int64_t>> s = {strides};
    for_each_broadcast(out_shape, s, [&](std::int64_t i, const std::vector<std::int64_t>& off) {
      dst[static_cast<std::size_t>(i)] = src[static_cast<std::size_t>(base + off[0])];
    });
  });
  return out;
}

// Takes only the element type from like. Carried values are not passed on, so an operator that
// keeps them has to set them on the result itself.
ValueFact shaped(const ValueFact& like, std::optional<std::vector<Dim>> shape) {
  return fact(like.type, std::move(shape));
}

// Reshape ----------------------------------------------------------------------------------

Result<std::vector<std::int64_t>> reshape_target(const Node& node,
                                                 const std::vector<std::int64_t>& in_shape,
                                                 std::vector<std::int64_t> target) {
  // Turns the requested shape into a real one: 0 copies the input's dimension, unless allowzero is
  // set, and one -1 takes what is left. For input [2, 3, 4] and target [0, -1], the 0 becomes 2,
  // known is 2, and -1 becomes 24 / 2 = 12.
  bool allow_zero = node.int_attr("allowzero", 0) != 0;
  std::int64_t known = 1;
  int infer_at = -1;
  for (std::size_t i = 0; i < target.size(); ++i) {
    // Comes before the other tests so that the copied dimension, and not the 0, is multiplied into
    // known.
    if (target[i] == 0 && !allow_zero) {
      if (i >= in_shape.size()) return node_error(node, "it copies a dimension its input lacks");
      target[i] = in_shape[i];
    }
    if (target[i] == -1) {
      if (infer_at >= 0) return node_error(node, "its shape has two dimensions of -1");
      infer_at = static_cast<int>(i);
      continue;
    }
    if (target[i] < 0) return node_error(node, "its shape has a negative dimension");
    // Compares by division so that the product is never formed when it would pass the limit. The
    // test for 0 keeps that division defined.
    if (target[i] != 0 && known > max_tensor_elements / target[i]) {
      return node_error(node, "its shape holds more than 2^31 elements");
    }
    known *= target[i];
  }
  VELMOR_TRY_ASSIGN(std::int64_t count, element_count(in_shape));
  if (infer_at >= 0) {
    // A product of 0 fits any value of -1, so there is nothing to solve for, and testing it first
    // also protects the remainder. A remainder means the elements do not divide evenly: 24
    // elements cannot fill [5, -1].
    if (known == 0 || count % known != 0) {
      return node_error(node,
                        "it cannot reshape " + shape_text(in_shape) + " to " + shape_text(target));
    }
    target[static_cast<std::size_t>(infer_at)] = count / known;
  } else if (known != count) {
    return node_error(node,
                      "it cannot reshape " + shape_text(in_shape) + " to " + shape_text(target));
  }
  return target;
}

Result<std::vector<ValueFact>> infer_reshape(const Node& node, FactInputs in) {
  const ValueFact* x = fact_at(in, 0);
  auto target = carried_values(fact_at(in, 1));
  if (x == nullptr || fact_at(in, 1) == nullptr) return node_error(node, "it needs two inputs");
  // Without the target's contents, its length can still be known, and that length is the rank of
  // the result. A target of shape [3] gives three unknown dimensions, which tells later operators
  // more than no shape at all.
  if (!target) {
    const ValueFact* s = fact_at(in, 1);
    if (s->shape && s->shape->size() == 1 && (*s->shape)[0].is_fixed()) {
      return std::vector<ValueFact>{
          shaped(*x, std::vector<Dim>(static_cast<std::size_t>(*(*s->shape)[0].value), unknown()))};
    }
    return std::vector<ValueFact>{shaped(*x, std::nullopt)};
  }
  bool allow_zero = node.int_attr("allowzero", 0) != 0;
  std::vector<Dim> dims;
  int infer_at = -1;
  for (std::size_t i = 0; i < target->size(); ++i) {
    Dim d = (*target)[i];
    if (d.is_fixed() && *d.value == 0 && !allow_zero) {
      // A 0 copies the input's dimension, symbol included, so a batch size survives. If the
      // input's shape is unknown or too short, the entry stays unknown and run_reshape has the
      // final word.
      if (!x->shape || i >= x->shape->size()) {
        d = unknown();
      } else {
        d = (*x->shape)[i];
      }
    } else if (d.is_fixed() && *d.value == -1) {
      infer_at = static_cast<int>(i);
      // Holds the place until the code below can work the size out.
      d = unknown();
    }
    dims.push_back(d);
  }
  if (infer_at >= 0 && x->shape) {
    auto in_fixed = all_fixed(*x->shape);
    std::vector<Dim> others = dims;
    others.erase(others.begin() + infer_at);
    auto other_fixed = all_fixed(others);
    // With numbers everywhere else, -1 is solved as in reshape_target. A product that overflows,
    // is 0 or leaves a remainder keeps the entry unknown, because this step itself raises no
    // error.
    if (in_fixed && other_fixed) {
      std::optional<std::int64_t> count = 1, known = 1;
      for (std::int64_t v : *in_fixed) count = count ? checked_product(*count, v) : count;
      for (std::int64_t v : *other_fixed) known = known ? checked_product(*known, v) : known;
      if (count && known && *known != 0 && *count % *known == 0) {
        dims[static_cast<std::size_t>(infer_at)] = Dim::fixed(*count / *known);
      }
    } else if (x->shape->size() == dims.size()) {
      // The same dimensions but one, all equal: the one left is the input's.
      bool same = true;
      for (std::size_t i = 0; i < dims.size() && same; ++i) {
        if (static_cast<int>(i) != infer_at && !(dims[i] == (*x->shape)[i])) same = false;
      }
      // This solves the case with symbols: input [batch, 8, 16] and target [0, -1, 16] agree at
      // both ends, so the middle one is 8 without knowing batch.
      if (same)
        dims[static_cast<std::size_t>(infer_at)] = (*x->shape)[static_cast<std::size_t>(infer_at)];
    }
  }
  // Called only for its error, so that a reshape with the wrong number of elements is refused at
  // inference when all the sizes are numbers.
  if (auto fixed = all_fixed(dims); fixed && x->shape) {
    if (auto in_fixed = all_fixed(*x->shape)) VELMOR_CHECK(reshape_target(node, *in_fixed, *fixed));
  }
  ValueFact out = shaped(*x, std::move(dims));
  // Reshape keeps the order of elements, so the contents stay right. They are passed on only to a
  // scalar or vector, the ranks for which contents are followed.
  if (auto v = carried_values(x); v && out.shape && out.shape->size() <= 1) out.values = v;
  return std::vector<ValueFact>{std::move(out)};
}

Result<std::vector<Tensor>> run_reshape(const Node& node, TensorInputs in, Workers*) {
  const Tensor* x = tensor_at(in, 0);
  if (x == nullptr) return node_error(node, "it needs an input");
  VELMOR_TRY_ASSIGN(std::vector<std::int64_t> target, tensor_ints(tensor_at(in, 1), "its shape"));
  VELMOR_TRY_ASSIGN(std::vector<std::int64_t> shape, reshape_target(node, x->shape(), target));
  // Tensors are stored in row-major order and the count was checked above, so a new shape on the
  // same elements is the whole operation. Flatten, Unsqueeze and Squeeze work the same way.
  Tensor out = *x;
  out.set_shape(std::move(shape));
  return std::vector<Tensor>{std::move(out)};
}

// Flatten ----------------------------------------------------------------------------------

Dim product_of(const std::vector<Dim>& dims, std::size_t from, std::size_t to) {
  // An empty range leaves the product at 1, which is what Flatten needs for axis 0: [2, 3, 4]
  // becomes [1, 24].
  std::int64_t p = 1;
  for (std::size_t i = from; i < to; ++i) {
    // A symbol cannot be multiplied, but a range of just one dimension needs no product, so
    // [batch, 3, 8] flattened at axis 1 keeps batch and gives [batch, 24].
    if (!dims[i].is_fixed()) return to - from == 1 ? dims[i] : unknown();
    auto next = checked_product(p, *dims[i].value);
    if (!next) return unknown();
    p = *next;
  }
  return Dim::fixed(p);
}

Result<std::vector<ValueFact>> infer_flatten(const Node& node, FactInputs in) {
  const ValueFact* x = fact_at(in, 0);
  if (x == nullptr) return node_error(node, "it needs an input");
  // The result has rank 2 whatever the input is, so the rank is reported even when both sizes are
  // unknown.
  if (!x->shape) return std::vector<ValueFact>{shaped(*x, std::vector<Dim>{unknown(), unknown()})};
  auto rank = static_cast<std::int64_t>(x->shape->size());
  std::int64_t axis = node.int_attr("axis", 1);
  if (axis < 0) axis += rank;
  // The axis is a cut between dimensions, so rank itself is allowed here, and normalise_axis is
  // not used. Axis 3 turns [2, 3, 4] into [24, 1].
  if (axis < 0 || axis > rank) return node_error(node, "its axis is outside its input");
  auto a = static_cast<std::size_t>(axis);
  return std::vector<ValueFact>{shaped(
      *x,
      std::vector<Dim>{product_of(*x->shape, 0, a), product_of(*x->shape, a, x->shape->size())})};
}

Result<std::vector<Tensor>> run_flatten(const Node& node, TensorInputs in, Workers*) {
  const Tensor* x = tensor_at(in, 0);
  if (x == nullptr) return node_error(node, "it needs an input");
  std::int64_t axis = node.int_attr("axis", 1);
  if (axis < 0) axis += x->rank();
  if (axis < 0 || axis > x->rank()) return node_error(node, "its axis is outside its input");
  std::int64_t outer = 1, inner = 1;
  // Dimensions before the cut multiply into the first size and the rest into the second; a side
  // without dimensions stays 1.
  for (std::int64_t d = 0; d < x->rank(); ++d) {
    (d < axis ? outer : inner) *= x->shape()[static_cast<std::size_t>(d)];
  }
  Tensor out = *x;
  out.set_shape({outer, inner});
  return std::vector<Tensor>{std::move(out)};
}

// Transpose --------------------------------------------------------------------------------

Result<std::vector<std::int64_t>> permutation(const Node& node, std::size_t rank) {
  std::vector<std::int64_t> perm;
  if (auto p = node.ints_attr("perm")) {
    perm = *p;
  } else {
    // Without the attribute the dimensions are reversed, so rank 3 gives 2, 1, 0. The decrement
    // happens inside the test because an unsigned i cannot go below 0.
    for (std::size_t i = rank; i-- > 0;) perm.push_back(static_cast<std::int64_t>(i));
  }
  std::vector<bool> seen(rank, false);
  if (perm.size() != rank) return node_error(node, "its permutation does not fit its input");
  for (std::int64_t p : perm) {
    // The range test must come before seen is indexed. As the length equals the rank, in-range
    // entries without a repeat make a full permutation.
    if (p < 0 || p >= static_cast<std::int64_t>(rank) || seen[static_cast<std::size_t>(p)]) {
      return node_error(node, "its permutation is not one");
    }
    seen[static_cast<std::size_t>(p)] = true;
  }
  return perm;
}

Result<std::vector<ValueFact>> infer_transpose(const Node& node, FactInputs in) {
  const ValueFact* x = fact_at(in, 0);
  if (x == nullptr) return node_error(node, "it needs an input");
  if (!x->shape) return std::vector<ValueFact>{shaped(*x, std::nullopt)};
  VELMOR_TRY_ASSIGN(std::vector<std::int64_t> perm, permutation(node, x->shape->size()));
  std::vector<Dim> dims;
  // Entry i of the permutation names the input dimension that becomes output dimension i, so [2,
  // 3, 4] with 2, 0, 1 gives [4, 2, 3].
  for (std::int64_t p : perm) dims.push_back((*x->shape)[static_cast<std::size_t>(p)]);
  return std::vector<ValueFact>{shaped(*x, std::move(dims))};
}

Result<std::vector<Tensor>> run_transpose(const Node& node, TensorInputs in, Workers*) {
  const Tensor* x = tensor_at(in, 0);
  if (x == nullptr) return node_error(node, "it needs an input");
  VELMOR_TRY_ASSIGN(std::vector<std::int64_t> perm, permutation(node, x->shape().size()));
  std::vector<std::int64_t> own = strides_of(x->shape());
  std::vector<std::int64_t> shape, strides;
  for (std::int64_t p : perm) {
    shape.push_back(x->shape()[static_cast<std::size_t>(p)]);
    // Each stride moves together with its dimension, so walking the new shape still lands on the
    // right elements. For [2, 3, 4] the strides 12, 4, 1 become 1, 12, 4 under the permutation 2,
    // 0, 1.
    strides.push_back(own[static_cast<std::size_t>(p)]);
  }
  return std::vector<Tensor>{strided_copy(*x, shape, strides, 0)};
}

// Slice ------------------------------------------------------------------------------------

struct AxisSlice {
  // The indices taken are start, start + step and so on, count of them. Inference needs the count
  // for the shape, and run_slice needs all three.
  std::int64_t start = 0, step = 1, count = 0;
};

AxisSlice slice_axis(std::int64_t dim, std::int64_t start, std::int64_t end, std::int64_t step) {
  auto clamp = [](std::int64_t v, std::int64_t lo, std::int64_t hi) {
    return std::max(lo, std::min(hi, v));
  };
  // A negative bound counts back from the end of the axis: with dim 5, -2 means index 3.
  if (start < 0) start = start < std::numeric_limits<std::int64_t>::min() + dim ? 0 : start + dim;
  if (end < 0) end = end < std::numeric_limits<std::int64_t>::min() + dim ? -1 : end + dim;
  AxisSlice s;
  s.step = step;
  if (step > 0) {
    start = clamp(start, 0, dim);
    end = clamp(end, 0, dim);
    // The number of steps rounded up, as end is not included. From 1 to 8 with step 3 this is (8 -
    // 1 - 1) / 3 + 1 = 3, for indices 1, 4 and 7.
    s.count = end > start ? (end - start - 1) / step + 1 : 0;
  } else {
    start = clamp(start, 0, dim - 1);
    // Going backwards, the excluded end may lie one place before index 0, hence the lower limit of
    // -1. With dim 5, an end of -1 has already become 4 above, so reaching index 0 takes an end of
    // -6 or less.
    end = clamp(end, -1, dim - 1);
    // -step would overflow for the most negative step; a step past the axis takes one element.
    std::int64_t back = step < -dim ? dim + 1 : -step;
    // With dim 5, start 4, end at -1 and step -2 this is (4 + 1 - 1) / 2 + 1 = 3, for indices 4, 2
    // and 0.
    s.count = start > end ? (start - end - 1) / back + 1 : 0;
  }
  s.start = start;
  return s;
}

// The four lists run in parallel: entry i of each describes one sliced axis. slice_args fills them
// with equal lengths, axes already normalised and no step of 0.
struct SliceArgs {
  std::vector<std::int64_t> starts, ends, axes, steps;
};

Result<SliceArgs> slice_args(const Node& node, std::int64_t rank, std::vector<std::int64_t> starts,
                             std::vector<std::int64_t> ends,
                             std::optional<std::vector<std::int64_t>> axes,
                             std::optional<std::vector<std::int64_t>> steps) {
  SliceArgs a;
  if (starts.size() != ends.size()) return node_error(node, "its starts and ends differ in length");
  // Without axes, the first entries apply to the first dimensions: two starts slice axes 0 and 1.
  if (!axes) {
    std::vector<std::int64_t> all;
    for (std::size_t i = 0; i < starts.size(); ++i) all.push_back(static_cast<std::int64_t>(i));
    axes = std::move(all);
  }
  if (!steps) steps = std::vector<std::int64_t>(starts.size(), 1);
  if (axes->size() != starts.size() || steps->size() != starts.size()) {
    return node_error(node, "its axes or steps do not match its starts");
  }
  std::vector<bool> seen(static_cast<std::size_t>(rank), false);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    VELMOR_TRY_ASSIGN(std::int64_t axis, normalise_axis((*axes)[i], rank, node));
    // The callers overwrite a dimension when they slice it, so a second slice of the same axis
    // would work on the result of the first.
    if (seen[static_cast<std::size_t>(axis)]) return node_error(node, "it slices one axis twice");
    seen[static_cast<std::size_t>(axis)] = true;
    // slice_axis divides by the step and reads its sign as the direction, so 0 has to be refused
    // before it is called.
    if ((*steps)[i] == 0) return node_error(node, "it slices with a step of 0");
    (*axes)[i] = axis;
  }
  a.starts = std::move(starts);
  a.ends = std::move(ends);
  a.axes = std::move(*axes);
  a.steps = std::move(*steps);
  return a;
}

Result<std::vector<ValueFact>> infer_slice(const Node& node, FactInputs in) {
  const ValueFact* x = fact_at(in, 0);
  if (x == nullptr) return node_error(node, "it needs an input");
  auto starts = constant_ints(fact_at(in, 1));
  auto ends = constant_ints(fact_at(in, 2));
  std::optional<std::vector<std::int64_t>> axes, steps;
  bool known = starts && ends;
  // An absent input means the defaults, but one that is present with unknown contents means the
  // slice cannot be worked out. Testing the pointer first keeps the two apart.
  if (fact_at(in, 3) != nullptr) {
    axes = constant_ints(fact_at(in, 3));
    known = known && axes;
  }
  if (fact_at(in, 4) != nullptr) {
    steps = constant_ints(fact_at(in, 4));
    known = known && steps;
  }
  if (!x->shape) return std::vector<ValueFact>{shaped(*x, std::nullopt)};
  auto rank = static_cast<std::int64_t>(x->shape->size());
  // Slicing changes sizes but not the rank, so the rank is still reported.
  if (!known) {
    return std::vector<ValueFact>{shaped(*x, std::vector<Dim>(x->shape->size(), unknown()))};
  }
  VELMOR_TRY_ASSIGN(SliceArgs a, slice_args(node, rank, *starts, *ends, axes, steps));
  std::vector<Dim> dims = *x->shape;
  std::vector<AxisSlice> per_axis(dims.size());
  bool whole_values = true;
  for (std::size_t i = 0; i < a.axes.size(); ++i) {
    auto axis = static_cast<std::size_t>(a.axes[i]);
    const Dim& d = dims[axis];
    if (d.is_fixed()) {
      per_axis[axis] = slice_axis(*d.value, a.starts[i], a.ends[i], a.steps[i]);
      // Numbers go through the same slice_axis as run_slice, so both arrive at the same size.
      dims[axis] = Dim::fixed(per_axis[axis].count);
    } else if (a.starts[i] == 0 && a.steps[i] == 1 &&
               a.ends[i] >= std::numeric_limits<std::int32_t>::max()) {
      // The whole axis.
    } else {
      dims[axis] = unknown();
      whole_values = false;
    }
  }
  ValueFact out = shaped(*x, dims);
  auto values = carried_values(x);
  // Contents are followed only for a vector whose slice is known exactly. This covers taking the
  // last two sizes from a Shape result: [batch, 3, 224, 224] from 2 to the end gives [224, 224].
  if (values && x->shape->size() == 1 && whole_values && dims[0].is_fixed()) {
    const AxisSlice& s = per_axis[0];
    // When no axis is sliced, per_axis[0] was not filled in and its count is 0, so the values are
    // copied whole instead of being picked.
    if (a.axes.empty()) {
      out.values = values;
    } else {
      std::vector<Dim> picked;
      for (std::int64_t k = 0; k < s.count; ++k) {
        picked.push_back((*values)[static_cast<std::size_t>(s.start + k * s.step)]);
      }
      out.values = std::move(picked);
    }
  }
  return std::vector<ValueFact>{std::move(out)};
}

Result<std::vector<Tensor>> run_slice(const Node& node, TensorInputs in, Workers*) {
  const Tensor* x = tensor_at(in, 0);
  if (x == nullptr) return node_error(node, "it needs an input");
  VELMOR_TRY_ASSIGN(std::vector<std::int64_t> starts, tensor_ints(tensor_at(in, 1), "its starts"));
  VELMOR_TRY_ASSIGN(std::vector<std::int64_t> ends, tensor_ints(tensor_at(in, 2), "its ends"));
  std::optional<std::vector<std::int64_t>> axes, steps;
  if (tensor_at(in, 3) != nullptr) {
    VELMOR_TRY_ASSIGN(axes, tensor_ints(tensor_at(in, 3), "its axes"));
  }
  if (tensor_at(in, 4) != nullptr) {
    VELMOR_TRY_ASSIGN(steps, tensor_ints(tensor_at(in, 4), "its steps"));
  }
  VELMOR_TRY_ASSIGN(SliceArgs a, slice_args(node, x->rank(), starts, ends, axes, steps));
  std::vector<std::int64_t> own = strides_of(x->shape());
  std::vector<std::int64_t> shape = x->shape();
  std::vector<std::int64_t> strides = own;
  std::int64_t base = 0;
  for (std::size_t i = 0; i < a.axes.size(); ++i) {
    auto axis = static_cast<std::size_t>(a.axes[i]);
    // shape[axis] still holds the input's size, because slice_args lets each axis appear only
    // once.
    AxisSlice s = slice_axis(shape[axis], a.starts[i], a.ends[i], a.steps[i]);
    shape[axis] = s.count;
    // The starts of all sliced axes add up to one base offset. For shape [4, 5], taking axis 1
    // backwards from 3 gives base 3 and stride -1, which reads 3, 2, 1, 0 and then 8, 7, 6, 5.
    if (s.count > 0) base += s.start * own[axis];
    // With two elements or more the step lies within the axis; with fewer it is never taken.
    strides[axis] = s.count > 1 ? own[axis] * s.step : 0;
  }
  return std::vector<Tensor>{strided_copy(*x, shape, strides, base)};
}

// Gather -----------------------------------------------------------------------------------

Result<std::vector<ValueFact>> infer_gather(const Node& node, FactInputs in) {
  const ValueFact* x = fact_at(in, 0);
  const ValueFact* idx = fact_at(in, 1);
  if (x == nullptr || idx == nullptr) return node_error(node, "it needs two inputs");
  if (idx->type != ElementType::Int64 && idx->type != ElementType::Int32) {
    return node_error(node, "its indices are not integers");
  }
  if (!x->shape || !idx->shape) return std::vector<ValueFact>{shaped(*x, std::nullopt)};
  auto rank = static_cast<std::int64_t>(x->shape->size());
  VELMOR_TRY_ASSIGN(std::int64_t axis, normalise_axis(node.int_attr("axis", 0), rank, node));
  // The gathered axis is replaced by the whole shape of the indices: input [5, 6], indices [2, 3]
  // and axis 0 give [2, 3, 6]. A scalar index adds no dimension, so the axis disappears.
  std::vector<Dim> dims(x->shape->begin(), x->shape->begin() + axis);
  dims.insert(dims.end(), idx->shape->begin(), idx->shape->end());
  dims.insert(dims.end(), x->shape->begin() + axis + 1, x->shape->end());
  ValueFact out = shaped(*x, dims);
  auto values = carried_values(x);
  auto indices = constant_ints(idx);
  // Follows the common step of picking one size out of a Shape result: index 0 of [batch, 3] gives
  // a scalar that carries batch. A negative index counts from the end.
  if (values && indices && rank == 1 && idx->shape->size() <= 1) {
    std::vector<Dim> picked;
    auto n = static_cast<std::int64_t>(values->size());
    for (std::int64_t i : *indices) {
      if (i < -n || i >= n) return node_error(node, "an index is outside its input");
      picked.push_back((*values)[static_cast<std::size_t>(i < 0 ? i + n : i)]);
    }
    out.values = std::move(picked);
  }
  return std::vector<ValueFact>{std::move(out)};
}

Result<std::vector<Tensor>> run_gather(const Node& node, TensorInputs in, Workers*) {
  const Tensor* x = tensor_at(in, 0);
  if (x == nullptr) return node_error(node, "it needs an input");
  VELMOR_TRY_ASSIGN(std::vector<std::int64_t> indices,
                    tensor_ints(tensor_at(in, 1), "its indices"));
  if (x->rank() == 0) return node_error(node, "it gathers from a scalar");
  VELMOR_TRY_ASSIGN(std::int64_t axis, normalise_axis(node.int_attr("axis", 0), x->rank(), node));
  const auto& xs = x->shape();
  std::int64_t n = xs[static_cast<std::size_t>(axis)];
  std::int64_t outer = 1, inner = 1;
  for (std::int64_t d = 0; d < axis; ++d) outer *= xs[static_cast<std::size_t>(d)];
  for (std::int64_t d = axis + 1; d < x->rank(); ++d) inner *= xs[static_cast<std::size_t>(d)];
  // All indices are checked and made non-negative before the output is allocated, since the copy
  // below indexes the storage without a bounds check.
  for (std::int64_t& i : indices) {
    if (i < -n || i >= n) return node_error(node, "an index is outside its input");
    if (i < 0) i += n;
  }
  std::vector<std::int64_t> shape(xs.begin(), xs.begin() + axis);
  // The index list is flat, so its dimensions are taken from the tensor again to build the output
  // shape.
  const auto& is = tensor_at(in, 1)->shape();
  shape.insert(shape.end(), is.begin(), is.end());
  shape.insert(shape.end(), xs.begin() + axis + 1, xs.end());
  VELMOR_CHECK(element_count(shape));
  Tensor out = Tensor::zeros(x->type(), shape);
  auto count = static_cast<std::int64_t>(indices.size());
  each_storage(*x, out, [&](const auto& src, auto& dst) {
    std::size_t k = 0;
    for (std::int64_t o = 0; o < outer; ++o) {
      for (std::int64_t j = 0; j < count; ++j) {
        // Finds the block of inner elements for one index. With shape [2, 3, 4], axis 1, index 2
        // and o = 1 this is (1 * 3 + 2) * 4 = 20, so elements 20 to 23 are copied. The loops run
        // in output order, so k just counts up.
        std::int64_t from = (o * n + indices[static_cast<std::size_t>(j)]) * inner;
        for (std::int64_t e = 0; e < inner; ++e) dst[k++] = src[static_cast<std::size_t>(from + e)];
      }
    }
  });
  return std::vector<Tensor>{std::move(out)};
}

// Concat -----------------------------------------------------------------------------------

Result<std::vector<ValueFact>> infer_concat(const Node& node, FactInputs in) {
  std::vector<const ValueFact*> parts;
  // Missing inputs are left out of the join and do not count as errors; an error follows only if
  // none remain.
  for (const ValueFact* f : in) {
    if (f != nullptr) parts.push_back(f);
  }
  if (parts.empty()) return node_error(node, "it needs an input");
  for (const ValueFact* f : parts) {
    if (f->type != parts[0]->type) return node_error(node, "its inputs differ in element type");
  }
  std::optional<std::vector<Dim>> shape;
  for (const ValueFact* f : parts) {
    // Any known shape will do as the starting point, as the loop below compares each of the inputs
    // with it and fills in what it learns.
    if (f->shape) shape = f->shape;
  }
  if (!shape) return std::vector<ValueFact>{shaped(*parts[0], std::nullopt)};
  auto rank = static_cast<std::int64_t>(shape->size());
  VELMOR_TRY_ASSIGN(std::int64_t axis, normalise_axis(node.int_attr("axis", 0), rank, node));
  std::vector<Dim> dims = *shape;
  std::int64_t total = 0;
  bool fixed = true;
  for (const ValueFact* f : parts) {
    if (!f->shape) {
      // One part of unknown size makes the joined axis unknown, but the other dimensions can still
      // be learnt from the rest.
      fixed = false;
      continue;
    }
    if (static_cast<std::int64_t>(f->shape->size()) != rank)
      return node_error(node, "its inputs differ in rank");
    for (std::int64_t d = 0; d < rank; ++d) {
      const Dim& here = (*f->shape)[static_cast<std::size_t>(d)];
      Dim& there = dims[static_cast<std::size_t>(d)];
      if (d == axis) continue;
      if (here.is_fixed() && there.is_fixed() && *here.value != *there.value) {
        return node_error(node, "its inputs differ in dimension " + std::to_string(d));
      }
      // A number from any input replaces a symbol, because the inputs must agree off the axis:
      // [batch, 3] and [2, 5] joined on axis 1 give [2, 8].
      if (here.is_fixed()) there = here;
    }
    const Dim& a = (*f->shape)[static_cast<std::size_t>(axis)];
    if (a.is_fixed()) {
      total += *a.value;
    } else {
      fixed = false;
    }
  }
  dims[static_cast<std::size_t>(axis)] = fixed ? Dim::fixed(total) : unknown();
  ValueFact out = shaped(*parts[0], dims);
  if (rank == 1) {
    std::vector<Dim> values;
    bool all = true;
    for (const ValueFact* f : parts) {
      // Vectors are joined entry by entry, which is how shape computations assemble a target from
      // single sizes. One part without contents makes the joined contents unknown as a whole.
      auto v = carried_values(f);
      if (!v) {
        all = false;
        break;
      }
      values.insert(values.end(), v->begin(), v->end());
    }
    // The limit keeps the lists that travel through inference short; past it only the shape is
    // kept.
    if (all && values.size() <= max_carried_values) out.values = std::move(values);
  }
  return std::vector<ValueFact>{std::move(out)};
}

Result<std::vector<Tensor>> run_concat(const Node& node, TensorInputs in, Workers*) {
  std::vector<const Tensor*> parts;
  for (const Tensor* t : in) {
    if (t != nullptr) parts.push_back(t);
  }
  if (parts.empty()) return node_error(node, "it needs an input");
  std::int64_t rank = parts[0]->rank();
  VELMOR_TRY_ASSIGN(std::int64_t axis, normalise_axis(node.int_attr("axis", 0), rank, node));
  std::vector<std::int64_t> shape = parts[0]->shape();
  // Starts at 0 and grows by each part's size, the first one included. The other dimensions stay
  // as the first input has them and serve as the reference for the rest.
  shape[static_cast<std::size_t>(axis)] = 0;
  for (const Tensor* t : parts) {
    if (t->rank() != rank || t->type() != parts[0]->type()) {
      return node_error(node, "its inputs differ in rank or element type");
    }
    for (std::int64_t d = 0; d < rank; ++d) {
      if (d != axis &&
          t->shape()[static_cast<std::size_t>(d)] != shape[static_cast<std::size_t>(d)]) {
        return node_error(node, "its inputs " + shape_text(parts[0]->shape()) + " and " +
                                    shape_text(t->shape()) + " do not join");
      }
    }
    shape[static_cast<std::size_t>(axis)] += t->shape()[static_cast<std::size_t>(axis)];
  }
  VELMOR_CHECK(element_count(shape));
  std::int64_t outer = 1;
  for (std::int64_t d = 0; d < axis; ++d) outer *= shape[static_cast<std::size_t>(d)];
  Tensor out = Tensor::zeros(parts[0]->type(), shape);
  // One output block holds one block of every part, side by side. The maximum avoids a division by
  // zero when a dimension before the axis is 0.
  std::int64_t out_block = out.size() / std::max<std::int64_t>(outer, 1);
  std::int64_t offset = 0;
  for (const Tensor* t : parts) {
    std::int64_t block = outer == 0 ? 0 : t->size() / outer;
    each_storage(*t, out, [&](const auto& src, auto& dst) {
      for (std::int64_t o = 0; o < outer; ++o) {
        // Shapes [2, 3] and [2, 5] on axis 1 give an out_block of 8 and blocks of 3 and 5. The
        // second part has offset 3, so its two rows land at 3 to 7 and 11 to 15.
        std::copy_n(src.begin() + o * block, block, dst.begin() + o * out_block + offset);
      }
    });
    offset += block;
  }
  return std::vector<Tensor>{std::move(out)};
}

// Unsqueeze and Squeeze --------------------------------------------------------------------

Result<std::vector<std::int64_t>> unsqueezed_axes(const Node& node, std::vector<std::int64_t> axes,
                                                  std::int64_t out_rank) {
  // The axes name positions in the result, not in the input, so they are normalised against the
  // output rank.
  for (std::int64_t& a : axes) {
    VELMOR_TRY_ASSIGN(a, normalise_axis(a, out_rank, node));
  }
  // Sorting brings repeats together for adjacent_find, and both callers use binary_search on the
  // list. With an output rank of 4, the axes 0 and -4 are found to be the same.
  std::sort(axes.begin(), axes.end());
  if (std::adjacent_find(axes.begin(), axes.end()) != axes.end()) {
    return node_error(node, "it names an axis twice");
  }
  return axes;
}

// The axes may come as a second input or as an attribute, and the input wins. Nothing is returned
// both for an input with unknown contents and for a missing attribute, and infer_unsqueeze then
// gives up on the shape.
std::optional<std::vector<std::int64_t>> axes_of(const Node& node, const ValueFact* input) {
  if (input != nullptr) return constant_ints(input);
  return node.ints_attr("axes");
}

Result<std::vector<ValueFact>> infer_unsqueeze(const Node& node, FactInputs in) {
  const ValueFact* x = fact_at(in, 0);
  if (x == nullptr) return node_error(node, "it needs an input");
  auto axes = axes_of(node, fact_at(in, 1));
  if (!axes || !x->shape) return std::vector<ValueFact>{shaped(*x, std::nullopt)};
  auto out_rank = static_cast<std::int64_t>(x->shape->size() + axes->size());
  VELMOR_TRY_ASSIGN(std::vector<std::int64_t> sorted, unsqueezed_axes(node, *axes, out_rank));
  std::vector<Dim> dims;
  std::size_t next = 0;
  for (std::int64_t d = 0; d < out_rank; ++d) {
    // Named positions get a 1 and the others take the input's dimensions in order, so [3, 4] with
    // axes 0 and 3 becomes [1, 3, 4, 1]. As the axes are distinct, next ends exactly at the
    // input's rank.
    if (std::binary_search(sorted.begin(), sorted.end(), d)) {
      dims.push_back(Dim::fixed(1));
    } else {
      dims.push_back((*x->shape)[next++]);
    }
  }
  ValueFact out = shaped(*x, dims);
  // Turning a scalar into a vector of one keeps its contents, so a size picked by Gather can go on
  // into a Concat.
  if (dims.size() <= 1) out.values = carried_values(x);
  return std::vector<ValueFact>{std::move(out)};
}

Result<std::vector<Tensor>> run_unsqueeze(const Node& node, TensorInputs in, Workers*) {
  const Tensor* x = tensor_at(in, 0);
  if (x == nullptr) return node_error(node, "it needs an input");
  std::vector<std::int64_t> axes;
  if (tensor_at(in, 1) != nullptr) {
    VELMOR_TRY_ASSIGN(axes, tensor_ints(tensor_at(in, 1), "its axes"));
  } else {
    // With neither input nor attribute the list is empty and the tensor comes back with its shape
    // unchanged.
    axes = node.ints_attr("axes").value_or(std::vector<std::int64_t>{});
  }
  auto out_rank = static_cast<std::int64_t>(x->shape().size() + axes.size());
  VELMOR_TRY_ASSIGN(std::vector<std::int64_t> sorted, unsqueezed_axes(node, axes, out_rank));
  std::vector<std::int64_t> shape;
  std::size_t next = 0;
  for (std::int64_t d = 0; d < out_rank; ++d) {
    shape.push_back(std::binary_search(sorted.begin(), sorted.end(), d) ? 1 : x->shape()[next++]);
  }
  Tensor out = *x;
  out.set_shape(std::move(shape));
  return std::vector<Tensor>{std::move(out)};
}

Result<std::vector<ValueFact>> infer_squeeze(const Node& node, FactInputs in) {
  const ValueFact* x = fact_at(in, 0);
  if (x == nullptr) return node_error(node, "it needs an input");
  if (!x->shape) return std::vector<ValueFact>{shaped(*x, std::nullopt)};
  auto rank = static_cast<std::int64_t>(x->shape->size());
  std::optional<std::vector<std::int64_t>> axes;
  if (fact_at(in, 1) != nullptr) {
    axes = constant_ints(fact_at(in, 1));
    if (!axes) return std::vector<ValueFact>{shaped(*x, std::nullopt)};
  } else {
    axes = node.ints_attr("axes");
  }
  std::vector<Dim> dims;
  if (!axes || axes->empty()) {
    for (const Dim& d : *x->shape) {
      // Without axes every dimension of 1 is dropped, and a symbol may turn out to be 1, so not
      // even the rank can be told.
      if (!d.is_fixed()) return std::vector<ValueFact>{shaped(*x, std::nullopt)};
      if (*d.value != 1) dims.push_back(d);
    }
  } else {
    std::vector<std::int64_t> sorted;
    for (std::int64_t a : *axes) {
      VELMOR_TRY_ASSIGN(std::int64_t n, normalise_axis(a, rank, node));
      const Dim& d = (*x->shape)[static_cast<std::size_t>(n)];
      // A symbolic dimension is let through on the assumption that it will be 1; run_squeeze
      // checks the real size.
      if (d.is_fixed() && *d.value != 1)
        return node_error(node, "it squeezes a dimension that is not 1");
      sorted.push_back(n);
    }
    for (std::int64_t d = 0; d < rank; ++d) {
      // A linear search, so the list needs no order, and an axis named twice does no harm.
      if (std::find(sorted.begin(), sorted.end(), d) == sorted.end()) {
        dims.push_back((*x->shape)[static_cast<std::size_t>(d)]);
      }
    }
  }
  ValueFact out = shaped(*x, dims);
  if (dims.size() <= 1) out.values = carried_values(x);
  return std::vector<ValueFact>{std::move(out)};
}

Result<std::vector<Tensor>> run_squeeze(const Node& node, TensorInputs in, Workers*) {
  const Tensor* x = tensor_at(in, 0);
  if (x == nullptr) return node_error(node, "it needs an input");
  std::optional<std::vector<std::int64_t>> axes;
  if (tensor_at(in, 1) != nullptr) {
    VELMOR_TRY_ASSIGN(axes, tensor_ints(tensor_at(in, 1), "its axes"));
  } else {
    axes = node.ints_attr("axes");
  }
  std::vector<bool> drop(x->shape().size(), false);
  if (!axes || axes->empty()) {
    // Without axes, each dimension of 1 goes: [1, 3, 1] becomes [3].
    for (std::size_t d = 0; d < drop.size(); ++d) drop[d] = x->shape()[d] == 1;
  } else {
    for (std::int64_t a : *axes) {
      VELMOR_TRY_ASSIGN(std::int64_t n, normalise_axis(a, x->rank(), node));
      if (x->shape()[static_cast<std::size_t>(n)] != 1) {
        return node_error(node, "it squeezes a dimension that is not 1");
      }
      // Flags are collected first and the shape is built afterwards, so the order of the axes and
      // repeats among them make no difference.
      drop[static_cast<std::size_t>(n)] = true;
    }
  }
  std::vector<std::int64_t> shape;
  for (std::size_t d = 0; d < drop.size(); ++d) {
    if (!drop[d]) shape.push_back(x->shape()[d]);
  }
  Tensor out = *x;
  out.set_shape(std::move(shape));
  return std::vector<Tensor>{std::move(out)};
}

// Expand and Tile --------------------------------------------------------------------------

Result<std::vector<ValueFact>> infer_expand(const Node& node, FactInputs in) {
  const ValueFact* x = fact_at(in, 0);
  if (x == nullptr || fact_at(in, 1) == nullptr) return node_error(node, "it needs two inputs");
  auto target = carried_values(fact_at(in, 1));
  if (!target || !x->shape) return std::vector<ValueFact>{shaped(*x, std::nullopt)};
  // Expand broadcasts both ways, so the target does not simply become the shape: input [3, 1] with
  // target [1, 4] gives [3, 4].
  auto dims = broadcast_dims(*x->shape, *target);
  if (!dims.ok()) return node_error(node, dims.error().root());
  ValueFact out = shaped(*x, std::move(dims).value());
  return std::vector<ValueFact>{std::move(out)};
}

Result<std::vector<Tensor>> run_expand(const Node& node, TensorInputs in, Workers*) {
  const Tensor* x = tensor_at(in, 0);
  if (x == nullptr) return node_error(node, "it needs an input");
  VELMOR_TRY_ASSIGN(std::vector<std::int64_t> target, tensor_ints(tensor_at(in, 1), "its shape"));
  auto shape = broadcast_shape(x->shape(), target);
  if (!shape.ok()) return node_error(node, shape.error().root());
  VELMOR_CHECK(element_count(*shape));
  // Stretched dimensions have stride 0 and so read the same element again, which makes expansion a
  // plain strided copy.
  return std::vector<Tensor>{strided_copy(*x, *shape, broadcast_strides(x->shape(), *shape), 0)};
}

Result<std::vector<ValueFact>> infer_tile(const Node& node, FactInputs in) {
  const ValueFact* x = fact_at(in, 0);
  if (x == nullptr || fact_at(in, 1) == nullptr) return node_error(node, "it needs two inputs");
  auto repeats = carried_values(fact_at(in, 1));
  if (!x->shape) return std::vector<ValueFact>{shaped(*x, std::nullopt)};
  // Tiling keeps the rank, so unknown repeats still leave a list of unknown sizes.
  if (!repeats)
    return std::vector<ValueFact>{shaped(*x, std::vector<Dim>(x->shape->size(), unknown()))};
  if (repeats->size() != x->shape->size())
    return node_error(node, "its repeats do not fit its input");
  std::vector<Dim> dims;
  for (std::size_t d = 0; d < repeats->size(); ++d) {
    const Dim& r = (*repeats)[d];
    const Dim& s = (*x->shape)[d];
    // A repeat of 1 is the one case in which a symbol passes through. Otherwise both sides must be
    // numbers, and a product that overflows becomes unknown.
    if (r.is_fixed() && *r.value == 1) {
      dims.push_back(s);
    } else if (auto p = r.is_fixed() && s.is_fixed() ? checked_product(*r.value, *s.value)
                                                     : std::nullopt) {
      dims.push_back(Dim::fixed(*p));
    } else {
      dims.push_back(unknown());
    }
  }
  return std::vector<ValueFact>{shaped(*x, std::move(dims))};
}

Result<std::vector<Tensor>> run_tile(const Node& node, TensorInputs in, Workers*) {
  const Tensor* x = tensor_at(in, 0);
  if (x == nullptr) return node_error(node, "it needs an input");
  VELMOR_TRY_ASSIGN(std::vector<std::int64_t> repeats,
                    tensor_ints(tensor_at(in, 1), "its repeats"));
  if (repeats.size() != x->shape().size())
    return node_error(node, "its repeats do not fit its input");
  // Tiling is a broadcast of the input into a shape with each dimension split in (repeat, size).
  std::vector<std::int64_t> split_shape, split_strides, shape;
  std::vector<std::int64_t> own = strides_of(x->shape());
  for (std::size_t d = 0; d < repeats.size(); ++d) {
    // A repeat becomes a dimension of the split shape, which cannot be negative. A repeat of 0 is
    // allowed and gives an empty result.
    if (repeats[d] < 0) return node_error(node, "it repeats a negative number of times");
    split_shape.push_back(repeats[d]);
    split_shape.push_back(x->shape()[d]);
    // Stride 0 on the repeat dimension reads the same stretch again, while the size dimension
    // keeps its own stride. Input [2, 3] with repeats 2 and 2 is copied as [2, 2, 2, 3] with
    // strides 0, 3, 0, 1.
    split_strides.push_back(0);
    split_strides.push_back(own[d]);
  }
  VELMOR_CHECK(element_count(split_shape));
  for (std::size_t d = 0; d < repeats.size(); ++d) shape.push_back(repeats[d] * x->shape()[d]);
  Tensor out = strided_copy(*x, split_shape, split_strides, 0);
  // Merges each (repeat, size) pair into one dimension, here [4, 6] for the example above. The
  // elements are already in the right order, so none move.
  out.set_shape(std::move(shape));
  return std::vector<Tensor>{std::move(out)};
}

// Shape, Constant, ConstantOfShape, Identity ------------------------------------------------

std::pair<std::int64_t, std::int64_t> shape_range(const Node& node, std::int64_t rank) {
  // A negative bound counts from the end, and the result is limited to 0 up to rank, so an
  // out-of-range attribute shortens the range and raises no error. For rank 4, a start of -2 gives
  // the range 2 to 4.
  auto fix = [rank](std::int64_t v) {
    if (v < 0) v += rank;
    return std::max<std::int64_t>(0, std::min(rank, v));
  };
  std::int64_t start = fix(node.int_attr("start", 0));
  std::int64_t end = fix(node.int_attr("end", rank));
  // Raising end to at least start turns a reversed range into an empty one, so the callers can use
  // both as iterator offsets.
  return {start, std::max(start, end)};
}

Result<std::vector<ValueFact>> infer_shape(const Node& node, FactInputs in) {
  const ValueFact* x = fact_at(in, 0);
  if (x == nullptr) return node_error(node, "it needs an input");
  // Even without the input's shape, the result is known to be a vector of int64; only its length
  // is open.
  if (!x->shape)
    return std::vector<ValueFact>{fact(ElementType::Int64, std::vector<Dim>{unknown()})};
  auto [start, end] = shape_range(node, static_cast<std::int64_t>(x->shape->size()));
  // Symbols enter the carried contents here: the dimensions themselves become the values, so a
  // later Gather, Mul, Concat or Reshape can follow a batch size whose number is not known.
  std::vector<Dim> values(x->shape->begin() + start, x->shape->begin() + end);
  ValueFact out = fact(ElementType::Int64, std::vector<Dim>{Dim::fixed(end - start)});
  out.values = std::move(values);
  return std::vector<ValueFact>{std::move(out)};
}

Result<std::vector<Tensor>> run_shape(const Node& node, TensorInputs in, Workers*) {
  const Tensor* x = tensor_at(in, 0);
  if (x == nullptr) return node_error(node, "it needs an input");
  auto [start, end] = shape_range(node, x->rank());
  std::vector<std::int64_t> dims(x->shape().begin() + start, x->shape().begin() + end);
  auto n = static_cast<std::int64_t>(dims.size());
  return std::vector<Tensor>{Tensor::i64({n}, std::move(dims))};
}

// Refuses whatever the node holds, so the result of a Constant has to be taken from run_constant
// before inference would reach the node.
Result<std::vector<ValueFact>> infer_constant(const Node& node, FactInputs) {
  return node_error(node, "a constant is worked out when the network is analysed");
}

Result<std::vector<Tensor>> run_constant(const Node& node, TensorInputs, Workers*) {
  // The value may sit under one of several attribute names, so exactly one attribute must be
  // present to make the choice clear. Name and kind must both match, or the last line reports the
  // attribute.
  if (node.attributes.size() != 1) return node_error(node, "it holds no single value");
  const Attribute& a = node.attributes[0];
  if (a.name == "value" && a.kind == AttributeKind::Tensor) return std::vector<Tensor>{a.t};
  // The singular names give a scalar with an empty shape and the plural ones a vector, so a
  // value_ints list with one entry has shape [1] and not [].
  if (a.name == "value_float" && a.kind == AttributeKind::Float) {
    return std::vector<Tensor>{Tensor::f32({}, {a.f})};
  }
  if (a.name == "value_floats" && a.kind == AttributeKind::Floats) {
    return std::vector<Tensor>{Tensor::f32({static_cast<std::int64_t>(a.floats.size())}, a.floats)};
  }
  if (a.name == "value_int" && a.kind == AttributeKind::Int) {
    return std::vector<Tensor>{Tensor::i64({}, {a.i})};
  }
  if (a.name == "value_ints" && a.kind == AttributeKind::Ints) {
    return std::vector<Tensor>{Tensor::i64({static_cast<std::int64_t>(a.ints.size())}, a.ints)};
  }
  return node_error(node, "its value `" + a.name + "` is not one this build reads");
}

// Both the inference and the run step take the value from here, so they agree on the element type.
// Without the attribute it is a float32 zero.
Result<Tensor> fill_value(const Node& node) {
  const Attribute* a = node.attribute("value");
  if (a == nullptr) return Tensor::f32({1}, {0.0F});
  if (a->kind != AttributeKind::Tensor || a->t.size() != 1) {
    return node_error(node, "its value is not a tensor of one element");
  }
  return a->t;
}

Result<std::vector<ValueFact>> infer_constant_of_shape(const Node& node, FactInputs in) {
  VELMOR_TRY_ASSIGN(Tensor value, fill_value(node));
  auto target = carried_values(fact_at(in, 0));
  // The contents of the input are the dimensions of the output, symbols included. When they are
  // unknown, so is the shape, but the type is certain.
  return std::vector<ValueFact>{fact(value.type(), target)};
}

Result<std::vector<Tensor>> run_constant_of_shape(const Node& node, TensorInputs in, Workers*) {
  VELMOR_TRY_ASSIGN(Tensor value, fill_value(node));
  VELMOR_TRY_ASSIGN(std::vector<std::int64_t> shape, tensor_ints(tensor_at(in, 0), "its shape"));
  VELMOR_CHECK(element_count(shape));
  Tensor out = Tensor::zeros(value.type(), shape);
  // Uses value as the source only to choose the storage and read its single element. This works
  // because out was made with the type of value; the sizes need not match.
  each_storage(value, out,
               [&](const auto& src, auto& dst) { std::fill(dst.begin(), dst.end(), src[0]); });
  return std::vector<Tensor>{std::move(out)};
}

Result<std::vector<ValueFact>> infer_identity(const Node& node, FactInputs in) {
  const ValueFact* x = fact_at(in, 0);
  if (x == nullptr) return node_error(node, "it needs an input");
  // Passes on type, shape and carried values, and clears only the constant.
  ValueFact out = *x;
  out.constant.reset();
  return std::vector<ValueFact>{std::move(out)};
}

Result<std::vector<Tensor>> run_identity(const Node& node, TensorInputs in, Workers*) {
  const Tensor* x = tensor_at(in, 0);
  if (x == nullptr) return node_error(node, "it needs an input");
  return std::vector<Tensor>{*x};
}

// Each row holds the name, the inference function and the compute function. Unlike the arithmetic
// operators, each name here has a pair of its own, so the functions need not look at node.op.
const Operator shape_table[] = {
    {"Reshape", infer_reshape, run_reshape},
    {"Flatten", infer_flatten, run_flatten},
    {"Transpose", infer_transpose, run_transpose},
    {"Slice", infer_slice, run_slice},
    {"Gather", infer_gather, run_gather},
    {"Concat", infer_concat, run_concat},
    {"Unsqueeze", infer_unsqueeze, run_unsqueeze},
    {"Squeeze", infer_squeeze, run_squeeze},
    {"Expand", infer_expand, run_expand},
    {"Tile", infer_tile, run_tile},
    {"Shape", infer_shape, run_shape},
    {"Constant", infer_constant, run_constant},
    {"ConstantOfShape", infer_constant_of_shape, run_constant_of_shape},
    {"Identity", infer_identity, run_identity},
};

}  // namespace

// Points into a static array, so the caller may keep the span and must not free it.
std::span<const Operator> shape_operators() {
  return shape_table;
}

}  // namespace velmor::nn::op
