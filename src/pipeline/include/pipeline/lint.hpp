// The pipeline lint: one list of findings for the commands that check an inspection, from the
// flow checks, the document as a whole, the load's problems and hints worth a look.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "pipeline/checks.hpp"
#include "pipeline/pipeline.hpp"

namespace velmor {

// Whose rules decide that a path is absolute.
enum class PathPlatform { Linux, Windows };

// The platform this program was built for.
PathPlatform host_path_platform();

// Linux: a leading slash. Windows: a drive letter, a colon and a separator, or two leading
// separators (UNC, verbatim and device paths); either slash counts as a separator there.
bool is_absolute_path(std::string_view path, PathPlatform platform);

// The findings, in order: the flow checks', no_nodes, the load's problems, verdict_without_trust,
// absolute paths, variant keys that do not vary. Fails only with the flow checks' error.
Result<std::vector<LintFinding>> pipeline_lint(const Pipeline& pipeline,
                                               PathPlatform platform = host_path_platform());

// One finding as a JSON object with the keys severity, node, line, check, message, explain in
// that order; node and explain are left out when there is none.
void lint_finding_json(std::string& out, const LintFinding& finding);

// The findings as a JSON array of those objects.
std::string lint_findings_json(const std::vector<LintFinding>& findings);

}  // namespace velmor
