#include "cli/inspect/check_command.hpp"

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "cli/inspect/check_resolvers_types.hpp"
#include "cli/inspect/flow_nodes.hpp"
#include "cli/run/run_load.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "edit/edit_params.hpp"
#include "expr/builtin.hpp"
#include "expr/expr_check.hpp"
#include "expr/expr_parse.hpp"
#include "expr/operator_reference.hpp"
#include "manifest/param_path.hpp"
#include "package/paths.hpp"
#include "pipeline/pipeline.hpp"

namespace velmor::cli {

namespace {

namespace fs = std::filesystem;

struct Accepted {
  std::string expression;
  std::optional<std::string> yields;
  std::vector<std::string> advice;
};

int print_refused(const Error& refusal, bool json) {
  const std::string message = refusal.text();
  if (json) {
    const nlohmann::json object = {
        {"advice", nlohmann::json::array()}, {"ok", false}, {"refused", message}};
    print_stdout(json_text(object) + "\n");
  } else {
    print_stdout("refused\t" + message + "\n");
  }
  return 3;
}

int print_accepted(const Accepted& accepted, bool json) {
  if (json) {
    nlohmann::json advice = nlohmann::json::array();
    for (const std::string& line : accepted.advice) advice.push_back(line);
    const nlohmann::json object = {
        {"advice", std::move(advice)},
        {"expression", accepted.expression},
        {"ok", true},
        {"yields", accepted.yields ? nlohmann::json(*accepted.yields) : nlohmann::json()}};
    print_stdout(json_text(object) + "\n");
    return 0;
  }
  std::string out = "ok\t" + accepted.expression;
  if (accepted.yields) out += "\tcomes out as " + *accepted.yields;
  out += "\n";
  for (const std::string& line : accepted.advice) out += "! " + line + "\n";
  print_stdout(out);
  return 0;
}

}  // namespace

Result<int> check_command(std::vector<std::string> words) {
  const bool json = take_json_flag(words);
  if (words.size() < 3 || words.size() > 4) {
    return usage_error_str("check needs <pipeline> <node> <param.path> [expression]");
  }
  const std::string& node = words[1];
  const std::string& setting = words[2];
  VELMOR_TRY_ASSIGN(auto document, open_pipeline_document(words[0]));
  const fs::path& path = document.first;
  VELMOR_TRY_ASSIGN(const NodeRegistry registry, node_registry_for(path));
  const fs::path folder = pipeline_folder(path);

  // The candidate goes into the text in memory, through the same checked edit as `set`; the file
  // is never written.
  std::string text = std::move(document.second);
  if (words.size() == 4) {
    Result<SetParamOutcome> edited =
        edit_set_param(text, node, setting, words[3], registry.manifests);
    if (!edited.ok()) return print_refused(edited.error(), json);
    text = std::move(edited->text);
  }

  PipelineLoadOptions load;
  load.context = NodeContext::create();
  Result<Pipeline> loaded = pipeline_load(PipelineSource::text(text, folder), registry, load);
  if (!loaded.ok()) return print_refused(loaded.error(), json);
  const Pipeline& pipeline = *loaded;

  const NodeEntry* entry = find_node_entry(pipeline, node);
  const toml::Value* value = entry == nullptr ? nullptr : parse_param_path(entry->params, setting);
  if (value == nullptr || !value->is_string()) {
    return usage_error("`" + node + "." + setting + "` is not an expression in this pipeline");
  }
  VELMOR_TRY_ASSIGN(const Expression expression, expr_parse(value->as_string()));

  const ReferenceTypeOf type_of{pipeline};
  const TypeLookup lookup = [&](std::string_view head, std::span<const std::string> fields) {
    return type_of(Reference{std::string(head), {fields.begin(), fields.end()}, std::nullopt});
  };
  Accepted accepted;
  accepted.expression = value->as_string();
  Result<std::vector<ExpressionFinding>> findings = expression_check_findings(expression, lookup);
  if (findings.ok()) {
    for (const ExpressionFinding& finding : *findings) {
      accepted.advice.push_back(finding.suggestion.empty()
                                    ? finding.message
                                    : finding.message + ": `" + finding.suggestion + "`");
    }
  } else {
    accepted.advice.push_back(findings.error().text());
  }
  if (std::optional<ValueType> type = expression_type(expression, lookup)) {
    accepted.yields = value_type_name(*type);
  }
  return print_accepted(accepted, json);
}

}  // namespace velmor::cli
