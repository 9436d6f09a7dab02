// References between nodes' answers: `node.port.member`, `node.list[].member` and `var.name`.
// Their grammar, text form, port settling, the type a path yields, and reading one in a frame.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "graph/frame_result.hpp"
#include "graph/node_ports.hpp"
#include "value/value.hpp"
#include "value/value_type.hpp"

namespace velmor {

struct Reference {
  std::string node;                 // a node id, or `var` for a pipeline variable
  std::vector<std::string> path;    // member names; "[]" reads every item of the list before it
  std::optional<std::string> port;  // set by resolve_port (the variable's name for `var`)

  friend bool operator==(const Reference&, const Reference&) = default;
};

// Parses a reference text; the refusals name what was wrong and how to write it.
Result<Reference> parse_reference(std::string_view text);

// The text form: a parsed reference gives back its source text.
std::string reference_text(const Reference& reference);

// Settles the port against the producing node's declared outputs and takes it out of the path.
// Changes the reference only on success.
Status resolve_port(Reference& reference, std::span<const PortDecl> outputs);

// The type a member path yields from a port's type, exact as far as its list reads go; where the
// path leaves the list structure the answer is any. Fails on a list read that cannot be.
Result<ValueType> path_type(const ValueType& port_type, std::span<const std::string> path);

// Reads a settled reference from the frame's answers; a key that is not there reads as absent.
Value read_reference(const FrameAnswers& answers, const Reference& reference);

}  // namespace velmor
