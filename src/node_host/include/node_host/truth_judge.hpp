// Judging a truth case: a node's answers against what its case expects, each difference as one
// line a person can act on; and the other way, answers turned into the expectations a new case
// records.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "node_host/truth_case.hpp"
#include "node_host/truth_run.hpp"

namespace velmor::node_host {

// Runs the case on its picture (a 1 x 1 grey picture when it names none) and gives its failure
// lines; none is a pass. A picture that cannot be read, settings the node refuses ("refused its
// settings: …"), or anything else that ends the run, is an error; a node that faults is the one
// line "faulted: …".
Result<std::vector<std::string>> check_truth_case(const std::filesystem::path& node_folder,
                                                  const TruthCase& truth_case);

// What a new case records of a run: one expectation per answer, in the answers' order.
std::vector<PortExpectation> expectations_from_answers(const TruthRun& run);

}  // namespace velmor::node_host
