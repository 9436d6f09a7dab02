// The values a request carries: those a fired request sends (typed by the user or taken from the
// trigger's design values) and those read from a link's points.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "comms/field.hpp"
#include "comms/link.hpp"
#include "toml/value.hpp"

namespace velmor::comms {

// One request field of a trigger, with its design value as the settings write it.
struct TriggerField {
  std::string name;
  FieldType type;
  std::optional<toml::Value> design;
};

// A value typed for a fired request: the field's name and the text typed.
using TypedValue = std::pair<std::string, std::string>;

// The (field name, value) pairs a fired request sends, in the trigger's field order: the last
// text typed for a field, else its design value; a field with neither fails.
Result<std::vector<std::pair<std::string, LinkValue>>> fired_request_values(
    std::span<const TriggerField> fields, std::span<const TypedValue> typed);

// Refuses a typed name that is no field of the trigger (letter case counts), then hands on to
// fired_request_values.
Result<std::vector<std::pair<std::string, LinkValue>>> find_trigger_field(
    std::span<const TriggerField> fields, std::span<const TypedValue> typed);

// One point of a request: its address on the link and the type it carries.
struct RequestPoint {
  std::string address;
  FieldType type;
};

// Every point read in order; the first failure names its point ("reading '{}'").
Result<std::vector<LinkValue>> read_request_points(Link& link,
                                                   std::span<const RequestPoint> points);

}  // namespace velmor::comms
