// A runnable plan: an analysed network's remaining operations in running order with its
// constants, immutable once made and shared by reference count. A run reads the plan only, so
// one plan may serve several runs side by side.
//
// Making the plan does the work once: a BatchNormalization after a Conv is folded into its
// weights; the bias, a following activation and a following residual Add run inside the Conv,
// Gemm or MatMul that makes their input; weights are packed for the kernels; and every computed
// value is given a buffer by when it lives, so a run at an input size already seen allocates
// nothing but its outputs.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "base/result.hpp"
#include "nn/kernels.hpp"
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
  // any size. The kernels split their work over `workers` when given, else over the threads
  // of the program's processor set; each output element is summed in the same order however
  // many threads there are, so the results are the same.
  Result<std::vector<Tensor>> run(const Tensor& input, Workers* workers = nullptr) const;

  // The name of the kernel set the plan runs: "x86-64-v4", "x86-64-v3" or "x86-64".
  const char* kernel_set() const { return kernels_->name; }
  // How many operations run, after fusion.
  std::size_t step_count() const;

  struct Step;
  struct Workspace;
  ~Plan();

 private:
  friend Result<std::shared_ptr<const Plan>> make_plan(const Network& network);
  Plan();

  Status run_step(const Step& step, Workspace& space, const Tensor& input, Workers* workers) const;
  const Tensor* value(int id, const Workspace& space, const Tensor& input) const;

  ValueInfo input_;
  std::vector<ValueInfo> outputs_;
  std::vector<Step> steps_;
  std::vector<std::shared_ptr<const Tensor>> constants_;  // per value; null for computed ones
  int input_id_ = -1;
  std::vector<int> output_ids_;
  std::vector<int> buffer_of_;  // per computed value, its buffer in a workspace
  std::size_t buffer_count_ = 0;
  const kernels::KernelSet* kernels_ = nullptr;
  // Workspaces of finished runs, for the next ones.
  mutable std::mutex spare_mutex_;
  mutable std::vector<std::unique_ptr<Workspace>> spare_;
};

// Plans an analysed network of one input for all its outputs.
Result<std::shared_ptr<const Plan>> make_plan(const Network& network);

// The engine's steps in one call: reads the file, builds, analyses and plans it.
Result<std::shared_ptr<const Plan>> load_plan(const std::filesystem::path& path);

}  // namespace velmor::nn
