/*
 * Finds an operator by exact name in the math, shape and layer tables, or returns null.
 */
#include "nn/ops.hpp"

#include "nn/op_support.hpp"

namespace velmor::nn {

const Operator* find_operator(std::string_view name) {
  for (auto table : {op::math_operators(), op::shape_operators(), op::layer_operators()}) {
    for (const Operator& o : table) {
      if (o.name == name) return &o;
    }
  }
  return nullptr;
}

}  // namespace velmor::nn
