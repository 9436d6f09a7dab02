// The JSON form of a run record and its parts, as `results`, the pictures of `preview` and the
// operator screens' feed hand it on: keys in byte order, optional fields left out rather than
// written as null, numbers that are not finite written as null by the JSON writer.
#pragma once

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "records/recorded.hpp"
#include "records/run_record.hpp"
#include "value/units.hpp"

namespace velmor::cli {

// {"angle", "count", "intensity", "length", "time"}: the exponent of each base, 0 when absent.
nlohmann::json dimension_json(const Dimension& dim);

// {"kind": ...} with the keys of the value's kind; arrays and records nest.
nlohmann::json recorded_json(const Recorded& recorded);

// {"name", "value"} of one field of a recorded record.
nlohmann::json record_field_json(const RecordedField& field);

// id, kind, run_status, the optional fault, absent_because and branch, `outputs` always and
// `variables` only when the record holds some.
nlohmann::json node_record_json(const NodeRecord& record);

// pipeline, variant, pipeline_hash, mode and nodes; the optional ones only when the record has
// them.
Result<nlohmann::json> run_record_summary_json(const RunRecord& record);

}  // namespace velmor::cli
