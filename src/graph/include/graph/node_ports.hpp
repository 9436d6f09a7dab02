// The ports a node declares when it is configured, and the check every declaration goes through.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "value/value_type.hpp"

namespace velmor {

// One declared input or output of a node.
struct PortDecl {
  std::string name;
  // For the input a region parameter adds to carry its fixture ("<param>.relative_to"): the
  // parameter's name. None for every other port.
  std::optional<std::string> region_param;
  // Inputs: the reference text the node gives this input itself (an expression's reference, an
  // entry's `from`); the loader wires the input from that text alone.
  std::optional<std::string> reference;
  // Inputs wired from `reference`: the path of the setting that text comes from.
  std::optional<std::string> param_source;
  ValueType port_type;
  // Inputs: an absent value here keeps the node from running unless the node gathers.
  bool required = false;
  // Inputs: takes a list of references, one value per item; only the last input may.
  bool variadic = false;
  // Outputs: the node works this output out. The loader clears it for outputs that the node's
  // `outputs` setting leaves out.
  bool worked_out = true;
};

// What `Node::configure` declares, in declaration order. Made by node_check_ports, so names are
// unique within each list, a variadic input is last and no output is called `status`.
struct NodePorts {
  std::vector<PortDecl> inputs;
  std::vector<PortDecl> outputs;
};

// Checks a declaration: duplicate inputs, duplicate outputs, a variadic input that is not last,
// an output named `status`, in that order; the first failure is the error.
Result<NodePorts> node_check_ports(std::vector<PortDecl> inputs, std::vector<PortDecl> outputs);

// The same check for a node without inputs.
Result<NodePorts> node_check_outputs(std::vector<PortDecl> outputs);

// The first output called `name`, or nullptr.
const PortDecl* node_ports_output(const NodePorts& ports, std::string_view name);

}  // namespace velmor
