/*
 * Checks the wiring of a node that computes nothing: `configure` declares the inputs `image` and
 * `show` with no outputs, and `run` returns an empty answer without reading its inputs.
 */
#include "nodes/measure/annotate_node.hpp"

#include <utility>
#include <vector>

#include "nodes/node_params.hpp"
#include "toml/record.hpp"

namespace velmor::nodes::annotate {
namespace {

// The node's settings: none.
struct Params {};

Result<Params> read_params(const toml::Value& value, toml::Source source) {
  static const auto reader = toml::RecordReader<Params>("Params").refuse_unknown_fields();
  return reader(value, source);
}

}  // namespace

Result<NodePorts> AnnotateNode::configure(const toml::Value& params) {
  // The two inputs are put aside first, since the reader knows no fields and would refuse them as
  // unknown.
  VELMOR_CHECK(
      read_node_params("annotate", params_without_inputs(params, {"image", "show"}), read_params));
  std::vector<PortDecl> inputs = {input_port("image", ValueType::of(ValueTypeKind::Image)),
                                  make_named_record_c("show", ValueType::any())};
  return node_check_ports(std::move(inputs), {});
}

Result<NodeAnswer> AnnotateNode::run(const NodeInputs&) {
  return NodeAnswer{};
}

std::unique_ptr<Node> new_annotate_node() {
  return std::make_unique<AnnotateNode>();
}

}  // namespace velmor::nodes::annotate
