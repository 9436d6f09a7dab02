// The commands that read the last run of an inspection without running it: `results` lists every
// value every node produced, `show` prints one of them bare.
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

// `velmor results [pipeline.toml] [--json]`.
Result<int> results_command(std::vector<std::string> words);

// `velmor show <pipeline.toml> <node>.<port>`.
Result<int> show_command(std::vector<std::string> words);

}  // namespace velmor::cli
