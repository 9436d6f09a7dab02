#include "cli/inspect/explain_command.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string_view>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "cli/inspect/check_resolvers.hpp"
#include "cli/inspect/flow_nodes.hpp"
#include "cli/inspect/last_run.hpp"
#include "cli/run/run_load.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "expr/expr_explain.hpp"
#include "expr/expr_parse.hpp"
#include "graph/reference.hpp"
#include "manifest/param_path.hpp"
#include "pipeline/pipeline.hpp"

namespace velmor::cli {

namespace {

namespace fs = std::filesystem;

struct Working {
  std::string label;
  std::string workings;
  std::string result;
};

using InputValues = std::vector<std::pair<std::string, Value>>;

bool is_absent(const Recorded& value) {
  return std::holds_alternative<RecordedAbsent>(value.variant());
}

// What a reference read on the last run: the node's outputs (or the variables the explained node
// saw, for `var`), then its port and the rest of its path.
Value reference_value(const RunRecord& run, const NodeRecord* node, const Reference& reference) {
  const Value whole = last_run_value(run, node, reference.node);
  return value_list_read(value_member(whole, reference.port.value_or("")), reference.path);
}

InputValues gather_inputs(const NodeEntry& entry, const RunRecord& run, const NodeRecord* node) {
  InputValues values;
  const std::size_t count = std::min(entry.inputs.size(), entry.wires.size());
  for (std::size_t k = 0; k < count; ++k) {
    for (const Reference& reference : entry.wires[k].refs) {
      if (reference_text(reference) == entry.inputs[k].name) continue;
      values.emplace_back(entry.inputs[k].name, reference_value(run, node, reference));
    }
  }
  return values;
}

// The label of one element of an array setting: its `name`, else its `variable`, else the
// setting's path with the element's index.
std::string element_label(const toml::Value& element, const std::string& path, std::size_t index) {
  for (const char* key : {"name", "variable"}) {
    const toml::Value* text = element.is_table() ? element.as_table().find(key) : nullptr;
    if (text != nullptr && text->is_string()) return text->as_string();
  }
  return path + "[" + std::to_string(index) + "]";
}

std::vector<Working> gather_workings(const NodeEntry& entry, const Manifest& manifest,
                                     const LastRunResolver& resolver) {
  std::vector<Working> workings;
  // A text that no longer parses, or fails on these values, says nothing about the last run.
  auto work_out = [&](const std::string& label, const std::string& text) {
    Result<Expression> parsed = expr_parse(text);
    if (!parsed.ok()) return;
    Result<Explanation> explained = expression_explain(*parsed, resolver);
    if (!explained.ok()) return;
    workings.push_back({label, explained->text, explained->display});
  };
  for (const ParamDecl& param : manifest.param) {
    const toml::Value* setting = parse_param_path(entry.params, param.path);
    if (setting == nullptr) continue;
    if (param.type == "expression") {
      if (setting->is_string()) work_out(param.path, setting->as_string());
      continue;
    }
    if (!setting->is_array()) continue;
    const auto& elements = setting->as_array();
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (!elements[i].is_table()) continue;
      for (const EntryDecl& field : param.entry) {
        if (field.type != "expression") continue;
        const toml::Value* text = elements[i].as_table().find(field.name);
        if (text == nullptr || !text->is_string()) continue;
        work_out(element_label(elements[i], param.path, i), text->as_string());
      }
    }
  }
  return workings;
}

std::string variant_line(const Pipeline& pipeline, const RunRecord& run) {
  if (!run.variant) {
    return "variant\t?\tthe last run did not record one; re-run to find out which limits these "
           "came from\n";
  }
  const LoadedVariant* variant =
      pipeline.variants ? pipeline_variant(*pipeline.variants, *run.variant) : nullptr;
  // A variant still declared without a label has nothing to show beside its id.
  const std::string label =
      variant == nullptr ? std::string("no longer declared") : variant->label.value_or("");
  return "variant\t" + *run.variant + "\t" + label + "\n";
}

// The upstream nodes of `entry` whose answer the node could not use, each once.
std::vector<std::string> troubled_upstream(const NodeEntry& entry, const RunRecord& run) {
  std::vector<std::string> ids;
  for (const Wire& wire : entry.wires) {
    for (const Reference& reference : wire.refs) {
      const NodeRecord* record = run_record_node(run, reference.node);
      if (record == nullptr) continue;
      auto output = record->outputs.find(reference.port.value_or(""));
      const bool trouble = record->run_status != "ok" || output == record->outputs.end() ||
                           is_absent(output->second);
      if (trouble && std::find(ids.begin(), ids.end(), reference.node) == ids.end()) {
        ids.push_back(reference.node);
      }
    }
  }
  return ids;
}

void walk(const Pipeline& pipeline, const RunRecord& run, std::string_view id,
          const std::string& indent, std::set<std::string, std::less<>>& shown, std::string& out) {
  const NodeEntry* entry = find_node_entry(pipeline, id);
  if (entry == nullptr) return;
  const std::vector<std::string> upstream = troubled_upstream(*entry, run);
  for (std::size_t j = 0; j < upstream.size(); ++j) {
    const bool last = j + 1 == upstream.size();
    const std::string mark = last ? "└ " : "├ ";
    const std::string more = last ? "  " : "│ ";
    const std::string& u = upstream[j];
    if (!shown.insert(u).second) {
      out += indent + mark + u + "  (shown above)\n";
      continue;
    }
    const NodeRecord& record = *run_record_node(run, u);
    out += indent + mark + u + "  " + node_answer_line(record) + "\n";
    if (record.fault) out += indent + more + "  ! " + *record.fault + "\n";
    if (record.absent_because) out += indent + more + "  absent: " + *record.absent_because + "\n";
    walk(pipeline, run, u, indent + more, shown, out);
  }
}

nlohmann::json record_text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json();
}

}  // namespace

std::string node_answer_line(const NodeRecord& record) {
  std::vector<std::string> absences;
  for (const auto& [port, value] : record.outputs) {
    if (port == "status") continue;
    const auto* absent = std::get_if<RecordedAbsent>(&value.variant());
    if (absent == nullptr) continue;
    std::string text = absent->detail ? absent->reason + " — " + *absent->detail : absent->reason;
    if (std::find(absences.begin(), absences.end(), text) == absences.end()) {
      absences.push_back(std::move(text));
    }
  }
  const std::string absence_text = join_texts(absences, "; ");

  if (auto verdict = record.outputs.find("verdict"); verdict != record.outputs.end()) {
    const std::string verdict_text =
        is_absent(verdict->second) ? std::string("none") : format_recorded_value(verdict->second);
    if (auto absent = record.outputs.find("absent"); absent != record.outputs.end()) {
      const auto& held = absent->second.variant();
      const bool listable = std::holds_alternative<RecordedArray>(held) ||
                            std::holds_alternative<RecordedOpaque>(held);
      const std::string held_text = format_recorded_value(absent->second);
      if (listable && held_text != "[]") return verdict_text + "   absent: " + held_text;
    }
    return absences.empty() ? verdict_text : verdict_text + "   " + absence_text;
  }
  if (record.run_status == "ok") {
    if (!absences.empty()) return "ok   " + absence_text;
    std::vector<std::string> outputs;
    for (const auto& [port, value] : record.outputs) {
      if (port != "status") outputs.push_back(port + " = " + format_recorded_value(value));
    }
    return "ok   " + join_texts(outputs, ", ");
  }
  std::string line = record.run_status + "   " + absence_text;
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  return line;
}

Result<int> explain_command(std::vector<std::string> words) {
  const bool json = take_json_flag(words);
  if (words.size() < 2) return usage_error_str("explain needs <pipeline> <node>");
  const std::string id = words[1];
  const std::string pipeline_word = words[0];
  VELMOR_CHECK(reject_extra_args_after_skip(std::move(words), 2));

  VELMOR_TRY_ASSIGN(const fs::path path, pipeline_arg(pipeline_word));
  VELMOR_TRY_ASSIGN(const RunRecord run, require_last_run(path));
  VELMOR_TRY_ASSIGN(const NodeRegistry registry, node_registry_for(path));
  VELMOR_TRY_ASSIGN(const Pipeline pipeline,
                    pipeline_load(PipelineSource::file(path), registry, tolerant_load_request()));
  const NodeRecord* record = run_record_node(run, id);
  if (record == nullptr) return node_not_in_last_run(run, id);

  std::vector<Working> workings;
  const NodeEntry* entry = find_node_entry(pipeline, id);
  const Manifest* manifest =
      entry == nullptr ? nullptr : manifest_registry_get(registry.manifests, entry->type_id);
  if (manifest != nullptr) {
    const LastRunResolver resolver(gather_inputs(*entry, run, record), run, record);
    workings = gather_workings(*entry, *manifest, resolver);
  }

  if (json) {
    nlohmann::json expression = nlohmann::json::array();
    for (const Working& w : workings) {
      expression.push_back({{"param", w.label}, {"result", w.result}, {"workings", w.workings}});
    }
    nlohmann::json object = {{"absent_because", record_text_or_null(record->absent_because)},
                             {"branch", record_text_or_null(record->branch)},
                             {"expression", std::move(expression)},
                             {"fault", record_text_or_null(record->fault)},
                             {"node", id},
                             {"run_status", record->run_status},
                             {"stale", run_record_stale(run, path)}};
    print_stdout(json_text(object) + "\n");
    return 0;
  }

  std::string out;
  if (!pipeline.variant_ids.empty()) out += variant_line(pipeline, run);
  out += id + "  " + node_answer_line(*record) + "\n";
  for (const Working& w : workings) out += w.label + "  " + w.workings + "  =  " + w.result + "\n";
  std::set<std::string, std::less<>> shown;
  walk(pipeline, run, id, "", shown, out);
  print_stdout(out);
  return 0;
}

}  // namespace velmor::cli
