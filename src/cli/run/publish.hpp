// The frame object handed to the operator screens after a frame: the answer and pictures of the
// run, its run record, cycle time, mode, variant in force and the floor's side of the state store.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "records/run_record.hpp"
#include "records/state_store.hpp"
#include "toml/value.hpp"

namespace velmor::cli {

// {"fail", "none", "pass", "value", "warn"}.
nlohmann::json counter_json(const Counter& counter);

// A TOML value as JSON, keeping its kind; a float that is not finite becomes null and a
// date-time its text.
nlohmann::json toml_value_json(const toml::Value& value);

// {"counters": {...}, "adjust": {...}} of the store.
nlohmann::json screens_state_json(const StateStore& store);

// The frame object: `base` (the answer object of the frame, with its nodes and frames) with
// `record`, `cycle_ms`, `mode`, `variant` and `state` set over any members of those names. The
// record is marked "author" when the store does not accumulate. A base that is not an object is
// given back as it is.
Result<nlohmann::json> screens_frame_object(nlohmann::json base, RunRecord record, double cycle_ms,
                                            const std::optional<std::string>& variant,
                                            const StateStore& store);

}  // namespace velmor::cli
