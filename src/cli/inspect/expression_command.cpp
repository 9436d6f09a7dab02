/*
 * Answers `expression` from two catalogues, the operators and the builtin functions, without
 * loading a pipeline. The command takes the JSON flag off the words, refuses what is left over,
 * then prints one of two renderings. Both read the same rows, but the JSON keeps the summaries as
 * written while the text drops their bold marks and groups rows under headings.
 */
#include "cli/inspect/expression_command.hpp"

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "cli/inspect/check_resolvers_types.hpp"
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

// Removes each `**` pair and keeps the text between: "a **b** * c" becomes "a b * c". At the last
// character compare sees only one character, so a trailing single star is kept and nothing past
// the end is read.
std::string strip_bold(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "**") == 0) {
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

std::string reference_json() {
  nlohmann::json functions = nlohmann::json::array();
  for (const BuiltinEntry& row : builtin_catalogue()) {
    functions.push_back({{"available", row.built},
                         {"group", std::string(row.section)},
                         {"name", std::string(row.name)},
                         {"signature", std::string(row.signature)},
                         {"summary", std::string(row.reference)}});
  }
  nlohmann::json operators = nlohmann::json::array();
  for (const OperatorDoc& row : operator_catalogue()) {
    operators.push_back({{"group", std::string(row.group)},
                         {"spelling", std::string(row.spelling)},
                         {"summary", std::string(row.summary)}});
  }
  const nlohmann::json object = {{"function", std::move(functions)},
                                 {"operator", std::move(operators)}};
  return json_text(object) + "\n";
}

// A heading is written when the group differs from the row before, so rows of one group must be
// adjacent in the catalogues or the heading repeats. The group carries over from the operators to
// the functions; being empty at first, it gives the first row its heading.
std::string check_reference_text() {
  std::string out;
  std::optional<std::string_view> group;
  auto heading = [&](std::string_view next) {
    if (group == next) return;
    out += "\n" + std::string(next) + "\n";
    group = next;
  };
  for (const OperatorDoc& row : operator_catalogue()) {
    heading(row.group);
    out += "  " + std::string(row.spelling) + "\t" + strip_bold(row.summary) + "\n";
  }
  for (const BuiltinEntry& row : builtin_catalogue()) {
    heading(row.section);
    out += "  " + std::string(row.signature) + "\t" + strip_bold(row.reference);
    if (!row.built) out += "  (not built)";
    out += "\n";
  }
  return out;
}

}  // namespace

Result<int> expression_command(std::vector<std::string> words) {
  const bool json = take_json_flag(words);
  VELMOR_CHECK(reject_extra_args(std::move(words)));
  print_stdout(json ? reference_json() : check_reference_text());
  return 0;
}

}  // namespace velmor::cli
