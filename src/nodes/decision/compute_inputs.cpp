/*
 * Builds a node's input ports from its declared `in` entries, then merges in the ports its
 * expressions imply. The declared list is made first and handed to the merge, so where both have a
 * name the declared port stays as it was. Only the entry reader outlives a call: it is built on
 * first use and then shared.
 */
#include "nodes/decision/compute_inputs.hpp"

#include <algorithm>

#include "edit/edit_frame.hpp"
#include "value/value_type.hpp"

namespace velmor::nodes {

const toml::RecordReader<In>& in_entry_reader() {
  static const auto reader = toml::RecordReader<In>("In")
                                 .required("name", &In::name, toml::read_string)
                                 .required("from", &In::from, toml::read_string)
                                 .refuse_unknown_fields();
  return reader;
}

Result<std::vector<PortDecl>> declare_in_entries(const std::vector<In>& entries,
                                                 std::string_view readers, bool required) {
  std::vector<PortDecl> ports;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& name = entries[i].name;
    if (Status id = valid_node_id(name); !id.ok()) {
      return Error::caused_by("`" + name + "` cannot be the name of an input", id.error());
    }
    // Only earlier entries are compared, so the second use of a name is the one refused: with `a`,
    // `b`, `a` the loop stops at i = 2, j = 0.
    for (std::size_t j = 0; j < i; ++j) {
      if (entries[j].name == name) {
        return Error("two inputs are both called `" + name + "`. The " + std::string(readers) +
                     " read one of them by name, and there would be no way to say which "
                     "(refusal 3).");
      }
    }
    PortDecl port;
    port.name = name;
    port.reference = entries[i].from;
    port.param_source = "in";
    port.port_type = ValueType::any();
    port.required = required;
    ports.push_back(std::move(port));
  }
  return ports;
}

void add_implied_ports(std::vector<PortDecl>& ports, std::vector<PortDecl> implied, bool required) {
  for (PortDecl& port : implied) {
    // The search also sees ports added in earlier rounds, so a name repeated within `implied` is
    // added once.
    const bool known = std::any_of(ports.begin(), ports.end(),
                                   [&](const PortDecl& p) { return p.name == port.name; });
    if (known) continue;
    port.required = required;
    ports.push_back(std::move(port));
  }
}

}  // namespace velmor::nodes
