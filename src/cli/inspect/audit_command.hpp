// `velmor audit`: the quality gate for node type manifests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "pipeline/audit.hpp"

namespace velmor::cli {

// One type's report as text: its gaps grouped under their rules, or that a rule sees none, then
// the questions only a person trying the node can answer.
std::string audit_type_text(const AuditReport& report);

// `velmor audit [<type>] [--pipeline <path>] [--json]`.
Result<int> audit_command(std::vector<std::string> words);

}  // namespace velmor::cli
