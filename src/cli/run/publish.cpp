/*
 * Assembles the JSON object for the operator screens by laying a frame's record, timing, mode,
 * variant and state over its answer object. The state part walks the store's counters and adjust
 * values, the latter through a converter that calls itself for nested arrays and tables. Nothing
 * is sent or kept here, and the one failure passed on is that of the record summary.
 */
#include "cli/run/publish.hpp"

#include <cmath>
#include <utility>

#include "cli/run/run_record_json.hpp"

namespace velmor::cli {

nlohmann::json counter_json(const Counter& counter) {
  nlohmann::json object = nlohmann::json::object();
  object["fail"] = counter.fail;
  object["none"] = counter.none;
  object["pass"] = counter.pass;
  object["value"] = counter.value;
  object["warn"] = counter.warn;
  return object;
}

nlohmann::json toml_value_json(const toml::Value& value) {
  if (value.is_string()) return value.as_string();
  if (value.is_integer()) return value.as_integer();
  if (value.is_float()) {
    const double number = value.as_float();
    // JSON has no way to write NaN or infinity.
    return std::isfinite(number) ? nlohmann::json(number) : nlohmann::json();
  }
  if (value.is_boolean()) return value.as_boolean();
  if (value.is_datetime()) return value.as_datetime().text;
  if (value.is_array()) {
    nlohmann::json array = nlohmann::json::array();
    for (const toml::Value& item : value.as_array()) array.push_back(toml_value_json(item));
    return array;
  }
  // Whatever passed all the tests above is read as a table, so a new kind of value needs its own
  // test before this point.
  nlohmann::json object = nlohmann::json::object();
  const toml::Table& table = value.as_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    object[table.key(i)] = toml_value_json(table.value(i));
  }
  return object;
}

nlohmann::json screens_state_json(const StateStore& store) {
  nlohmann::json counters = nlohmann::json::object();
  for (const auto& [name, counter] : store.counter) counters[name] = counter_json(counter);
  nlohmann::json adjust = nlohmann::json::object();
  for (const auto& [key, value] : store.adjust) adjust[key] = toml_value_json(value);
  return {{"adjust", std::move(adjust)}, {"counters", std::move(counters)}};
}

Result<nlohmann::json> screens_frame_object(nlohmann::json base, RunRecord record, double cycle_ms,
                                            const std::optional<std::string>& variant,
                                            const StateStore& store) {
  if (!store.accumulate) record = run_record_mark_author(std::move(record));
  // Setting a named member would turn a null base into an object and throw on an array or number.
  if (!base.is_object()) return base;
  VELMOR_TRY_ASSIGN(base["record"], run_record_summary_json(record));
  base["cycle_ms"] = std::isfinite(cycle_ms) ? nlohmann::json(cycle_ms) : nlohmann::json();
  base["mode"] = store.accumulate ? "operate" : "author";
  base["variant"] = variant ? nlohmann::json(*variant) : nlohmann::json();
  base["state"] = screens_state_json(store);
  return base;
}

}  // namespace velmor::cli
