// Element-wise arithmetic, comparisons, activations, casts and reductions.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "nn/exp_bits.hpp"
#include "nn/op_support.hpp"

namespace velmor::nn::op {
namespace {

// Pairs operator names with two functions: one infers the type, shape and small integer contents
// of the result from facts about the inputs, the other computes the tensor. The table at the end
// joins them and math_operators hands it out. Several operators share a pair, so the shared
// functions look at node.op again to choose the case. The compute half receives nothing from the
// inference half, so it repeats the checks on types and shapes. Failures come back through Result,
// and no state is kept between calls.
enum class Binary { Add, Sub, Mul, Div, Equal };

// Any name besides the four arithmetic ones is read as Equal, with no error, so a new table row
// that uses infer_binary and run_binary needs its own case here first.
Binary binary_of(const Node& node) {
  if (node.op == "Add") return Binary::Add;
  if (node.op == "Sub") return Binary::Sub;
  if (node.op == "Mul") return Binary::Mul;
  if (node.op == "Div") return Binary::Div;
  return Binary::Equal;
}

// The types that Add, Sub, Mul and Div accept at inference. Equal skips this test in infer_binary,
// so it can compare other types such as Bool.
bool arithmetic_type(ElementType t) {
  return t == ElementType::Float32 || t == ElementType::Int64 || t == ElementType::Int32;
}

// Integer arithmetic as the kernels do it: wrapping, never undefined.
template <typename F>
Dim wrapped(std::int64_t p, std::int64_t q, F f) {
  // Signed overflow is undefined in C++ while unsigned arithmetic is modulo 2^64, so the operands
  // go through uint64 and back. For example 3 - 5 is 2^64 - 2 as unsigned and -2 after the cast.
  return Dim::fixed(
      static_cast<std::int64_t>(f(static_cast<std::uint64_t>(p), static_cast<std::uint64_t>(q))));
}

// Works in two stages: the shape by broadcasting, then the contents if both inputs carry them. An
// unknown input shape is not an error; it leaves the output shape empty, and run_binary settles it
// from the real tensors.
Result<std::vector<ValueFact>> infer_binary(const Node& node, FactInputs in) {
  const ValueFact* a = fact_at(in, 0);
  const ValueFact* b = fact_at(in, 1);
  if (a == nullptr || b == nullptr) return node_error(node, "it needs two inputs");
  Binary kind = binary_of(node);
  if (a->type != b->type) {
    return node_error(node, "its inputs are " + element_type_name(a->type) + " and " +
                                element_type_name(b->type));
  }
  if (kind != Binary::Equal && !arithmetic_type(a->type)) {
    return node_error(node, "it computes on " + element_type_name(a->type) +
                                ", and this build computes on float32 and integers");
  }
  // Equal yields Bool whatever it compares; the arithmetic kinds keep the type that both inputs
  // share.
  ElementType out_type = kind == Binary::Equal ? ElementType::Bool : a->type;
  ValueFact out = fact(out_type, std::nullopt);
  if (a->shape && b->shape) {
    auto dims = broadcast_dims(*a->shape, *b->shape);
    if (!dims.ok()) return node_error(node, dims.error().root());
    out.shape = std::move(dims).value();
  }
  auto va = carried_values(a);
  auto vb = carried_values(b);
  // Contents are tracked as Dims, so an entry can be a symbol such as a batch size as well as a
  // number. Float32 inputs and results of rank two or more are left out, because the aim is to
  // follow shape computations, which run on integer scalars and vectors.
  if (va && vb && out.shape && out.shape->size() <= 1 && a->type != ElementType::Float32 &&
      (va->size() == vb->size() || va->size() == 1 || vb->size() == 1)) {
    std::size_t n = std::max(va->size(), vb->size());
    std::vector<Dim> values;
    for (std::size_t i = 0; i < n; ++i) {
      // Index 0 repeats a side that has one entry: [2, 3, 4] times [10] gives [20, 30, 40].
      const Dim& x = (*va)[va->size() == 1 ? 0 : i];
      const Dim& y = (*vb)[vb->size() == 1 ? 0 : i];
      if (x.is_fixed() && y.is_fixed()) {
        std::int64_t p = *x.value, q = *y.value;
        switch (kind) {
          case Binary::Add:
            values.push_back(wrapped(p, q, std::plus<>()));
            break;
          case Binary::Sub:
            values.push_back(wrapped(p, q, std::minus<>()));
            break;
          case Binary::Mul:
            values.push_back(wrapped(p, q, std::multiplies<>()));
            break;
          case Binary::Div:
            // A zero divisor, or the smallest int64 over -1, has no int64 quotient, so the entry
            // becomes unknown and the error is left to run_binary. Other quotients truncate toward
            // zero: -7 / 2 is -3.
            values.push_back(q == 0 || (q == -1 && p == std::numeric_limits<std::int64_t>::min())
                                 ? unknown()
                                 : Dim::fixed(p / q));
            break;
          // True and false are carried as 1 and 0, the form infer_where tests when its condition
          // comes from an Equal.
          case Binary::Equal:
            values.push_back(Dim::fixed(p == q ? 1 : 0));
            break;
        }
      } else if ((kind == Binary::Mul || kind == Binary::Div) && y.is_fixed() && *y.value == 1) {
        // Identities keep a symbol alive: a batch symbol times 1 or divided by 1 is still that
        // symbol, where the last branch would turn it into unknown.
        values.push_back(x);
      } else if (kind == Binary::Mul && x.is_fixed() && *x.value == 1) {
        // Only multiplication may swap its sides. A fixed 1 divided by a symbol is not that
        // symbol, so it falls through to unknown.
        values.push_back(y);
      } else if ((kind == Binary::Add || kind == Binary::Sub) && y.is_fixed() && *y.value == 0) {
        values.push_back(x);
      } else if (kind == Binary::Equal && !x.is_fixed() && !y.is_fixed() && x.symbol != "?" &&
                 x.symbol == y.symbol) {
        // A named symbol equals itself. The symbol ? is excluded because two dimensions can both
        // carry it without being equal, and two different names stay unknown since their sizes may
        // still turn out the same.
        values.push_back(Dim::fixed(1));
      } else {
        values.push_back(unknown());
      }
    }
    out.values = std::move(values);
  }
  return std::vector<ValueFact>{std::move(out)};
}

template <typename T, typename F>
void apply_binary(const std::vector<T>& a, const std::vector<std::int64_t>& a_shape,
                  const std::vector<T>& b, const std::vector<std::int64_t>& b_shape,
                  const std::vector<std::int64_t>& out_shape, std::vector<T>& out, F&& f) {
  // Equal shapes need no index arithmetic, so elements pair up by position. In both paths out must
  // already have the size of the result, because it is only assigned into, not grown.
  if (a_shape == b_shape) {
    for (std::size_t i = 0; i < a.size(); ++i) out[i] = f(a[i], b[i]);
    return;
  }
  std::vector<std::vector<std::int64_t>> strides = {broadcast_strides(a_shape, out_shape),
                                                    broadcast_strides(b_shape, out_shape)};
  // The strides turn each output position into one offset per input, o[0] for a and o[1] for b.
  // Shapes [2, 3] and [3] read a at 0, 1, 2, 3, 4, 5 and b at 0, 1, 2, 0, 1, 2.
  for_each_broadcast(out_shape, strides, [&](std::int64_t i, const std::vector<std::int64_t>& o) {
    out[static_cast<std::size_t>(i)] =
        f(a[static_cast<std::size_t>(o[0])], b[static_cast<std::size_t>(o[1])]);
  });
}

// Chooses the storage first and the operation second: float tensors go through floats(), float64
// is turned away, and what remains goes through ints().
Result<std::vector<Tensor>> run_binary(const Node& node, TensorInputs in, Workers*) {
  const Tensor* a = tensor_at(in, 0);
  const Tensor* b = tensor_at(in, 1);
  if (a == nullptr || b == nullptr) return node_error(node, "it needs two inputs");
  if (a->type() != b->type()) return node_error(node, "its inputs differ in element type");
  auto shape = broadcast_shape(a->shape(), b->shape());
  if (!shape.ok()) return node_error(node, shape.error().root());
  // Called for its error path: a shape that element_count refuses is reported here, before
  // Tensor::zeros allocates. The number itself is not needed.
  VELMOR_TRY_ASSIGN(std::int64_t count, element_count(*shape));
  Binary kind = binary_of(node);
  ElementType out_type = kind == Binary::Equal ? ElementType::Bool : a->type();
  Tensor out = Tensor::zeros(out_type, *shape);
  (void)count;
  if (a->is_float()) {
    if (kind == Binary::Equal) {
      // apply_binary has one element type for inputs and output, so the comparison lands in a
      // float buffer and is then copied into the Bool result, which is stored as integers. A NaN
      // compares unequal, even to itself.
      std::vector<float> flags(out.ints().size());
      apply_binary(a->floats(), a->shape(), b->floats(), b->shape(), *shape, flags,
                   [](float x, float y) { return x == y ? 1.0F : 0.0F; });
      for (std::size_t i = 0; i < flags.size(); ++i) out.ints()[i] = flags[i] != 0.0F ? 1 : 0;
    } else {
      auto& o = out.floats();
      switch (kind) {
        case Binary::Add:
          apply_binary(a->floats(), a->shape(), b->floats(), b->shape(), *shape, o,
                       [](float x, float y) { return x + y; });
          break;
        case Binary::Sub:
          apply_binary(a->floats(), a->shape(), b->floats(), b->shape(), *shape, o,
                       [](float x, float y) { return x - y; });
          break;
        case Binary::Mul:
          apply_binary(a->floats(), a->shape(), b->floats(), b->shape(), *shape, o,
                       [](float x, float y) { return x * y; });
          break;
        // Only Div gets here, since Equal was handled above. Division by zero in IEEE 754 floats
        // gives an infinity or a NaN, so there is no error as there is for integers.
        default:
          apply_binary(a->floats(), a->shape(), b->floats(), b->shape(), *shape, o,
                       [](float x, float y) { return x / y; });
          break;
      }
    }
    return std::vector<Tensor>{std::move(out)};
  }
  if (a->type() == ElementType::Float64) {
    return node_error(node, "it computes on float64, and this build computes on float32");
  }
  // The lambda cannot return an error through apply_binary, so it sets this flag and the check
  // after the loop turns it into one. The output filled so far is then dropped.
  bool divided_by_zero = false;
  bool is32 = a->type() == ElementType::Int32;
  // Int32 values sit in 64-bit storage, so each result is cut back to 32 bits to wrap as an int32
  // would: 2147483647 + 1 becomes -2147483648.
  auto wrap = [is32](std::int64_t v) { return is32 ? static_cast<std::int32_t>(v) : v; };
  auto& o = out.ints();
  apply_binary(a->ints(), a->shape(), b->ints(), b->shape(), *shape, o,
               [&](std::int64_t x, std::int64_t y) -> std::int64_t {
                 auto ux = static_cast<std::uint64_t>(x), uy = static_cast<std::uint64_t>(y);
                 switch (kind) {
                   case Binary::Add:
                     return wrap(static_cast<std::int64_t>(ux + uy));
                   case Binary::Sub:
                     return wrap(static_cast<std::int64_t>(ux - uy));
                   case Binary::Mul:
                     return wrap(static_cast<std::int64_t>(ux * uy));
                   case Binary::Div:
                     // These are the quotients C++ leaves undefined, so they must be caught before
                     // x / y runs. For int32, -2147483648 / -1 is an ordinary 64-bit division, and
                     // wrap then brings 2147483648 back to -2147483648.
                     if (y == 0 || (y == -1 && x == std::numeric_limits<std::int64_t>::min())) {
                       divided_by_zero = true;
                       return 0;
                     }
                     return wrap(x / y);
                   case Binary::Equal:
                     return x == y ? 1 : 0;
                 }
                 return 0;
               });
  if (divided_by_zero) return node_error(node, "it divides an integer by zero");
  return std::vector<Tensor>{std::move(out)};
}

Result<std::vector<ValueFact>> infer_where(const Node& node, FactInputs in) {
  const ValueFact* c = fact_at(in, 0);
  const ValueFact* x = fact_at(in, 1);
  const ValueFact* y = fact_at(in, 2);
  if (c == nullptr || x == nullptr || y == nullptr)
    return node_error(node, "it needs three inputs");
  if (c->type != ElementType::Bool) return node_error(node, "its condition is not bool");
  if (x->type != y->type) return node_error(node, "its two choices differ in element type");
  ValueFact out = fact(x->type, std::nullopt);
  // Broadcasts the condition with the first choice, then that result with the second, so all three
  // must agree. If one shape is unknown, the output shape stays unknown.
  if (c->shape && x->shape && y->shape) {
    auto d1 = broadcast_dims(*c->shape, *x->shape);
    if (!d1.ok()) return node_error(node, d1.error().root());
    auto d2 = broadcast_dims(*d1, *y->shape);
    if (!d2.ok()) return node_error(node, d2.error().root());
    out.shape = std::move(d2).value();
  }
  auto vc = carried_values(c);
  auto vx = carried_values(x);
  auto vy = carried_values(y);
  if (vc && vx && vy && out.shape && out.shape->size() <= 1) {
    std::size_t n = std::max({vc->size(), vx->size(), vy->size()});
    bool fits = true;
    // Each list must have n entries or one, where n is the longest. Lists of 2 and 3 do not fit,
    // and then only type and shape are reported.
    for (auto* v : {&*vc, &*vx, &*vy}) fits = fits && (v->size() == n || v->size() == 1);
    if (fits) {
      std::vector<Dim> values;
      for (std::size_t i = 0; i < n; ++i) {
        const Dim& ci = (*vc)[vc->size() == 1 ? 0 : i];
        // With an undecided condition either choice could be taken, so the entry is unknown even
        // if both choices are the same.
        if (!ci.is_fixed()) {
          values.push_back(unknown());
        } else {
          // A condition of [0, 1] with choices [1] and [3, 8] gives [3, 1]. The chosen Dim is
          // copied whole, so a symbol passes through.
          values.push_back(*ci.value != 0 ? (*vx)[vx->size() == 1 ? 0 : i]
                                          : (*vy)[vy->size() == 1 ? 0 : i]);
        }
      }
      out.values = std::move(values);
    }
  }
  return std::vector<ValueFact>{std::move(out)};
}

Result<std::vector<Tensor>> run_where(const Node& node, TensorInputs in, Workers*) {
  const Tensor* c = tensor_at(in, 0);
  const Tensor* x = tensor_at(in, 1);
  const Tensor* y = tensor_at(in, 2);
  if (c == nullptr || x == nullptr || y == nullptr)
    return node_error(node, "it needs three inputs");
  if (c->type() != ElementType::Bool || x->type() != y->type()) {
    return node_error(node, "its inputs have the wrong element types");
  }
  auto s1 = broadcast_shape(c->shape(), x->shape());
  if (!s1.ok()) return node_error(node, s1.error().root());
  auto shape = broadcast_shape(*s1, y->shape());
  if (!shape.ok()) return node_error(node, shape.error().root());
  VELMOR_CHECK(element_count(*shape));
  Tensor out = Tensor::zeros(x->type(), *shape);
  std::vector<std::vector<std::int64_t>> strides = {broadcast_strides(c->shape(), *shape),
                                                    broadcast_strides(x->shape(), *shape),
                                                    broadcast_strides(y->shape(), *shape)};
  for_each_broadcast(*shape, strides, [&](std::int64_t i, const std::vector<std::int64_t>& o) {
    auto k = static_cast<std::size_t>(i);
    // The tensor and the offset must be chosen together: x and y may have different shapes, so
    // o[1] is only valid for x and o[2] only for y.
    bool pick = c->ints()[static_cast<std::size_t>(o[0])] != 0;
    auto src = static_cast<std::size_t>(pick ? o[1] : o[2]);
    const Tensor* from = pick ? x : y;
    if (out.is_float()) {
      out.floats()[k] = from->floats()[src];
    } else if (out.type() == ElementType::Float64) {
      out.doubles()[k] = from->doubles()[src];
    } else {
      out.ints()[k] = from->ints()[src];
    }
  });
  return std::vector<Tensor>{std::move(out)};
}

// Activations and other functions of one float.
Result<std::vector<ValueFact>> infer_unary(const Node& node, FactInputs in) {
  const ValueFact* x = fact_at(in, 0);
  if (x == nullptr) return node_error(node, "it needs an input");
  if (x->type != ElementType::Float32) {
    return node_error(node, "it computes on " + element_type_name(x->type) +
                                ", and this build computes it on float32");
  }
  if (node.op == "Clip") {
    // Clip's bounds are the optional inputs 1 and 2. A missing one is skipped here, and run_unary
    // then puts an infinity in its place.
    for (std::size_t i = 1; i < 3; ++i) {
      const ValueFact* bound = fact_at(in, i);
      if (bound != nullptr && bound->type != ElementType::Float32) {
        return node_error(node, "its bounds are not float32");
      }
    }
  }
  return std::vector<ValueFact>{fact(x->type, x->shape)};
}

float erf_of(float v) {
  return std::erf(v);
}

// Copies the input and rewrites the copy in place, with one loop per operator. The names tested
// must cover the math_table rows that use this function, because a name that matches none returns
// the copy unchanged.
Result<std::vector<Tensor>> run_unary(const Node& node, TensorInputs in, Workers*) {
  const Tensor* x = tensor_at(in, 0);
  if (x == nullptr || x->type() != ElementType::Float32) {
    return node_error(node, "its input is not float32");
  }
  Tensor out = *x;
  auto& v = out.floats();
  const std::string& op = node.op;
  if (op == "Relu") {
    // Tests for below zero so that a NaN stays a NaN: the comparison is false and f is kept.
    for (float& f : v) f = f < 0.0F ? 0.0F : f;
  } else if (op == "Sigmoid") {
    // Sigmoid, Exp and Softmax all go through exp_bits and not std::exp, so a change to it shifts
    // the results of all three.
    for (float& f : v) f = 1.0F / (1.0F + exp_bits(-f));
  } else if (op == "Exp") {
    for (float& f : v) f = exp_bits(f);
  } else if (op == "Erf") {
    for (float& f : v) f = erf_of(f);
  } else if (op == "Sqrt") {
    for (float& f : v) f = std::sqrt(f);
  } else if (op == "HardSigmoid") {
    float alpha = node.float_attr("alpha", 0.2F);
    float beta = node.float_attr("beta", 0.5F);
    // A line cut to the range 0 to 1. With the default slope and offset an input of 1 gives 0.7,
    // and an input of 3 gives 1.1, cut to 1.
    for (float& f : v) f = std::max(0.0F, std::min(1.0F, alpha * f + beta));
  } else if (op == "HardSwish") {
    // The factor rises from 0 at -3 to 1 at 3, so an input of 3 or more passes unchanged. An input
    // of 1.5 gives 1.5 * 0.75 = 1.125.
    for (float& f : v) f = f * std::max(0.0F, std::min(1.0F, f / 6.0F + 0.5F));
  } else if (op == "Clip") {
    // Infinite defaults make a missing bound have no effect, so either bound can be given alone.
    float lo = -std::numeric_limits<float>::infinity();
    float hi = std::numeric_limits<float>::infinity();
    const Tensor* min = tensor_at(in, 1);
    const Tensor* max = tensor_at(in, 2);
    if (min != nullptr) {
      if (min->size() != 1 || !min->is_float())
        return node_error(node, "its minimum is not one float");
      lo = min->floats()[0];
    }
    if (max != nullptr) {
      if (max->size() != 1 || !max->is_float())
        return node_error(node, "its maximum is not one float");
      hi = max->floats()[0];
    }
    for (float& f : v) f = f < lo ? lo : (f > hi ? hi : f);
  }
  return std::vector<Tensor>{std::move(out)};
}

// Cast between the types this build holds.
Result<ElementType> cast_target(const Node& node) {
  // An absent attribute reads as 0, and the cast to the enum checks no range, so
  // element_type_supported has to approve the number before it is returned as a type. infer_cast
  // and run_cast both come through here and so accept the same targets.
  auto to = static_cast<ElementType>(static_cast<std::int32_t>(node.int_attr("to", 0)));
  if (!element_type_supported(to)) {
    return node_error(node,
                      "it casts to " + element_type_name(to) + ", which this build does not hold");
  }
  return to;
}

Result<std::vector<ValueFact>> infer_cast(const Node& node, FactInputs in) {
  const ValueFact* x = fact_at(in, 0);
  if (x == nullptr) return node_error(node, "it needs an input");
  VELMOR_TRY_ASSIGN(ElementType to, cast_target(node));
  ValueFact out = fact(to, x->shape);
  // Only integer targets keep the contents, which lets shape inference see through a Cast in the
  // middle of a shape computation.
  if (to == ElementType::Int64 || to == ElementType::Int32) out.values = carried_values(x);
  return std::vector<ValueFact>{std::move(out)};
}

Result<std::vector<Tensor>> run_cast(const Node& node, TensorInputs in, Workers*) {
  const Tensor* x = tensor_at(in, 0);
  if (x == nullptr) return node_error(node, "it needs an input");
  VELMOR_TRY_ASSIGN(ElementType to, cast_target(node));
  Tensor out = Tensor::zeros(to, x->shape());
  std::int64_t n = x->size();
  for (std::int64_t i = 0; i < n; ++i) {
    auto k = static_cast<std::size_t>(i);
    if (to == ElementType::Float32 || to == ElementType::Float16) {
      float f = x->is_integer() ? static_cast<float>(x->ints()[k])
                : x->is_float() ? x->floats()[k]
                                : static_cast<float>(x->doubles()[k]);
      // Half precision is held in float storage, so the round trip cuts the value to what 16 bits
      // can express: 0.1 becomes 0.0999755859375.
      if (to == ElementType::Float16) f = half_to_float(float_to_half(f));
      out.floats()[k] = f;
    } else if (to == ElementType::Float64) {
      out.doubles()[k] = x->real_at(i);
    } else if (x->is_integer()) {
      std::int64_t v = x->ints()[k];
      // Bool tests the whole 64-bit value while Int32 keeps its low 32 bits, so 4294967296 casts
      // to true as Bool but to 0 as Int32.
      out.ints()[k] = to == ElementType::Bool    ? (v != 0 ? 1 : 0)
                      : to == ElementType::Int32 ? static_cast<std::int32_t>(v)
                                                 : v;
    } else {
      double r = x->real_at(i);
      if (to == ElementType::Bool) {
        out.ints()[k] = r != 0.0 ? 1 : 0;
      } else {
        double limit = to == ElementType::Int32 ? 2147483648.0 : 9223372036854775808.0;
        // C++ leaves the conversion of an out-of-range float undefined, so it is refused first.
        // The cast truncates toward zero, so for int32 2147483647.9 passes and 2147483648.0 does
        // not. The condition is negated so that a NaN, which fails both comparisons, is refused
        // too.
        if (!(r > -limit - 1.0 && r < limit)) {
          return node_error(node, "it casts a float that no integer holds");
        }
        out.ints()[k] = static_cast<std::int64_t>(r);
      }
    }
  }
  return std::vector<Tensor>{std::move(out)};
}

Result<std::vector<ValueFact>> infer_softmax(const Node& node, FactInputs in) {
  const ValueFact* x = fact_at(in, 0);
  if (x == nullptr || x->type != ElementType::Float32)
    return node_error(node, "its input is not float32");
  // Softmax changes no dimension, so the axis is normalised only to report a bad one as soon as
  // the rank is known.
  if (x->shape)
    VELMOR_CHECK(normalise_axis(node.int_attr("axis", -1),
                                static_cast<std::int64_t>(x->shape->size()), node));
  return std::vector<ValueFact>{fact(x->type, x->shape)};
}

Result<std::vector<Tensor>> run_softmax(const Node& node, TensorInputs in, Workers*) {
  const Tensor* x = tensor_at(in, 0);
  if (x == nullptr || x->type() != ElementType::Float32)
    return node_error(node, "its input is not float32");
  VELMOR_TRY_ASSIGN(std::int64_t axis, normalise_axis(node.int_attr("axis", -1), x->rank(), node));
  std::int64_t outer = 1, inner = 1, n = x->shape()[static_cast<std::size_t>(axis)];
  for (std::int64_t d = 0; d < axis; ++d) outer *= x->shape()[static_cast<std::size_t>(d)];
  for (std::int64_t d = axis + 1; d < x->rank(); ++d)
    inner *= x->shape()[static_cast<std::size_t>(d)];
  Tensor out = *x;
  auto& v = out.floats();
  for (std::int64_t o = 0; o < outer; ++o) {
    for (std::int64_t i = 0; i < inner; ++i) {
      // Entries along the axis lie inner apart. For shape [2, 3, 4] and axis 1, n is 3 and inner
      // is 4, so o = 1 and i = 2 start at 14 and visit 14, 18 and 22.
      std::int64_t base = o * n * inner + i;
      auto at = [&](std::int64_t k) -> float& {
        return v[static_cast<std::size_t>(base + k * inner)];
      };
      // Subtracting the largest entry makes the largest exponent 0, so big inputs do not overflow:
      // 1000 and 1000 become two times exp(0) and give 0.5 each. The factor is common to every
      // term and cancels in the division.
      float max = -std::numeric_limits<float>::infinity();
      for (std::int64_t k = 0; k < n; ++k) max = std::max(max, at(k));
      float sum = 0.0F;
      for (std::int64_t k = 0; k < n; ++k) {
        at(k) = exp_bits(at(k) - max);
        sum += at(k);
      }
      for (std::int64_t k = 0; k < n; ++k) at(k) /= sum;
    }
  }
  return std::vector<Tensor>{std::move(out)};
}

// The axes a reduction runs over: the attribute, or (ReduceSum, and every reduction from
// operator set 18) the second input; none means all axes unless noop_with_empty_axes is set.
struct ReduceAxes {
  // False when the axes come from an input whose contents are not known at inference. The list is
  // then not filled, and infer_reduce reports no shape.
  bool known = true;
  bool noop = false;
  std::vector<std::int64_t> axes;  // normalised, sorted; empty with !noop is all axes
};

Result<ReduceAxes> reduce_axes(const Node& node, std::int64_t rank,
                               const std::optional<std::vector<std::int64_t>>& axes_input,
                               bool input_given) {
  ReduceAxes r;
  std::optional<std::vector<std::int64_t>> axes = node.ints_attr("axes");
  // An axes input overrides the attribute. input_given is passed separately because an absent
  // input falls back to the attribute, while a present input with unknown contents must not.
  if (input_given) {
    if (!axes_input) {
      r.known = false;
      return r;
    }
    axes = axes_input;
  }
  if (!axes || axes->empty()) {
    if (node.int_attr("noop_with_empty_axes", 0) != 0) r.noop = true;
    if (!r.noop) {
      // Every axis is written out by number, so the callers only have to search the list; rank 3
      // gives 0, 1, 2.
      for (std::int64_t d = 0; d < rank; ++d) r.axes.push_back(d);
    }
    return r;
  }
  for (std::int64_t a : *axes) {
    VELMOR_TRY_ASSIGN(std::int64_t n, normalise_axis(a, rank, node));
    // Compared after normalising, so 1 and -1 on an input of rank 2 count as the same axis.
    if (std::find(r.axes.begin(), r.axes.end(), n) != r.axes.end()) {
      return node_error(node, "it names the axis " + std::to_string(a) + " twice");
    }
    r.axes.push_back(n);
  }
  std::sort(r.axes.begin(), r.axes.end());
  return r;
}

Result<std::vector<ValueFact>> infer_reduce(const Node& node, FactInputs in) {
  const ValueFact* x = fact_at(in, 0);
  if (x == nullptr || x->type != ElementType::Float32)
    return node_error(node, "its input is not float32");
  const ValueFact* axes_in = fact_at(in, 1);
  if (!x->shape) return std::vector<ValueFact>{fact(x->type, std::nullopt)};
  auto rank = static_cast<std::int64_t>(x->shape->size());
  VELMOR_TRY_ASSIGN(ReduceAxes r,
                    reduce_axes(node, rank, constant_ints(axes_in), axes_in != nullptr));
  if (!r.known) return std::vector<ValueFact>{fact(x->type, std::nullopt)};
  if (r.noop) return std::vector<ValueFact>{fact(x->type, x->shape)};
  // Reduced axes stay as 1 by default: [2, 3, 4] over axis 1 gives [2, 1, 4], or [2, 4] when
  // keepdims is 0.
  bool keep = node.int_attr("keepdims", 1) != 0;
  std::vector<Dim> dims;
  for (std::int64_t d = 0; d < rank; ++d) {
    bool reduced = std::find(r.axes.begin(), r.axes.end(), d) != r.axes.end();
    if (!reduced) {
      dims.push_back((*x->shape)[static_cast<std::size_t>(d)]);
    } else if (keep) {
      dims.push_back(Dim::fixed(1));
    }
  }
  return std::vector<ValueFact>{fact(x->type, std::move(dims))};
}

Result<std::vector<Tensor>> run_reduce(const Node& node, TensorInputs in, Workers*) {
  const Tensor* x = tensor_at(in, 0);
  if (x == nullptr || x->type() != ElementType::Float32)
    return node_error(node, "its input is not float32");
  const Tensor* axes_in = tensor_at(in, 1);
  std::optional<std::vector<std::int64_t>> axes_values;
  if (axes_in != nullptr) {
    VELMOR_TRY_ASSIGN(axes_values, tensor_ints(axes_in, "the axes"));
  }
  VELMOR_TRY_ASSIGN(ReduceAxes r, reduce_axes(node, x->rank(), axes_values, axes_in != nullptr));
  if (r.noop) return std::vector<Tensor>{*x};
  bool is_min = node.op == "ReduceMin";
  bool keep = node.int_attr("keepdims", 1) != 0;
  std::vector<std::int64_t> kept_shape;  // keepdims form
  std::vector<std::int64_t> out_shape;
  for (std::int64_t d = 0; d < x->rank(); ++d) {
    bool reduced = std::find(r.axes.begin(), r.axes.end(), d) != r.axes.end();
    std::int64_t size = x->shape()[static_cast<std::size_t>(d)];
    // No finite value stands for the minimum of an empty set, so it is an error. A sum over
    // nothing is simply 0.
    if (reduced && is_min && size == 0) return node_error(node, "it takes the minimum of nothing");
    // kept_shape has the rank of the input, which the broadcast below relies on; out_shape is what
    // the caller gets. They differ only by ones, so both describe the same number of elements.
    kept_shape.push_back(reduced ? 1 : size);
    if (!reduced || keep) out_shape.push_back(reduced ? 1 : size);
  }
  Tensor out = Tensor::zeros(ElementType::Float32, kept_shape);
  auto& o = out.floats();
  std::fill(o.begin(), o.end(), is_min ? std::numeric_limits<float>::infinity() : 0.0F);
  // Reduction is broadcasting run backwards: walking the input's shape with the output's strides
  // sends many positions to one accumulator. For input [2, 3] over axis 1 the offsets are 0, 0, 0,
  // 1, 1, 1.
  std::vector<std::vector<std::int64_t>> strides = {broadcast_strides(kept_shape, x->shape())};
  const auto& v = x->floats();
  for_each_broadcast(x->shape(), strides,
                     [&](std::int64_t i, const std::vector<std::int64_t>& off) {
                       float& acc = o[static_cast<std::size_t>(off[0])];
                       float f = v[static_cast<std::size_t>(i)];
                       if (is_min) {
                         // Once acc is NaN, f < acc is false for each later number, so one NaN in
                         // the group decides the result.
                         if (f < acc || std::isnan(f)) acc = f;
                       } else {
                         acc += f;
                       }
                     });
  out.set_shape(out_shape);
  return std::vector<Tensor>{std::move(out)};
}

// Each row holds the name, the inference function and the compute function. A name added to a
// shared pair also needs its case inside that pair.
const Operator math_table[] = {
    {"Add", infer_binary, run_binary},       {"Sub", infer_binary, run_binary},
    {"Mul", infer_binary, run_binary},       {"Div", infer_binary, run_binary},
    {"Equal", infer_binary, run_binary},     {"Where", infer_where, run_where},
    {"Relu", infer_unary, run_unary},        {"Sigmoid", infer_unary, run_unary},
    {"Exp", infer_unary, run_unary},         {"Erf", infer_unary, run_unary},
    {"Sqrt", infer_unary, run_unary},        {"HardSigmoid", infer_unary, run_unary},
    {"HardSwish", infer_unary, run_unary},   {"Clip", infer_unary, run_unary},
    {"Cast", infer_cast, run_cast},          {"Softmax", infer_softmax, run_softmax},
    {"ReduceMin", infer_reduce, run_reduce}, {"ReduceSum", infer_reduce, run_reduce},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run of the program.
std::span<const Operator> math_operators() {
  return math_table;
}

}  // namespace velmor::nn::op
