/*
 * Converts recorded runs to JSON from the top down: a run lists its nodes, a node maps names to
 * recorded values, and a value may hold further values. Recorded values and record fields call
 * each other, so nesting is followed to its full depth. The functions share no state and each
 * builds a new object from its argument. Optional members are tested before they are read, so an
 * empty one leaves no key behind.
 */
#include "cli/run/run_record_json.hpp"

#include <utility>
#include <variant>

namespace velmor::cli {

namespace {

// Joins several lambdas into one callable by inheriting the call operator of each, which lets a
// visit choose the lambda by the type held.
template <class... Fs>
struct Overload : Fs... {
  using Fs::operator()...;
};
// Lets the template arguments be deduced from the lambdas, whose types cannot be written out.
template <class... Fs>
Overload(Fs...) -> Overload<Fs...>;

// Reads exactly `count` doubles from the pointer without a check, so the caller must know that
// many are there. A count of 0 gives an empty array, not null.
nlohmann::json numbers_json(const double* values, std::size_t count) {
  nlohmann::json array = nlohmann::json::array();
  for (std::size_t i = 0; i < count; ++i) array.push_back(values[i]);
  return array;
}

// Starts from an explicit object so that an empty map is written as {} and not as null.
nlohmann::json recorded_map_json(const std::map<std::string, Recorded>& values) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [name, recorded] : values) object[name] = recorded_json(recorded);
  return object;
}

}  // namespace

nlohmann::json dimension_json(const Dimension& dim) {
  // A braced list whose items are all pairs starting with a string becomes an object. An area, for
  // example, has length 2 and 0 for the others.
  return {{"angle", dim.angle},
          {"count", dim.count},
          {"intensity", dim.intensity},
          {"length", dim.length},
          {"time", dim.time}};
}

nlohmann::json recorded_json(const Recorded& recorded) {
  nlohmann::json object = nlohmann::json::object();
  object["kind"] = std::string(recorded_kind_word(recorded));
  // There is no catch-all lambda, so a kind added to the variant without a case here stops the
  // build instead of losing its value silently.
  std::visit(Overload{
                 [&](const RecordedAbsent& a) {
                   object["reason"] = a.reason;
                   if (a.detail) object["detail"] = *a.detail;
                 },
                 [&](const RecordedBool& b) { object["value"] = b.value; },
                 [&](const RecordedInt& i) { object["value"] = i.value; },
                 [&](const RecordedScalar& s) {
                   object["value"] = s.value;
                   object["dim"] = dimension_json(s.dim);
                   object["units"] = s.units;
                   object["calibrated"] = s.calibrated;
                 },
                 [&](const RecordedStr& s) { object["value"] = s.value; },
                 [&](const RecordedStatus& s) {
                   object["value"] = s.value;
                   if (s.axis) object["axis"] = *s.axis;
                 },
                 [&](const RecordedPoint& p) {
                   object["x"] = p.x;
                   object["y"] = p.y;
                   if (p.mm_per_px) object["mm_per_px"] = *p.mm_per_px;
                   // The matrix is written row by row with three numbers each, so two rows become
                   // [[a, b, c], [d, e, f]].
                   if (p.robot) {
                     nlohmann::json rows = nlohmann::json::array();
                     for (const auto& row : *p.robot) rows.push_back(numbers_json(row.data(), 3));
                     object["robot"] = std::move(rows);
                   }
                   if (p.robot_mm) object["robot_mm"] = numbers_json(p.robot_mm->data(), 2);
                 },
                 [&](const RecordedArray& a) {
                   nlohmann::json items = nlohmann::json::array();
                   // Each item goes through this same function and carries its own `kind`, so an
                   // array may mix kinds or hold arrays.
                   for (const Recorded& item : a.of) items.push_back(recorded_json(item));
                   object["of"] = std::move(items);
                 },
                 [&](const RecordedRecord& r) {
                   // Fields are an array of name and value pairs because a JSON object here sorts
                   // its keys, which would lose the record's order and merge fields of equal name.
                   nlohmann::json fields = nlohmann::json::array();
                   for (const RecordedField& field : r.fields) {
                     fields.push_back(record_field_json(field));
                   }
                   object["fields"] = std::move(fields);
                 },
                 [&](const RecordedOpaque& o) { object["rendered"] = o.rendered; },
             },
             recorded.variant());
  return object;
}

nlohmann::json record_field_json(const RecordedField& field) {
  return {{"name", field.name}, {"value", recorded_json(field.value)}};
}

nlohmann::json node_record_json(const NodeRecord& record) {
  nlohmann::json object = nlohmann::json::object();
  object["id"] = record.id;
  object["kind"] = record.kind;
  object["run_status"] = record.run_status;
  if (record.fault) object["fault"] = *record.fault;
  if (record.absent_because) object["absent_because"] = *record.absent_because;
  if (record.branch) object["branch"] = *record.branch;
  object["outputs"] = recorded_map_json(record.outputs);
  // Unlike the outputs, which appear as {} when there are none, an empty set of variables leaves
  // out its key, so readers must test for it.
  if (!record.variables.empty()) object["variables"] = recorded_map_json(record.variables);
  return object;
}

Result<nlohmann::json> run_record_summary_json(const RunRecord& record) {
  nlohmann::json object = nlohmann::json::object();
  object["pipeline"] = record.pipeline;
  if (record.variant) object["variant"] = *record.variant;
  if (record.pipeline_hash) object["pipeline_hash"] = *record.pipeline_hash;
  if (record.mode) object["mode"] = *record.mode;
  // Built as an array up front, so a run without nodes gives [] and the nodes keep the order of
  // the record.
  nlohmann::json nodes = nlohmann::json::array();
  for (const NodeRecord& node : record.nodes) nodes.push_back(node_record_json(node));
  object["nodes"] = std::move(nodes);
  return object;
}

}  // namespace velmor::cli
