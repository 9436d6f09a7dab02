#include "nodes/jsonl_log_node.hpp"

#include <cmath>
#include <cstdio>

#include "base/number_text.hpp"
#include "nodes/log_helpers.hpp"
#include "nodes/logging/result_log_files.hpp"
#include "value/value_type.hpp"

namespace velmor::nodes {
namespace {

void write_number(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
  } else if (std::fabs(v) < 1e15 && v == std::trunc(v)) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(v));
    out += buffer;
  } else {
    out += number_text(v);
  }
}

Status write_value(std::string& out, const Value& value, const std::string& key) {
  switch (value.kind()) {
    case ValueKind::Absent:
      out += "null";
      return ok();
    case ValueKind::Bool:
      out += std::get<bool>(value) ? "true" : "false";
      return ok();
    case ValueKind::Int:
      out += std::to_string(std::get<std::int64_t>(value));
      return ok();
    case ValueKind::Scalar:
      write_number(out, std::get<Scalar>(value).value);
      return ok();
    case ValueKind::Str:
      jsonl_write_string(out, std::get<std::string>(value));
      return ok();
    case ValueKind::Point: {
      const Point& p = std::get<PointValue>(value).point;
      out += "{\"x\":";
      write_number(out, p.x);
      out += ",\"y\":";
      write_number(out, p.y);
      out += "}";
      return ok();
    }
    case ValueKind::Fixture: {
      const Fixture& f = std::get<Fixture>(value);
      out += "{\"x\":";
      write_number(out, f.x);
      out += ",\"y\":";
      write_number(out, f.y);
      out += ",\"angle\":";
      write_number(out, f.angle);
      out += "}";
      return ok();
    }
    case ValueKind::Status:
      jsonl_write_string(out, verdict_word(std::get<Verdict>(value)));
      return ok();
    case ValueKind::RunStatus:
      jsonl_write_string(out, run_status_word(std::get<RunStatus>(value)));
      return ok();
    case ValueKind::DomainStatus:
      jsonl_write_string(out, std::get<DomainStatus>(value).value);
      return ok();
    case ValueKind::Array: {
      out += "[";
      bool first = true;
      for (const Value& item : std::get<Array>(value).items) {
        if (!first) out += ",";
        first = false;
        VELMOR_CHECK(write_value(out, item, key));
      }
      out += "]";
      return ok();
    }
    case ValueKind::Record: {
      out += "{";
      bool first = true;
      for (const RecordField& field : std::get<Record>(value).fields) {
        if (!first) out += ",";
        first = false;
        jsonl_write_string(out, field.name);
        out += ":";
        VELMOR_CHECK(write_value(out, field.value, key));
      }
      out += "}";
      return ok();
    }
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

}  // namespace

void jsonl_write_string(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
          out += buffer;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

Result<std::string> jsonl_values_object(const Value& items, std::span<const std::string> keys) {
  std::string out = "{";
  if (const Array* list = std::get_if<Array>(&items.variant())) {
    for (std::size_t i = 0; i < list->items.size(); ++i) {
      const std::string key = i < keys.size() ? keys[i] : std::string();
      if (i > 0) out += ",";
      jsonl_write_string(out, key);
      out += ":";
      VELMOR_CHECK(write_value(out, list->items[i], key));
    }
  }
  out += "}";
  return out;
}

Status JsonlLogNode::bind(const NodeContext& context) {
  state_ = context.state;
  return ok();
}

Result<NodePorts> JsonlLogNode::configure(const toml::Value& params) {
  VELMOR_TRY_ASSIGN(ResultLogSetup setup,
                    result_log_configure("jsonl_log", params, "logs/{date}.jsonl"));
  NodePorts ports = std::move(setup.ports);
  settings_ = std::move(setup.settings);
  return ports;
}

Result<NodeAnswer> JsonlLogNode::run(const NodeInputs& inputs) {
  if (!settings_) return Error("jsonl_log was not configured");
  const ResultLogSettings& s = *settings_;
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
  const std::optional<std::int64_t> ms = log_frame_ms(*state_);
  const std::optional<std::string> date = log_date_of_ms(ms);
  const std::optional<std::string> time = log_timestamp_of_ms(ms);
  if (!date || !time) {
    return NodeAnswer{{"written", absent_not_applicable(
                                      "this machine's clock is unset, so the line has no time")},
                      {"file", absent_not_applicable("no line was written")}};
  }
  const std::string path = dated_log_path(s.path, *date);
  VELMOR_TRY_ASSIGN(
      const std::string values,
      jsonl_values_object(input_value(inputs, "values"), input_item_labels(inputs, "values")));
  std::string line = "{\"frame\":" + std::to_string(state_->frame_index) + ",\"time\":";
  jsonl_write_string(line, *time);
  line += ",\"values\":" + values + "}\n";
  if (!state_->accumulate) {
    return NodeAnswer{
        {"written",
         absent_not_applicable("a preview writes nothing: this line would have gone to " + path)},
        {"file", Value(path)}};
  }
  Status appended = log_append_line(path, line);
  if (!appended.ok()) {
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
