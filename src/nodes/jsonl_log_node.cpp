/*
 * Builds one JSON line from a frame's number, time and labelled values, and appends it to a file
 * named after the frame's date. The state and notice sink come from bind and the settings from
 * configure; run returns an error while no settings are held. It passes its gates in order
 * (`when`, a frame number, a usable clock), then builds the whole line in memory, so a value that
 * cannot be logged ends the run before the file is touched. A preview stops just short of the
 * append, and old files are pruned only after an append that succeeded.
 */
#include "nodes/jsonl_log_node.hpp"

#include "base/json_write.hpp"
#include "nodes/log_helpers.hpp"
#include "nodes/logging/result_log_files.hpp"
#include "value/value_type.hpp"

namespace velmor::nodes {
namespace {

// A float with no fractional part is written as a whole number: 2.0 as 2, minus zero as 0.
constexpr WholeFloat kNumbers = WholeFloat::as_integer;

// Writes `value`; `key` is the item's key, which a refusal names also for a value inside a list
// or record.
Status write_value(JsonStream& out, const Value& value, const std::string& key) {
  switch (value.kind()) {
    case ValueKind::Absent:
      out.null();
      return ok();
    case ValueKind::Bool:
      out.boolean(std::get<bool>(value));
      return ok();
    case ValueKind::Int:
      out.integer(std::get<std::int64_t>(value));
      return ok();
    case ValueKind::Scalar:
      out.number(std::get<Scalar>(value).value);
      return ok();
    case ValueKind::Str:
      out.string(std::get<std::string>(value));
      return ok();
    case ValueKind::Point: {
      const Point& p = std::get<PointValue>(value).point;
      // Only the two coordinates go out; nothing else the PointValue may hold reaches the line.
      out.begin_object().key("x").number(p.x).key("y").number(p.y).end_object();
      return ok();
    }
    case ValueKind::Fixture: {
      const Fixture& f = std::get<Fixture>(value);
      out.begin_object().key("x").number(f.x).key("y").number(f.y);
      out.key("angle").number(f.angle).end_object();
      return ok();
    }
    case ValueKind::Status:
      out.string(verdict_word(std::get<Verdict>(value)));
      return ok();
    case ValueKind::RunStatus:
      out.string(run_status_word(std::get<RunStatus>(value)));
      return ok();
    case ValueKind::DomainStatus:
      out.string(value_get<DomainStatus>(value).value);
      return ok();
    case ValueKind::Array:
      out.begin_array();
      // A refused item leaves the array open in `out`. That does no harm as long as the callers
      // drop the text on an error, which both of them do.
      for (const Value& item : std::get<Array>(value).items) {
        VELMOR_CHECK(write_value(out, item, key));
      }
      out.end_array();
      return ok();
    case ValueKind::Record:
      out.begin_object();
      for (const RecordField& field : std::get<Record>(value).fields) {
        out.key(field.name);
        VELMOR_CHECK(write_value(out, field.value, key));
      }
      out.end_object();
      return ok();
    case ValueKind::Image:
      return Error("`" + key +
                   "` is a picture, which a log line cannot hold. Log what was measured on it "
                   "instead.");
    case ValueKind::Region:
    case ValueKind::Transform:
    case ValueKind::LabelMap:
      return Error("`" + key + "` is a " + value_type_name(value_type(value)) +
                   ", which a log line cannot hold. Log its numbers instead.");
  }
  return ok();
}

// Pairs items with keys by position. Items 1 and 2.5 with keys `a` and `b` give an object holding
// a: 1 and b: 2.5; an `items` that is not a list gives an empty object.
Status write_values_object(JsonStream& out, const Value& items, std::span<const std::string> keys) {
  out.begin_object();
  if (const Array* list = std::get_if<Array>(&items.variant())) {
    for (std::size_t i = 0; i < list->items.size(); ++i) {
      // An item past the end of `keys` gets an empty name, so the span is never read out of
      // bounds.
      const std::string key = i < keys.size() ? keys[i] : std::string();
      out.key(key);
      VELMOR_CHECK(write_value(out, list->items[i], key));
    }
  }
  out.end_object();
  return ok();
}

}  // namespace

// Uses the same writer and number style as run, so the text matches the `values` part of a logged
// line. On a refusal the half-written text is dropped and only the error comes back.
Result<std::string> jsonl_values_object(const Value& items, std::span<const std::string> keys) {
  std::string text;
  JsonStream out(text, kNumbers);
  VELMOR_CHECK(write_values_object(out, items, keys));
  return text;
}

Status JsonlLogNode::bind(const NodeContext& context) {
  // The state is shared, not copied: run looks at its frame number, clock and `accumulate` afresh
  // on each call.
  state_ = context.state;
  notify_ = context.notify;
  return ok();
}

// Reads without checking ranges: a `keep` of 9999 passes here and is refused in configure.
Result<ResultLogSettings> read_jsonl_log_params(const toml::Value& params) {
  return read_result_log_settings("jsonl_log", params, kJsonlLogDefaultPath);
}

Result<NodePorts> JsonlLogNode::configure(const toml::Value& params) {
  VELMOR_TRY_ASSIGN(ResultLogSetup setup,
                    result_log_configure("jsonl_log", params, kJsonlLogDefaultPath));
  NodePorts ports = std::move(setup.ports);
  // Reached only when both reading and checking succeeded, so a refused configure leaves the
  // earlier settings in force.
  settings_ = std::move(setup.settings);
  return ports;
}

Result<NodeAnswer> JsonlLogNode::run(const NodeInputs& inputs) {
  if (!settings_) return Error("jsonl_log was not configured");
  const ResultLogSettings& s = *settings_;
  // This gate comes first, so a part left out by `when` answers a plain false even outside an
  // inspection; the later gates answer an absent value with its reason.
  if (!log_when_takes(s.when, input_value(inputs, "verdict"))) {
    return NodeAnswer{{"written", Value(false)},
                      {"file", absent_not_applicable("`when` left this part out")}};
  }
  if (!state_ || state_->frame_index == 0) {
    return NodeAnswer{
        {"written",
         absent_not_applicable("outside an inspection there is no frame, so no line to write")},
        {"file", absent_not_applicable("no line was written")}};
  }
  // Date and time both derive from this one reading, so the day in the file name always agrees
  // with the time in the line.
  const std::optional<std::int64_t> ms = log_frame_ms(*state_);
  const std::optional<std::string> date = log_date_of_ms(ms);
  const std::optional<std::string> time = log_timestamp_of_ms(ms);
  if (!date || !time) {
    return NodeAnswer{{"written", absent_not_applicable(
                                      "this machine's clock is unset, so the line has no time")},
                      {"file", absent_not_applicable("no line was written")}};
  }
  const std::string path = dated_log_path(s.path, *date);
  std::string line;
  JsonStream out(line, kNumbers);
  out.begin_object().key("frame").integer(std::uint64_t{state_->frame_index});
  out.key("time").string(*time).key("values");
  // The header fields are already in `line`, but a refusal here discards it all with nothing on
  // disk.
  VELMOR_CHECK(
      write_values_object(out, input_value(inputs, "values"), input_item_labels(inputs, "values")));
  out.end_object();
  line += '\n';
  // Tested after the line is built, so a preview meets the same refusals as a real run and can
  // name the file without creating it.
  if (!state_->accumulate) {
    return NodeAnswer{
        {"written",
         absent_not_applicable("a preview writes nothing: this line would have gone to " + path)},
        {"file", Value(path)}};
  }
  Status appended = log_append_line(path, line);
  if (!appended.ok()) {
    // A failed append is an answer rather than a node error: the sink is told if there is one, and
    // `file` still says where the line should have gone.
    if (notify_) notify_(path, appended.error().text());
    return NodeAnswer{{"written", absent_not_applicable(appended.error().text())},
                      {"file", Value(path)}};
  }
  // Only this log's own dated names are removed: it never writes numbered files.
  if (s.keep > 0) prune_old_logs(last_clean_up_, s.path, *date, *ms, s.keep, false);
  return NodeAnswer{{"written", Value(true)}, {"file", Value(path)}};
}

std::unique_ptr<Node> new_jsonl_log_node() {
  return std::make_unique<JsonlLogNode>();
}

}  // namespace velmor::nodes
