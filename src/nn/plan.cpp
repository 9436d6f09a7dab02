#include "nn/plan.hpp"

namespace velmor::nn {

Result<std::shared_ptr<const Plan>> make_plan(const Network& network) {
  if (!network.analysed()) return Error("the network has not been analysed");
  if (network.input_ids().size() != 1) {
    return Error("the network takes " + std::to_string(network.input_ids().size()) +
                 " inputs, and a plan runs on one");
  }
  auto plan = std::shared_ptr<Plan>(new Plan());
  plan->input_ = network.inputs()[0];
  plan->outputs_ = network.outputs();
  plan->input_id_ = network.input_ids()[0];
  plan->output_ids_ = network.output_ids();
  std::size_t count = network.values().size();
  plan->constants_.resize(count);
  plan->last_use_.assign(count, -1);
  for (std::size_t i = 0; i < count; ++i) plan->constants_[i] = network.values()[i].fact.constant;
  for (const Node& node : network.nodes()) {
    const Operator* op = find_operator(node.op);
    if (op == nullptr) return Error("the operator `" + node.op + "` is not one this build runs");
    int index = static_cast<int>(plan->steps_.size());
    for (int in : node.inputs) {
      if (in >= 0) plan->last_use_[static_cast<std::size_t>(in)] = index;
    }
    plan->steps_.push_back(Plan::Step{node, op});
  }
  return std::shared_ptr<const Plan>(std::move(plan));
}

Result<std::vector<Tensor>> Plan::run(const Tensor& input, Workers* workers) const {
  if (input.type() != ElementType::Float32) {
    return Error("the input is " + element_type_name(input.type()) +
                 ", and the network takes float32");
  }
  if (input_.shape) {
    const auto& dims = *input_.shape;
    bool fits = static_cast<std::size_t>(input.rank()) == dims.size();
    for (std::size_t d = 0; fits && d < dims.size(); ++d) {
      if (dims[d].is_fixed() && *dims[d].value != input.shape()[d]) fits = false;
    }
    if (!fits) {
      std::string want = "[";
      for (std::size_t d = 0; d < dims.size(); ++d) want += (d > 0 ? ", " : "") + dims[d].text();
      return Error("the input is " + shape_text(input.shape()) + ", and the network takes " + want +
                   "]");
    }
  }
  VELMOR_TRY_ASSIGN(std::int64_t count, element_count(input.shape()));
  if (count != static_cast<std::int64_t>(input.floats().size())) {
    return Error("the input holds fewer values than its shape");
  }
  std::vector<std::unique_ptr<Tensor>> owned(constants_.size());
  std::vector<const Tensor*> slot(constants_.size(), nullptr);
  for (std::size_t i = 0; i < constants_.size(); ++i) slot[i] = constants_[i].get();
  slot[static_cast<std::size_t>(input_id_)] = &input;
  std::vector<bool> is_output(constants_.size(), false);
  for (int id : output_ids_) is_output[static_cast<std::size_t>(id)] = true;
  for (std::size_t s = 0; s < steps_.size(); ++s) {
    const Step& step = steps_[s];
    std::vector<const Tensor*> args;
    args.reserve(step.node.inputs.size());
    for (int in : step.node.inputs) {
      const Tensor* t = in < 0 ? nullptr : slot[static_cast<std::size_t>(in)];
      if (in >= 0 && t == nullptr)
        return Error("a value was used before it was made").context(step.node.label());
      args.push_back(t);
    }
    VELMOR_TRY_ASSIGN(std::vector<Tensor> results, step.op->run(step.node, args, workers));
    if (results.size() < step.node.outputs.size()) {
      return Error("it made fewer outputs than it names").context(step.node.label());
    }
    for (std::size_t k = 0; k < step.node.outputs.size(); ++k) {
      auto id = static_cast<std::size_t>(step.node.outputs[k]);
      owned[id] = std::make_unique<Tensor>(std::move(results[k]));
      slot[id] = owned[id].get();
    }
    // Values no later step reads are let go.
    for (int in : step.node.inputs) {
      if (in < 0) continue;
      auto id = static_cast<std::size_t>(in);
      if (last_use_[id] == static_cast<int>(s) && owned[id] && !is_output[id]) {
        owned[id].reset();
        slot[id] = nullptr;
      }
    }
  }
  std::vector<Tensor> outputs;
  for (int id : output_ids_) {
    const Tensor* t = slot[static_cast<std::size_t>(id)];
    if (t == nullptr) return Error("an output was never made");
    outputs.push_back(*t);
  }
  return outputs;
}

Result<std::shared_ptr<const Plan>> load_plan(const std::filesystem::path& path) {
  VELMOR_TRY_ASSIGN(ModelProto model, read_model(path));
  VELMOR_TRY_ASSIGN(Network network, build_network(model));
  VELMOR_TRY_ASSIGN(network, analyse_network(std::move(network)));
  return make_plan(network);
}

}  // namespace velmor::nn
