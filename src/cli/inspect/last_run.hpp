// The last run of an inspection as the commands that read it without running find it, and their
// refusals when there is none or it lacks a node.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "records/run_record.hpp"

namespace velmor::cli {

// The refusal of every command that reads the last run when there is none to read.
Error nothing_has_run_error(const std::filesystem::path& pipeline);

// The last run of the pipeline, or nothing_has_run_error.
Result<RunRecord> require_last_run(const std::filesystem::path& pipeline);

// The refusal for a node id the last run did not record, listing the ids it did.
Error node_not_in_last_run(const RunRecord& record, const std::string& id);

}  // namespace velmor::cli
