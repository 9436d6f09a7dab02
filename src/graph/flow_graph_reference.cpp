// The reference check run by the flow graph build, and the type lookup on a built graph.
#include <optional>

#include "base/text.hpp"
#include "graph/flow_graph.hpp"

namespace velmor {
namespace {

// Whether a variable of this kind may feed an input of the wanted type. Number inputs take both
// number kinds, so an `Int` input accepts a `Float` variable. A union needs just one member that
// suits, and types not listed, such as arrays, take no variable.
bool variable_suits(VariableKind kind, const ValueType& wanted) {
  switch (wanted.kind) {
    case ValueTypeKind::Any:
      return true;
    case ValueTypeKind::Int:
    case ValueTypeKind::F32:
      return kind == VariableKind::Float || kind == VariableKind::Int;
    case ValueTypeKind::Bool:
      return kind == VariableKind::Bool;
    case ValueTypeKind::String:
      return kind == VariableKind::String;
    case ValueTypeKind::Union:
      for (const ValueType& member : wanted.items) {
        if (variable_suits(kind, member)) return true;
      }
      return false;
    default:
      return false;
  }
}

// The pointer is into `variables` and holds only while that vector is unchanged. The first of
// several equal names is found.
const Variable* find_variable(const std::vector<Variable>& variables, std::string_view name) {
  for (const Variable& variable : variables) {
    if (variable.name == name) return &variable;
  }
  return nullptr;
}

// Takes the variable's name out of a `var` reference: the port when set, else the first segment.
std::string settle_variable(Reference& reference) {
  // Makes the call repeatable. The first call on `var.limit` moves "limit" from the path to the
  // port; a second finds the port and leaves the path alone.
  if (reference.port) return *reference.port;
  if (reference.path.empty()) return "";
  std::string name = reference.path.front();
  reference.path.erase(reference.path.begin());
  reference.port = name;
  return name;
}

// Each comparison is of the whole dimension, so a compound one, such as a length per time, matches
// none and gets no advice.
std::string units_sentence(Dimension dim) {
  const char* word = nullptr;
  if (dim == Dimension{.length = 1}) {
    word = "px, or mm on a calibrated camera";
  } else if (dim == Dimension{.length = 2}) {
    word = "px2, or mm2 on a calibrated camera";
  } else if (dim == Dimension{.angle = 1}) {
    word = "deg";
  } else if (dim == Dimension{.time = 1}) {
    word = "ms";
  } else if (dim == Dimension{.intensity = 1}) {
    word = "gl";
  } else if (dim == Dimension{.count = 1}) {
    word = "count";
  } else if (dim == Dimension{}) {
    word = "ratio";
  }
  if (!word) return "";
  return std::string(". If this node has a units setting, set it to ") + word;
}

std::string type_hint(const ValueType& wanted, const ValueType& produced) {
  // The hint is for two types that print alike, where the message would otherwise say that an
  // input wants the very thing it is given.
  if (value_type_name(wanted) != value_type_name(produced)) return "";
  if (wanted.kind != ValueTypeKind::F32 || produced.kind != ValueTypeKind::F32) return "";
  if (wanted.dim == produced.dim) return "";
  return ". Both are numbers, and what differs is what they measure: this input wants " +
         dimension_text(wanted.dim) + ", and that output is " + dimension_text(produced.dim) +
         units_sentence(produced.dim);
}

// Whether the table that the parts of `input_name` before ".relative_to" lead to holds
// `replicate`.
bool holds_replicate(const toml::Value& params, std::string_view input_name) {
  // `input_name` must end in this suffix, or the subtraction below would go wrong;
  // `input_holds_replicate` checks that before it calls.
  constexpr std::string_view kSuffix = ".relative_to";
  std::string_view rest = input_name.substr(0, input_name.size() - kSuffix.size());
  const toml::Value* table = &params;
  std::size_t start = 0;
  // Steps down one table per dotted part. For `regions.left.relative_to` it enters `regions`, then
  // `left`, and looks for `replicate` there. A missing part or one that is not a table ends the
  // search with false.
  while (true) {
    if (!table->is_table()) return false;
    std::size_t dot = rest.find('.', start);
    std::string_view part =
        rest.substr(start, dot == std::string_view::npos ? rest.npos : dot - start);
    table = table->as_table().find(part);
    if (!table) return false;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return table->is_table() && table->as_table().find("replicate") != nullptr;
}

}  // namespace

bool input_holds_replicate(const NodeEntry& entry, std::string_view input_name) {
  return input_name.ends_with(".relative_to") && holds_replicate(entry.params, input_name);
}

// Returns true when the reader must run once per item of what it reads, false when the value fits
// as it is, and an error when the reference is wrong. It also settles `reference` in place, so the
// caller should keep the changed one.
Result<bool> reference_check(const std::vector<NodeEntry>& nodes, const NodeIdMap& ids,
                             const std::vector<Variable>& variables, std::size_t reader,
                             const PortDecl& input, Reference& reference) {
  const NodeEntry& entry = nodes[reader];
  ValueType wanted = input.port_type;
  // Each reference on a variadic input supplies one element, so it is compared with the element
  // type and not with the list.
  if (input.variadic && wanted.kind == ValueTypeKind::Array) {
    ValueType element = wanted.element();
    wanted = std::move(element);
  }
  // Taken before the reference is settled, so that messages quote it as it was written.
  const std::string written = reference_text(reference);
  if (reference.node == "var") {
    const std::string name = settle_variable(reference);
    const Variable* variable = find_variable(variables, name);
    if (!variable) {
      return Error("node '" + entry.id + "' reads `var." + name +
                   "`, which this pipeline does not declare");
    }
    if (!variable_suits(variable->kind, wanted)) {
      return Error("node '" + entry.id + "' wants " + value_type_name(wanted) + " and `var." +
                   name + "` is a " + std::string(variable_kind_name(variable->kind)));
    }
    // A variable holds one value, so it never causes a run per item.
    return false;
  }
  auto found = ids.find(reference.node);
  if (found == ids.end()) {
    return Error("node '" + entry.id + "' references '" + reference.node +
                 "', which is not a node in this pipeline");
  }
  if (found->second == reader) return Error("node '" + entry.id + "' references its own output");
  const NodeEntry& producer = nodes[found->second];
  // Sets `reference.port`, which the code below reads without a test. The search after it likewise
  // relies on the port being `status` or one of the producer's outputs.
  Status settled = resolve_port(reference, producer.outputs);
  if (!settled.ok()) {
    return std::move(settled).error().context("resolving reference '" + written + "' on node '" +
                                              entry.id + "'");
  }
  // `status` has a type of its own here and is not looked up among the declared outputs.
  ValueType port_type = ValueType::of(ValueTypeKind::RunStatus);
  if (*reference.port != "status") {
    const PortDecl* output = nullptr;
    for (const PortDecl& candidate : producer.outputs) {
      if (candidate.name == *reference.port) {
        output = &candidate;
        break;
      }
    }
    if (!output->worked_out) {
      std::vector<std::string> kept;
      for (const PortDecl& candidate : producer.outputs) {
        if (candidate.worked_out) kept.push_back(candidate.name);
      }
      return Error("node '" + entry.id + "' reads '" + written + "', and '" + producer.id +
                   "' is not working that output out -- its `outputs` names " +
                   join_texts(kept, ", ") + " and not this one. Add '" + *reference.port +
                   "' to that list, or remove the line to work all of them out.");
    }
    // If the producer runs once per item, its check has already made this a list, provided it was
    // checked before its reader.
    port_type = output->port_type;
  }
  Result<ValueType> path = path_type(port_type, reference.path);
  if (!path.ok()) {
    return Error("node '" + entry.id + "' reads '" + written + "': " + path.error().text());
  }
  const ValueType& produced = *path;
  // The type `Any` cannot show whether it is a list, so `replicate` in the file decides. This has
  // to precede the next test, which could accept the value as a single one.
  if (produced.kind == ValueTypeKind::Any && input_holds_replicate(entry, input.name)) return true;
  // A direct fit comes first, so an input that takes a list gets the list whole. A list of F32
  // read by an F32 input falls through to the next test and gives true.
  if (type_accepts(produced, wanted)) return false;
  // Only one level of list is opened: a list of lists of F32 does not feed an F32 input.
  if (produced.kind == ValueTypeKind::Array && wanted.kind != ValueTypeKind::Any &&
      type_accepts(produced.element(), wanted)) {
    return true;
  }
  return Error("node '" + entry.id + "' input '" + input.name + "' wants " +
               value_type_name(wanted) + " but '" + written + "' produces " +
               value_type_name(produced) + type_hint(wanted, produced));
}

// Finds the type a reference yields on a built graph, where the outputs of a node that runs per
// item are already lists. It settles a copy, so the caller's reference stays as it was. Whatever
// cannot be resolved gives no value and no reason.
std::optional<ValueType> graph_resolve_reference(const FlowGraph& graph,
                                                 const Reference& reference) {
  Reference copy = reference;
  if (copy.node == "var") {
    const std::string name = settle_variable(copy);
    const Variable* variable = find_variable(graph.variables, name);
    if (!variable) return std::nullopt;
    return variable_kind_type(variable->kind);
  }
  const NodeEntry* producer = nullptr;
  for (const NodeEntry& entry : graph.nodes) {
    if (entry.id == copy.node) {
      producer = &entry;
      break;
    }
  }
  if (!producer) return std::nullopt;
  if (!resolve_port(copy, producer->outputs).ok()) return std::nullopt;
  if (*copy.port == "status") return ValueType::of(ValueTypeKind::RunStatus);
  for (const PortDecl& output : producer->outputs) {
    if (output.name != *copy.port) continue;
    // Matches `reference_check`, which refuses to read an output that is not worked out.
    if (!output.worked_out) return std::nullopt;
    return value_type_at_path(output.port_type, copy.path);
  }
  return std::nullopt;
}

}  // namespace velmor
