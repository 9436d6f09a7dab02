/*
 * Gathers the values of one request, in the order of the declared fields. A request fired by hand
 * takes typed values first and the fields' design values second; a request from a link is read
 * point by point. Either way the first field that fails ends the call with an error, so the caller
 * gets a full set or none.
 */
#include "comms/request_values.hpp"

#include "base/text.hpp"

namespace velmor::comms {

Result<std::vector<std::pair<std::string, LinkValue>>> fired_request_values(
    std::span<const TriggerField> fields, std::span<const TypedValue> typed) {
  std::vector<std::pair<std::string, LinkValue>> values;
  values.reserve(fields.size());
  for (const TriggerField& field : fields) {
    const TypedValue* last = nullptr;
    for (const TypedValue& given : typed) {
      // Searching on after a match makes the last entry win: with a field typed as 3 and then as
      // 5, 5 is sent.
      if (given.first == field.name) last = &given;
    }
    if (last != nullptr) {
      // Typed text that does not parse is an error; it does not fall back to the design value.
      Result<LinkValue> value = parse_design_value(field.type, toml::Value::string(last->second));
      if (!value.ok()) {
        return std::move(value).error().context("'" + last->second + "' for field '" + field.name +
                                                "'");
      }
      values.emplace_back(field.name, std::move(value).value());
    } else if (field.design) {
      VELMOR_TRY_ASSIGN(LinkValue value, parse_design_value(field.type, *field.design));
      values.emplace_back(field.name, std::move(value));
    } else {
      return Error("field '" + field.name +
                   "' has no value to send. Type one before firing, or give it a design value "
                   "on the trigger node.");
    }
  }
  return values;
}

Result<std::vector<std::pair<std::string, LinkValue>>> find_trigger_field(
    std::span<const TriggerField> fields, std::span<const TypedValue> typed) {
  // An unknown name has to be caught here, since fired_request_values looks up declared names only
  // and would pass over it.
  for (const TypedValue& given : typed) {
    bool known = false;
    for (const TriggerField& field : fields) known = known || field.name == given.first;
    if (known) continue;
    std::vector<std::string> names;
    for (const TriggerField& field : fields) names.push_back(field.name);
    return Error("the trigger has no field called '" + given.first + "'. Its fields are: " +
                 (names.empty() ? std::string("none") : join_texts(names, ", ")) + ".");
  }
  return fired_request_values(fields, typed);
}

Result<std::vector<LinkValue>> read_request_points(Link& link,
                                                   std::span<const RequestPoint> points) {
  std::vector<LinkValue> values;
  values.reserve(points.size());
  for (const RequestPoint& point : points) {
    Result<LinkValue> value = link.read(point.address, point.type);
    if (!value.ok()) return std::move(value).error().context("reading '" + point.address + "'");
    values.push_back(std::move(value).value());
  }
  return values;
}

}  // namespace velmor::comms
