// Pieces of the node entries that the flowchart tests build by hand: declared ports and the
// wire a list of reference texts makes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "graph/flow_graph.hpp"

namespace velmor::flow_fixture {

// The value type of `kind`.
inline ValueType of(ValueTypeKind kind) {
  return ValueType::of(kind);
}

inline PortDecl output_port(std::string name, ValueType type, bool worked_out) {
  PortDecl port;
  port.name = std::move(name);
  port.port_type = std::move(type);
  port.worked_out = worked_out;
  return port;
}

inline PortDecl input_port(std::string name, ValueType type, bool required, bool variadic) {
  PortDecl port;
  port.name = std::move(name);
  port.port_type = std::move(type);
  port.required = required;
  port.variadic = variadic;
  return port;
}

// The wire of an input fed by these reference texts: none, one, or a list when variadic.
inline Wire wire_of(const std::vector<std::string>& refs, bool variadic) {
  std::vector<Reference> parsed;
  for (const std::string& text : refs) {
    auto reference = parse_reference(text);
    EXPECT_TRUE(reference.ok()) << text;
    parsed.push_back(*reference);
  }
  if (parsed.empty()) return Wire::none();
  if (variadic) return Wire::list(std::move(parsed));
  return Wire::one(std::move(parsed.front()));
}

}  // namespace velmor::flow_fixture
