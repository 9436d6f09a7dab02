// `explain`: why a node answered what it did on the last run, from the run record and the
// pipeline as it stands now. Nothing runs again.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"
#include "records/run_record.hpp"

namespace velmor::cli {

// The one-line summary of a node record: its verdict, its absences, or its outputs.
std::string node_answer_line(const NodeRecord& record);

// `velmor explain <pipeline.toml> <node> [--json]`.
Result<int> explain_command(std::vector<std::string> words);

}  // namespace velmor::cli
