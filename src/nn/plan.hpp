// A runnable plan: an analysed network's remaining operations in running order with its
// constants, immutable once made and shared by reference count. A run reads the plan only, so
// one plan may serve several runs side by side.
#pragma once

#include <memory>
#include <vector>

#include "base/result.hpp"
#include "nn/network.hpp"
#include "nn/ops.hpp"
#include "nn/tensor.hpp"
#include "nn/workers.hpp"

namespace velmor::nn {

class Plan {
 public:
  const ValueInfo& input() const { return input_; }
  // In the model's order.
  const std::vector<ValueInfo>& outputs() const { return outputs_; }

  // Runs the network on its one input and gives every output, in the model's order. The input
  // must be float32 of the input's rank, with every fixed dimension as declared; open ones take
  // any size. The kernels split their work over `workers` when given, with the same results.
  Result<std::vector<Tensor>> run(const Tensor& input, Workers* workers = nullptr) const;

 private:
  friend Result<std::shared_ptr<const Plan>> make_plan(const Network& network);

  struct Step {
    Node node;
    const Operator* op = nullptr;
  };

  ValueInfo input_;
  std::vector<ValueInfo> outputs_;
  std::vector<Step> steps_;
  std::vector<std::shared_ptr<const Tensor>> constants_;  // per value; null for computed ones
  int input_id_ = -1;
  std::vector<int> output_ids_;
  std::vector<int> last_use_;  // per value, the last step that reads it (-1: none)
};

// Plans an analysed network of one input for all its outputs.
Result<std::shared_ptr<const Plan>> make_plan(const Network& network);

// The engine's steps in one call: reads the file, builds, analyses and plans it.
Result<std::shared_ptr<const Plan>> load_plan(const std::filesystem::path& path);

}  // namespace velmor::nn
