/*
 * Shared helpers for operators, in two matching sets: one works on facts, whose dimensions may
 * still be open during analysis, and the other on tensors with known sizes. The broadcasting rules
 * are written once for each set and must agree, or a shape worked out by analysis would differ
 * from the one found at run time. Strides come from strides_of and are adapted by
 * broadcast_strides to the shape that broadcast_shape gives.
 */
#include "nn/op_support.hpp"

#include <algorithm>

namespace velmor::nn::op {

ValueFact fact(ElementType type, std::optional<std::vector<Dim>> shape) {
  ValueFact f;
  f.type = type;
  f.shape = std::move(shape);
  return f;
}

std::vector<Dim> fixed_dims(const std::vector<std::int64_t>& shape) {
  std::vector<Dim> dims;
  dims.reserve(shape.size());
  for (std::int64_t d : shape) dims.push_back(Dim::fixed(d));
  return dims;
}

ValueFact fixed_fact(ElementType type, const std::vector<std::int64_t>& shape) {
  return fact(type, fixed_dims(shape));
}

std::optional<std::vector<std::int64_t>> all_fixed(const std::vector<Dim>& dims) {
  std::vector<std::int64_t> out;
  out.reserve(dims.size());
  for (const Dim& d : dims) {
    // A single open dimension makes the whole answer none. An empty list is a scalar's shape and
    // gives an empty vector, not none.
    if (!d.is_fixed()) return std::nullopt;
    out.push_back(*d.value);
  }
  return out;
}

std::optional<std::int64_t> checked_product(std::int64_t a, std::int64_t b) {
  if (a < 0 || b < 0) return std::nullopt;
  // Dividing first keeps the multiplication from overflowing. A zero `a` skips the test, which
  // avoids dividing by zero, and the product is then 0.
  if (a != 0 && b > max_tensor_elements / a) return std::nullopt;
  return a * b;
}

const ValueFact* fact_at(FactInputs in, std::size_t index) {
  return index < in.size() ? in[index] : nullptr;
}

const Tensor* tensor_at(TensorInputs in, std::size_t index) {
  return index < in.size() ? in[index] : nullptr;
}

std::optional<std::vector<std::int64_t>> constant_ints(const ValueFact* fact) {
  if (fact == nullptr || !fact->constant || !fact->constant->is_integer()) return std::nullopt;
  return fact->constant->ints();
}

Result<std::vector<std::int64_t>> tensor_ints(const Tensor* tensor, const char* what) {
  if (tensor == nullptr) return Error(std::string(what) + " is missing");
  // Bool is refused by name because is_integer() alone may accept it.
  if (!tensor->is_integer() || tensor->type() == ElementType::Bool) {
    return Error(std::string(what) + " is " + element_type_name(tensor->type()) + ", not integers");
  }
  return tensor->ints();
}

std::optional<std::vector<Dim>> carried_values(const ValueFact* fact) {
  if (fact == nullptr) return std::nullopt;
  // Only a scalar or a list of at most max_carried_values integers is turned into dimensions; any
  // other constant falls through to whatever the fact already carries.
  if (fact->constant && fact->constant->is_integer() &&
      fact->constant->ints().size() <= max_carried_values && fact->constant->rank() <= 1) {
    return fixed_dims(fact->constant->ints());
  }
  return fact->values;
}

Result<std::vector<Dim>> broadcast_dims(const std::vector<Dim>& a, const std::vector<Dim>& b) {
  std::size_t rank = std::max(a.size(), b.size());
  std::vector<Dim> out(rank, Dim::fixed(1));
  for (std::size_t i = 0; i < rank; ++i) {
    // Shapes are aligned at their last dimension. With ranks 3 and 1, the shorter one has no
    // dimension at positions 0 and 1, and position 2 maps to its index 0.
    const Dim* da = i < rank - a.size() ? nullptr : &a[i - (rank - a.size())];
    const Dim* db = i < rank - b.size() ? nullptr : &b[i - (rank - b.size())];
    if (da == nullptr) {
      out[i] = *db;
    } else if (db == nullptr) {
      out[i] = *da;
    } else if (da->is_fixed() && db->is_fixed()) {
      if (*da->value == *db->value || *db->value == 1) {
        out[i] = *da;
      } else if (*da->value == 1) {
        out[i] = *db;
      } else {
        return Error("the shapes do not broadcast: " + da->text() + " against " + db->text());
      }
    } else if (da->is_fixed()) {
      // A fixed 1 stretches to whatever the open side turns out to be. Any other fixed size must
      // be the result, since the open side can then only be equal to it or 1.
      out[i] = *da->value == 1 ? *db : *da;
    } else if (db->is_fixed()) {
      out[i] = *db->value == 1 ? *da : *db;
    } else {
      // Two open dimensions with the same symbol are taken as equal; with different symbols
      // nothing is known about the result.
      out[i] = da->symbol == db->symbol ? *da : unknown();
    }
  }
  return out;
}

Result<std::vector<std::int64_t>> broadcast_shape(const std::vector<std::int64_t>& a,
                                                  const std::vector<std::int64_t>& b) {
  std::size_t rank = std::max(a.size(), b.size());
  std::vector<std::int64_t> out(rank, 1);
  for (std::size_t i = 0; i < rank; ++i) {
    std::int64_t da = i < rank - a.size() ? 1 : a[i - (rank - a.size())];
    std::int64_t db = i < rank - b.size() ? 1 : b[i - (rank - b.size())];
    // Missing leading dimensions count as 1, so [2, 1, 4] with [3, 1] gives [2, 3, 4]. A size of 0
    // against 1 gives 0.
    if (da == db || db == 1) {
      out[i] = da;
    } else if (da == 1) {
      out[i] = db;
    } else {
      return Error("the shapes " + shape_text(a) + " and " + shape_text(b) + " do not broadcast");
    }
  }
  return out;
}

std::vector<std::int64_t> strides_of(const std::vector<std::int64_t>& shape) {
  std::vector<std::int64_t> strides(shape.size(), 1);
  // Works from the last dimension back: [2, 3, 4] gives [12, 4, 1]. A scalar gives an empty list.
  for (std::size_t i = shape.size(); i-- > 1;) strides[i - 1] = strides[i] * shape[i];
  return strides;
}

std::vector<std::int64_t> broadcast_strides(const std::vector<std::int64_t>& shape,
                                            const std::vector<std::int64_t>& out) {
  std::vector<std::int64_t> own = strides_of(shape);
  std::vector<std::int64_t> strides(out.size(), 0);
  // Needs `out` to have at least the rank of `shape`, or this subtraction wraps around.
  std::size_t lead = out.size() - shape.size();
  for (std::size_t i = 0; i < shape.size(); ++i) {
    // A zero stride makes every step along a stretched dimension reread the same element. Shape
    // [3, 1] against [2, 3, 4] gives [0, 1, 0].
    strides[lead + i] = shape[i] == 1 ? 0 : own[i];
  }
  return strides;
}

Result<std::int64_t> normalise_axis(std::int64_t axis, std::int64_t rank, const Node& node) {
  // Axis -1 of a rank-4 tensor becomes 3, and -5 becomes -1 and is refused. For rank 0 no axis is
  // accepted. The message quotes the axis as it was given.
  std::int64_t a = axis < 0 ? axis + rank : axis;
  if (a < 0 || a >= rank) {
    return node_error(node, "the axis " + std::to_string(axis) + " is outside a rank-" +
                                std::to_string(rank) + " tensor");
  }
  return a;
}

Error node_error(const Node& node, const std::string& message) {
  return Error(message).context(node.label());
}

}  // namespace velmor::nn::op
