// Refusals of a change to a node's libraries, and the two cargo failures that matter to an add
// told in the user's words.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "node_builder/build_outcome.hpp"

namespace velmor::node_builder {

// Prints the refusal, "{headline}:\n{lines}\n" on `errors`, or with `json` the line
// {"ok":false,"refused":[…]} on `output`; gives 3, the exit code the command ends with.
int report_refusal(bool json, std::string_view headline, const std::vector<std::string>& lines,
                   std::ostream& output, std::ostream& errors);
// The same on this program's standard output and standard error.
int report_refusal(bool json, std::string_view headline, const std::vector<std::string>& lines);

// Why the library could not be resolved, with what cargo said (`error_text`) below.
std::string explain_resolution_failure(std::string_view library, std::string_view error_text);

// Why a trial build with the library `library` at `version` in the node `node_display` failed.
std::string explain_build_failure(std::string_view node_display, std::string_view library,
                                  std::string_view version, const BuildOutcome& outcome);

}  // namespace velmor::node_builder
