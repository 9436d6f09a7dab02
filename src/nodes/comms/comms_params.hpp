// The settings of the two nodes that talk to the line, `trigger` and `send_results`: their
// records as a node's `params` writes them, and the checks each node makes of them before it
// declares itself on its link.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "comms/field.hpp"
#include "comms/link.hpp"
#include "toml/value.hpp"

namespace velmor::nodes {

namespace trigger {

// One request field: its name, its type's word, and its value in a design run.
struct FieldSpec {
  std::string name;
  comms::FieldKind type = comms::FieldKind::Bool;
  std::optional<toml::Value> design;
};

struct Params {
  std::string link;
  std::string root;
  std::vector<FieldSpec> field;

  // The record from a node's `params`, as a table or as an array in key order.
  static Result<Params> read(const toml::Value& params);
};

// What a trigger takes from its settings once they pass its checks: the fields and their
// design values (none where a field has none), in order.
struct Checked {
  std::vector<comms::LinkField> fields;
  std::vector<std::optional<comms::LinkValue>> design;
};

// The trigger's checks, in order: `link` and `root` not blank, the field names, no verdict, and
// each design value read against its field's type.
Result<Checked> check(const Params& params);

}  // namespace trigger

namespace send_results {

// One answer field: its name, its type's word (the element's with `length`), the member it
// sends, and a list's length.
struct FieldSpec {
  std::string name;
  comms::FieldKind type = comms::FieldKind::Bool;
  std::string value;
  std::optional<std::int64_t> length;
};

struct Params {
  std::string link;
  std::string root;
  std::optional<std::string> trust;
  std::vector<FieldSpec> field;

  static Result<Params> read(const toml::Value& params);
};

// The Send results checks, in order: `link` and `root` not blank, the field names (with `trust`
// reserved), then field by field a `value` and a list type; the fields' types in order.
Result<std::vector<comms::LinkField>> check(const Params& params);

}  // namespace send_results

}  // namespace velmor::nodes
