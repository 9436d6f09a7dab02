// The code_reader node: reads one Data Matrix code in a region, and when it cannot says why --
// no code, a damaged one, modules too small for the camera, or data in an encodation it does not
// read -- with what to try first, and on request the GS1 fields of the text.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graph/node.hpp"
#include "nodes/code/code_reader_params.hpp"
#include "value/geometry_region.hpp"

namespace velmor::nodes::code_reader {

// The GS1 fields of a read text, each (identifier, value) in the text's order: 01 and 17 of
// fixed length, 10 and 21 up to the group separator; the walk stops at any other identifier.
std::vector<std::pair<std::string, std::string>> gs1_fields(std::string_view text);

// None when the bytes are UTF-8 text, else the description of the first bad sequence.
std::optional<std::string> utf8_problem(std::string_view bytes);

class CodeReaderNode final : public Node {
 public:
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

  const std::optional<Params>& params() const { return params_; }

 private:
  std::optional<Params> params_;
  std::optional<Region> region_;
};

}  // namespace velmor::nodes::code_reader

namespace velmor::nodes {

std::unique_ptr<Node> new_code_reader_node();

}  // namespace velmor::nodes
