// The `in` entries that math, logic and store share: a name the node's expressions use for the
// member an entry reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "graph/node_ports.hpp"
#include "toml/record.hpp"

namespace velmor::nodes {

// One declared input of math, logic or store: the name its expressions use and the member it reads.
struct In {
  std::string name;
  std::string from;  // a member reference, such as `biscuit.stats.area.max`
};

// The reader of one `in` entry; keys other than `name` and `from` are refused.
const toml::RecordReader<In>& in_entry_reader();

// One input port per entry, of type any, checked in order: a name that is not a node id, then a
// name used twice (`readers` says who reads them by name: "expressions" or "sums").
Result<std::vector<PortDecl>> declare_in_entries(const std::vector<In>& entries,
                                                 std::string_view readers, bool required);

// Adds each implied port whose name no port already has.
void add_implied_ports(std::vector<PortDecl>& ports, std::vector<PortDecl> implied, bool required);

}  // namespace velmor::nodes
