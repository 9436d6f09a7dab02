/*
 * Validates the ports a node declares and hands them back as one NodePorts, or an error that names
 * the first rule broken. Names are checked for repeats on each side first, then the place of a
 * variadic input, then the reserved output name. A separate lookup finds an output by name in
 * ports already built.
 */
#include "graph/node_ports.hpp"

#include <unordered_set>

namespace velmor {
namespace {

// Called once per side, so an input and an output may share a name. The set holds views into
// `ports`, which stays unchanged while they live.
Status check_unique(const std::vector<PortDecl>& ports, std::string_view word) {
  std::unordered_set<std::string_view> seen;
  for (const PortDecl& port : ports) {
    if (!seen.insert(port.name).second) {
      return Error("duplicate " + std::string(word) + " port '" + port.name + "'");
    }
  }
  return ok();
}

}  // namespace

Result<NodePorts> node_check_ports(std::vector<PortDecl> inputs, std::vector<PortDecl> outputs) {
  VELMOR_CHECK(check_unique(inputs, "input"));
  VELMOR_CHECK(check_unique(outputs, "output"));
  // Writing the bound as `i + 1 < size` keeps an empty list from wrapping below zero and leaves
  // the last input free to be variadic.
  for (std::size_t i = 0; i + 1 < inputs.size(); ++i) {
    if (inputs[i].variadic) {
      return Error("variadic input '" + inputs[i].name +
                   "' must be declared last -- it takes a list of references, which is the "
                   "longest thing a node's `params` holds, so '" +
                   inputs[i + 1].name + "' after it would be pushed below it");
    }
  }
  for (const PortDecl& output : outputs) {
    if (output.name == "status") {
      return Error("a node may not declare an output port named '" + output.name +
                   "': the engine generates it on every node. Call the node's own answer "
                   "`verdict`");
    }
  }
  return NodePorts{std::move(inputs), std::move(outputs)};
}

Result<NodePorts> node_check_outputs(std::vector<PortDecl> outputs) {
  return node_check_ports({}, std::move(outputs));
}

// The pointer refers into `ports.outputs` and lasts only as long as that vector is left alone;
// null means no output has the name.
const PortDecl* node_ports_output(const NodePorts& ports, std::string_view name) {
  for (const PortDecl& output : ports.outputs) {
    if (output.name == name) return &output;
  }
  return nullptr;
}

}  // namespace velmor
