/*
 * Links expressions in node settings to the node's inputs. parse_node_expression turns the
 * references in a text into required ports, and at run time NodeInputResolver looks the same names
 * up among the wired values. A name may be wired whole or member by member; in the second case
 * nest_input_values rebuilds a record from the dotted parts.
 */
#include "nodes/node_expr.hpp"

#include <algorithm>

#include "expr/expr_rewrite.hpp"
#include "graph/reference.hpp"

namespace velmor::nodes {

Result<NodeExpression> parse_node_expression(std::string_view text, std::string_view label,
                                             std::span<const std::string> own_names,
                                             std::string_view param_source) {
  Result<Expression> parsed = expr_parse(text);
  if (!parsed.ok()) {
    return std::move(parsed).error().context("parsing " + std::string(label));
  }
  NodeExpression out;
  for (const ExprReference& reference : expression_references(*parsed)) {
    // Matching is on the head alone: with `value` as an own name, both `value` and `value.x` get
    // no port, while `width.low` gets one.
    if (std::find(own_names.begin(), own_names.end(), reference.head) != own_names.end()) continue;
    // The port is named by the reference as it is written, which is also the text the loader
    // wires it from.
    std::string name = reference_text(Reference{reference.head, reference.fields, std::nullopt});
    PortDecl port;
    port.reference = name;
    port.param_source = std::string(param_source);
    port.name = std::move(name);
    port.port_type = ValueType::any();
    port.required = true;
    out.ports.push_back(std::move(port));
  }
  // Moved out after the loop, which still reads the parsed expression.
  out.expression = std::move(parsed).value();
  return out;
}

// Paths a.x, a.y and b give a record with the fields a, itself a record of x and y, and b. Fields
// keep the order of first appearance, and an empty list gives an empty record.
Value nest_input_values(std::vector<NestItem> items) {
  for (NestItem& item : items) {
    // An item with no path left is the whole value, so it wins over any members beside it.
    if (item.path.empty()) return std::move(item.value);
  }
  Record record;
  std::vector<std::vector<NestItem>> groups;
  for (NestItem& item : items) {
    // Copied before the erase, which destroys the front element. Each level removes one step of
    // the path, so the recursion ends.
    std::string head = item.path.front();
    item.path.erase(item.path.begin());
    // Fields and groups grow together, so one index serves both.
    std::size_t g = 0;
    while (g < record.fields.size() && record.fields[g].name != head) ++g;
    if (g == record.fields.size()) {
      record.fields.push_back(RecordField{std::move(head), Value{}});
      groups.emplace_back();
    }
    groups[g].push_back(std::move(item));
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    record.fields[g].value = nest_input_values(std::move(groups[g]));
  }
  return record;
}

Value resolve_node_input(const NodeInputs& inputs, std::string_view name) {
  std::vector<NestItem> gathered;
  for (const NamedValue& input : inputs.values) {
    // An exact name wins even when members were gathered before it.
    if (input.name == name) return input.value;
    // The dot test keeps `ab.x` from counting as a member of `a`, and the length test before it
    // keeps the index in range.
    if (input.name.size() > name.size() && input.name.compare(0, name.size(), name) == 0 &&
        input.name[name.size()] == '.') {
      NestItem item;
      std::string_view rest = std::string_view(input.name).substr(name.size() + 1);
      while (true) {
        const std::size_t dot = rest.find('.');
        item.path.emplace_back(rest.substr(0, dot));
        if (dot == std::string_view::npos) break;
        rest = rest.substr(dot + 1);
      }
      item.value = input.value;
      gathered.push_back(std::move(item));
    }
  }
  if (!gathered.empty()) return nest_input_values(std::move(gathered));
  // An unwired name gives an absent value with a reason, so lookup_name does not fail on it.
  return absent_none("nothing named '" + std::string(name) + "' is wired to this node");
}

Result<Value> NodeInputResolver::lookup_name(std::string_view word) const {
  return resolve_node_input(inputs_, word);
}

const Value* NodeInputResolver::lookup_member(std::string_view word,
                                              std::string_view member) const {
  const Value* found = nullptr;
  for (const NamedValue& input : inputs_.values) {
    const std::string_view name = input.name;
    // An input named `word` itself is the whole of it, and its member is left to lookup_name.
    if (name == word) return nullptr;
    // The lengths are compared first, so `a.b.x` is no match for word `a` and member `x`. The
    // search goes on after a match, because a later input named `word` must still turn the answer
    // into null.
    if (found == nullptr && name.size() == word.size() + 1 + member.size() &&
        name.starts_with(word) && name[word.size()] == '.' && name.ends_with(member)) {
      found = &input.value;
    }
  }
  return found;
}

}  // namespace velmor::nodes
