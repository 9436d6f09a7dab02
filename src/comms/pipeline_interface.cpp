// Reading a pipeline's interfaces from its nodes' settings, without configuring the nodes.
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "base/unicode.hpp"
#include "comms/interface.hpp"

namespace velmor::comms {

namespace {

// One `field` entry as the settings give it; `design` stays a raw TOML value, not checked against
// `type`.
struct ReadField {
  std::string name;
  FieldType type;
  std::optional<toml::Value> design;
};

// An empty `link` covers a missing key too, and makes interfaces_from_nodes skip the node.
struct ReadParams {
  std::string link;
  std::string root;
  std::vector<ReadField> fields;
};

// A key's text: the fallback when absent, none when it is not a string.
std::optional<std::string> text_or(const toml::Table& table, std::string_view key,
                                   std::optional<std::string> fallback) {
  const toml::Value* value = table.find(key);
  if (value == nullptr) return fallback;
  if (!value->is_string()) return std::nullopt;
  return value->as_string();
}

// Matches case exactly. There is no word for a list: read_field builds one from `length`.
std::optional<FieldKind> scalar_kind(std::string_view word) {
  constexpr std::array<std::pair<std::string_view, FieldKind>, 5> kWords = {{
      {"bool", FieldKind::Bool},
      {"int", FieldKind::Int},
      {"real", FieldKind::Real},
      {"string", FieldKind::String},
      {"verdict", FieldKind::Verdict},
  }};
  for (const auto& [name, kind] : kWords) {
    if (word == name) return kind;
  }
  return std::nullopt;
}

std::optional<ReadField> read_field(const toml::Value& item) {
  if (!item.is_table()) return std::nullopt;
  const toml::Table& table = item.as_table();
  // The empty fallback makes the key required: absent and wrongly typed both come back as none.
  const std::optional<std::string> name = text_or(table, "name", std::nullopt);
  const std::optional<std::string> type = text_or(table, "type", std::nullopt);
  if (!name || !type) return std::nullopt;
  // The text is not kept. An absent `value` passes, but one that is not a string rejects the
  // field.
  if (!text_or(table, "value", std::string())) return std::nullopt;
  const std::optional<FieldKind> kind = scalar_kind(*type);
  if (!kind) return std::nullopt;
  ReadField field{*name, FieldType::of(*kind), std::nullopt};
  // A `length` turns the scalar into a list: type "real" with length 24 becomes a list of 24
  // reals. A length that list_of refuses rejects the field.
  if (const toml::Value* length = table.find("length")) {
    if (!length->is_integer()) return std::nullopt;
    Result<FieldType> list = FieldType::list_of(field.type, length->as_integer());
    if (!list.ok()) return std::nullopt;
    field.type = *list;
  }
  if (const toml::Value* design = table.find("design")) field.design = *design;
  return field;
}

// Null params read as an empty table, giving an empty link. One unreadable field rejects the whole
// node, so a half is never built with a field left out.
std::optional<ReadParams> read_params(const toml::Value* params) {
  // Gives the reference below something lasting to bind to when params is null.
  static const toml::Table kEmpty;
  if (params != nullptr && !params->is_table()) return std::nullopt;
  const toml::Table& table = params == nullptr ? kEmpty : params->as_table();
  ReadParams read;
  std::optional<std::string> link = text_or(table, "link", std::string());
  std::optional<std::string> root = text_or(table, "root", std::string());
  if (!link || !root) return std::nullopt;
  read.link = std::move(*link);
  read.root = std::move(*root);
  if (const toml::Value* fields = table.find("field")) {
    if (!fields->is_array()) return std::nullopt;
    for (const toml::Value& item : fields->as_array()) {
      std::optional<ReadField> field = read_field(item);
      if (!field) return std::nullopt;
      read.fields.push_back(std::move(*field));
    }
  }
  return read;
}

}  // namespace

// Gathers nodes by link, in the order links first appear. The first readable trigger on a link
// fills its request and the first send_results its answer; later ones of the same type change
// nothing.
std::vector<Interface> interfaces_from_nodes(std::span<const DeclaredNode> nodes) {
  std::vector<Interface> interfaces;
  for (const DeclaredNode& node : nodes) {
    const bool trigger = node.type == "trigger";
    if (!trigger && node.type != "send_results") continue;
    std::optional<ReadParams> params = read_params(node.params);
    // Trimming is just for the blank test: the link is stored and compared as written.
    if (!params || trim(params->link).empty()) continue;
    auto found = std::find_if(interfaces.begin(), interfaces.end(),
                              [&](const Interface& i) { return i.link == params->link; });
    if (found == interfaces.end()) {
      Interface added;
      added.link = params->link;
      interfaces.push_back(std::move(added));
      // push_back may move the elements, so the iterator is taken afresh.
      found = interfaces.end() - 1;
    }
    if (trigger && !found->request) {
      RequestHalf half{params->root, {}, node.id};
      for (ReadField& field : params->fields) {
        half.fields.push_back({std::move(field.name), field.type, std::move(field.design)});
      }
      found->request = std::move(half);
    } else if (!trigger && !found->answer) {
      // Answer fields carry name and type alone; a `design` value is kept for requests.
      AnswerHalf half{params->root, {}, node.id};
      for (ReadField& field : params->fields)
        half.fields.push_back({std::move(field.name), field.type});
      found->answer = std::move(half);
    }
  }
  return interfaces;
}

// A list names its element by calling itself: 24 reals give "ARRAY [1..24] OF LREAL". A verdict
// leaves the switch and becomes INT.
std::string iec_type_name(FieldType type) {
  if (type.is_list()) {
    return "ARRAY [1.." + std::to_string(type.length) + "] OF " +
           iec_type_name(type.element_type());
  }
  switch (type.kind) {
    case FieldKind::Bool:
      return "BOOL";
    case FieldKind::Int:
      return "DINT";
    case FieldKind::Real:
      return "LREAL";
    case FieldKind::String:
      return "STRING(81)";
    case FieldKind::Verdict:
    case FieldKind::List:
      break;
  }
  return "INT";
}

}  // namespace velmor::comms
