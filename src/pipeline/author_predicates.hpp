// The functions a declared check may call at author time: what a region setting covers, what the
// last run measured, what is wired to the node and upstream of it, what its templates look like.
// None of them fails: what cannot be answered is an absent value saying why.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "graph/flow_graph.hpp"
#include "pipeline/checks.hpp"
#include "value/value.hpp"

namespace velmor {

// The answer to a call in the author-time scope, or none when the name is not a predicate (the
// built-in functions then answer it).
std::optional<Value> author_scope_call(const AuthorScope& scope, std::string_view name,
                                       std::span<const Value> args);

struct Recorded;

// What `measured` answers for `argument` given the output the last run recorded for it (nullptr
// when the run has no such port).
Value measured_from_record(const Recorded* recorded, std::string_view argument);

// "`{name}` wants {wants}", an absence of reason none.
Value predicate_wants(std::string_view name, std::string_view wants);

// "`measured` cannot be answered yet -- it needs {what}", an absence of reason not_applicable.
Value predicate_needs_run(std::string_view what);

// The node whose output the input of node `index` reads (the first reference of a list), or none.
const NodeEntry* wired_source(const std::vector<NodeEntry>& nodes, std::size_t index,
                              std::string_view input);

// Every node that node `index` reads from, directly or through others, breadth-first in order of
// discovery; the node itself is never in it.
std::vector<std::size_t> upstream_nodes(const std::vector<NodeEntry>& nodes, std::size_t index);

// The node wired to the input followed by everything upstream of it; empty without a wire.
std::vector<std::size_t> input_upstream(const std::vector<NodeEntry>& nodes, std::size_t index,
                                        std::string_view input);

}  // namespace velmor
