#include "nodes/jsonl_log_node.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/number_text.hpp"
#include "base/unicode.hpp"
#include "core/value_type.hpp"
#include "nodes/log_helpers.hpp"

namespace velmor::nodes {
namespace {

const auto& jsonl_params_reader() {
  using S = JsonlLogNode::Settings;
  static const auto reader = toml::RecordReader<S>("Params")
                                 .optional("path", &S::path, toml::read_string)
                                 .optional("when", &S::when, read_log_when)
                                 .optional("keep", &S::keep, toml::read_integer<std::int64_t>)
                                 .refuse_unknown_fields();
  return reader;
}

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

Value not_applicable(std::string detail) {
  return Value(Absence{AbsentReason::not_applicable, std::move(detail)});
}

bool is_date_text(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (t[i] < '0' || t[i] > '9') return false;
  }
  return true;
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
  Settings settings = VELMOR_TRY(read_node_params(
      "jsonl_log", params_without_inputs(params, {"verdict", "values"}), jsonl_params_reader()));
  NodePorts ports = VELMOR_TRY(result_log_ports(settings.path, settings.keep, "logs/{date}.jsonl"));
  settings_ = std::move(settings);
  return ports;
}

Result<NodeAnswer> JsonlLogNode::run(const NodeInputs& inputs) {
  if (!settings_) return Error("jsonl_log was not configured");
  const Settings& s = *settings_;
  if (!log_when_takes(s.when, input_value(inputs, "verdict"))) {
    return NodeAnswer{{"written", Value(false)},
                      {"file", not_applicable("`when` left this part out")}};
  }
  if (!state_ || state_->frame_index == 0) {
    return NodeAnswer{
        {"written", not_applicable("outside an inspection there is no frame, so no line to write")},
        {"file", not_applicable("no line was written")}};
  }
  std::optional<std::int64_t> ms;
  if (state_->clock && *state_->clock <= static_cast<std::uint64_t>(INT64_MAX)) {
    ms = static_cast<std::int64_t>(*state_->clock);
  }
  const std::optional<std::string> date = log_date_of_ms(ms);
  const std::optional<std::string> time = log_timestamp_of_ms(ms);
  if (!date || !time) {
    return NodeAnswer{
        {"written", not_applicable("this machine's clock is unset, so the line has no time")},
        {"file", not_applicable("no line was written")}};
  }
  std::string path = s.path;
  for (std::size_t at = path.find("{date}"); at != std::string::npos;
       at = path.find("{date}", at + date->size())) {
    path.replace(at, 6, *date);
  }
  const std::string values = VELMOR_TRY(
      jsonl_values_object(input_value(inputs, "values"), input_item_labels(inputs, "values")));
  std::string line = "{\"frame\":" + std::to_string(state_->frame_index) + ",\"time\":";
  jsonl_write_string(line, *time);
  line += ",\"values\":" + values + "}\n";
  if (!state_->accumulate) {
    return NodeAnswer{
        {"written",
         not_applicable("a preview writes nothing: this line would have gone to " + path)},
        {"file", Value(path)}};
  }
  Status appended = log_append_line(path, line);
  if (!appended.ok()) {
    return NodeAnswer{{"written", not_applicable(appended.error().text())}, {"file", Value(path)}};
  }
  if (s.keep > 0) clean_up(*date, *ms);
  return NodeAnswer{{"written", Value(true)}, {"file", Value(path)}};
}

void JsonlLogNode::clean_up(const std::string& date, std::int64_t frame_ms) {
  if (last_clean_up_ == date) return;
  last_clean_up_ = date;
  const std::optional<LogTemplateParts> parts = log_path_template_parts(settings_->path);
  if (!parts) return;
  const std::optional<std::string> cut_off =
      log_date_of_ms(frame_ms - settings_->keep * std::int64_t{86'400'000});
  for (const std::string& name : log_list_folder(parts->folder)) {
    if (name.size() != parts->prefix.size() + 10 + parts->suffix.size()) continue;
    if (name.compare(0, parts->prefix.size(), parts->prefix) != 0) continue;
    if (name.compare(name.size() - parts->suffix.size(), parts->suffix.size(), parts->suffix) != 0)
      continue;
    const std::string day = name.substr(parts->prefix.size(), 10);
    if (!is_date_text(day) || day >= *cut_off) continue;
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(parts->folder) / name, ignored);
  }
}

std::unique_ptr<Node> new_jsonl_log_node() {
  return std::make_unique<JsonlLogNode>();
}

}  // namespace velmor::nodes
