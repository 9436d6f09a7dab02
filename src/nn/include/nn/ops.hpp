// The operators the interpreter runs: for each, how its output types and shapes follow from its
// inputs (with symbols for open dimensions) and the kernel that computes it.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "nn/network.hpp"
#include "nn/tensor.hpp"
#include "nn/workers.hpp"

namespace velmor::nn {

// The inputs of one node; a null pointer is an input left out.
using FactInputs = std::span<const ValueFact* const>;
using TensorInputs = std::span<const Tensor* const>;

using InferFn = Result<std::vector<ValueFact>> (*)(const Node&, FactInputs);
using RunFn = Result<std::vector<Tensor>> (*)(const Node&, TensorInputs, Workers*);

struct Operator {
  std::string_view name;
  InferFn infer;
  RunFn run;
};

// The operator of that name, or null when this build does not run it.
const Operator* find_operator(std::string_view name);

}  // namespace velmor::nn
