// The authoring pass over a whole loaded inspection: nodes the flow never reaches, nodes switched
// off and what each node type's declared checks say; and the test that a controller is told
// whether a run can be believed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "manifest/registry.hpp"
#include "pipeline/checks.hpp"
#include "pipeline/pipeline.hpp"

namespace velmor {

struct FlowFindings {
  std::vector<LintFinding> findings;
  std::vector<UndecidedCheck> undecided;
};

// Every off_the_flow finding, then every disabled one, then the declared checks node by node.
// Fails only with the error of a check's `when` that does not parse or evaluate; on a node that
// could not be configured such a check is undecided instead.
Result<FlowFindings> checks_flow(const Pipeline& pipeline, const ManifestRegistry& manifests,
                                 const RunRecord* last_run,
                                 const std::optional<std::filesystem::path>& folder);

// The message about the first node that writes a verdict to a controller with nothing telling the
// controller whether the run can be believed; none when every such node is told.
std::optional<std::string> lint_controller_trust(const Pipeline& pipeline);

}  // namespace velmor
