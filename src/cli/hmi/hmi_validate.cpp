/*
 * Checks the screens of an inspection and turns the findings into output and an exit code. The
 * pipeline is loaded once and every view is checked against it; when a view is named, the findings
 * are then narrowed to its file. What is left decides both the printed text and the code: 3 when
 * it holds an error, otherwise 0, even with lesser findings.
 */
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "cli/hmi/hmi_files.hpp"
#include "cli/hmi/hmi_findings.hpp"
#include "cli/hmi/hmi_verbs.hpp"
#include "cli/shell/text_helpers.hpp"

namespace velmor::cli {

namespace {

bool holds_error(const std::vector<FileFinding>& findings) {
  return std::any_of(findings.begin(), findings.end(), [](const FileFinding& finding) {
    return finding.finding.severity == Severity::error;
  });
}

// The JSON goes to stdout, with an empty `problems` list when nothing was found; the plain lines
// go to stderr.
void print_findings(const std::vector<FileFinding>& findings, bool json) {
  if (json) {
    nlohmann::json problems = nlohmann::json::array();
    for (const FileFinding& finding : findings) {
      nlohmann::json object = finding_json(finding.finding);
      object["file"] = finding.file;
      problems.push_back(std::move(object));
    }
    nlohmann::json document = nlohmann::json::object();
    document["problems"] = std::move(problems);
    print_to(stdout, json_text(document) + '\n');
    return;
  }
  std::string lines;
  for (const FileFinding& finding : findings) lines += format_finding(finding) + '\n';
  print_to(stderr, lines);
}

}  // namespace

Result<int> hmi_validate(const std::string& pipeline, const std::optional<std::string>& view,
                         bool json) {
  VELMOR_TRY_ASSIGN(const InspectionDir inspection, hmi_inspection_dir(pipeline));
  VELMOR_TRY_ASSIGN(const Pipeline loaded, open_hmi_pipeline(inspection.pipeline));
  // Only success matters here and the view itself is dropped. Without this step an unknown name
  // would match no finding below and end with 0.
  if (view) VELMOR_CHECK(read_view_checked(inspection, *view));
  std::vector<FileFinding> findings = read_views_for_run(inspection.pipeline, loaded);
  if (view) {
    const std::string file = view_display_text(*view);
    std::erase_if(findings, [&](const FileFinding& finding) { return finding.file != file; });
  }
  print_findings(findings, json);
  return holds_error(findings) ? 3 : 0;
}

}  // namespace velmor::cli
