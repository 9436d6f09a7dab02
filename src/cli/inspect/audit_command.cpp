#include "cli/inspect/audit_command.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "manifest/registry.hpp"
#include "os/file_system.hpp"
#include "pipeline/audit.hpp"

namespace velmor::cli {

namespace {

// What only a person trying the node can answer, in the order they are asked. Long questions
// are written in pieces, which the missing-comma check takes for mistakes.
// NOLINTBEGIN(bugprone-suspicious-missing-comma)
constexpr std::string_view kManualQuestions[] = {
    "Add it from the palette. Does it go on the chart, and does the panel open?",
    "What does this tool need before it can run? For each of those, is there a gesture that "
    "produces it: a picker, a list, a box on the picture? Or only somewhere to type?",
    "Run it. Does the picture show what the tool worked from, or only what it concluded?",
    "Run it on a frame with several things in it. Can you audit it from the picture alone: is each "
    "thing it found marked, and is the number it judged that thing by written beside it?",
    "What has to be drawn over the frame to set this up, and is it drawn before the first run as "
    "well as after?",
    "Read every row label aloud. Is each one a thing somebody would say?",
    "Which rows would you delete? One nobody sets, two that say one thing, a default nobody should "
    "change.",
    "Point at each field. Does the hover say something worth reading, and something the row above "
    "did not already say?",
    "Set each parameter to something wrong. Does it say so when you type it, or on the next run?",
    "Change every setting, draw every region, then change your mind. Can you get back to where you "
    "started from the panel alone, without deleting the node?",
};
// NOLINTEND(bugprone-suspicious-missing-comma)

}  // namespace

std::string audit_type_text(const AuditReport& report) {
  std::string out;
  for (const std::string& line : audit_detail_lines(report)) out += line + "\n";
  out += "\nby hand\tnothing above scores these, and they are where the last four bugs were\n";
  for (std::string_view question : kManualQuestions) {
    out += "\t";
    out += question;
    out += "\n";
  }
  return out;
}

namespace {

bool names_a_folder(const std::string& word) {
  std::error_code error;
  return os::is_directory(utf8_path(word), error);
}

Error unknown_type_error(const std::string& word, const NodeRegistry& registry) {
  if (word.ends_with(".toml") || names_a_folder(word)) {
    return usage_error("`" + word + "` is a pipeline, not a node type: write `velmor audit " +
                       "--pipeline " + word +
                       "` to audit every type it can use, its own nodes included");
  }
  std::vector<std::string> ids;
  for (const auto& [id, manifest] : registry.manifests) ids.push_back(id);
  return usage_error("no node type `" + word +
                     "`. `velmor types` lists them: " + join_texts(ids, ", "));
}

}  // namespace

Result<int> audit_command(std::vector<std::string> words) {
  const bool json = take_json_flag(words);
  VELMOR_TRY_ASSIGN(const NodeRegistry registry, registry_from_pipeline_flag(words));
  if (words.empty()) {
    const std::vector<AuditReport> reports = audit_all_types(registry);
    if (json) {
      nlohmann::json array = nlohmann::json::array();
      for (const AuditReport& report : reports) array.push_back(report.serialize());
      print_stdout(json_text(array) + "\n");
      return 0;
    }
    std::string out;
    for (const AuditReport& report : reports) out += audit_summary_line(report) + "\n";
    print_stdout(out);
    return 0;
  }
  VELMOR_CHECK(reject_extra_args_after_skip(words, 1));
  const std::string& word = words.front();
  if (word.starts_with("-")) {
    return usage_error("audit does not take `" + word +
                       "`: it takes a node type, --pipeline <path> and --json");
  }
  const Manifest* manifest = manifest_registry_get(registry.manifests, word);
  if (manifest == nullptr) return unknown_type_error(word, registry);
  const AuditReport report = audit_run(*manifest);
  print_stdout(json ? json_text(report.serialize()) + "\n" : audit_type_text(report));
  return 0;
}

}  // namespace velmor::cli
