// The interpreter's network: the model's graph with its names resolved, checked and put in an
// order that runs, then analysed once: Identity nodes dropped, everything computable from
// constants computed, and every value's type and shape worked out (an open dimension keeps a
// symbol).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "nn/onnx_model.hpp"
#include "nn/tensor.hpp"

namespace velmor::nn {

// What analysis knows of a value: its element type, its shape when its rank is known, for a
// small integer tensor its values (each fixed or a symbol), and its content when it is constant.
struct ValueFact {
  ElementType type = ElementType::Undefined;
  std::optional<std::vector<Dim>> shape;
  std::optional<std::vector<Dim>> values;
  std::shared_ptr<const Tensor> constant;
};

// One operation: an operator of the default domain with its inputs and outputs as value
// numbers (-1 for an input left out).
struct Node {
  std::string name;
  std::string op;
  std::vector<int> inputs;
  std::vector<int> outputs;
  std::vector<Attribute> attributes;

  const Attribute* attribute(std::string_view key) const;
  std::int64_t int_attr(std::string_view key, std::int64_t fallback) const;
  float float_attr(std::string_view key, float fallback) const;
  std::string string_attr(std::string_view key, std::string_view fallback) const;
  std::optional<std::vector<std::int64_t>> ints_attr(std::string_view key) const;
  // "the node `name` (Op)", for messages.
  std::string label() const;
};

struct Value {
  std::string name;
  ValueFact fact;
};

class Network {
 public:
  // The graph's inputs (those that are not initializers) and outputs, in the model's order, with
  // their shapes: before analysis as declared, after it as worked out.
  const std::vector<ValueInfo>& inputs() const { return inputs_; }
  const std::vector<ValueInfo>& outputs() const { return outputs_; }
  std::int64_t opset() const { return opset_; }
  bool analysed() const { return analysed_; }

  // The parts, for the planner.
  const std::vector<Node>& nodes() const { return nodes_; }
  const std::vector<Value>& values() const { return values_; }
  const std::vector<int>& input_ids() const { return input_ids_; }
  const std::vector<int>& output_ids() const { return output_ids_; }

 private:
  friend Result<Network> build_network(const ModelProto& model);
  friend Result<Network> analyse_network(Network network);

  std::int64_t opset_ = 0;
  bool analysed_ = false;
  std::vector<Node> nodes_;  // in an order where every value is made before it is used
  std::vector<Value> values_;
  std::vector<int> input_ids_;
  std::vector<int> output_ids_;
  std::vector<ValueInfo> inputs_;
  std::vector<ValueInfo> outputs_;
};

// Turns the raw model into a network, adding nothing: refuses an operator set outside 13 to 18,
// operators this build does not run (by name), names made twice or used but never made, and
// cycles.
Result<Network> build_network(const ModelProto& model);

// Analyses and simplifies the network: drops Identity nodes, computes constant parts, works out
// every shape, and refuses a model whose declared output shapes disagree with its graph.
Result<Network> analyse_network(Network network);

}  // namespace velmor::nn
