// `velmor draft <pipeline.toml> [--save | --discard | --status] [--json]`: makes or finds the
// draft of a pipeline file, reports what the working copy changes, saves it over the inspection
// or throws it away. The editor and the MCP editing tool point every edit verb at the draft it
// prints, so the saved inspection stays as it was until `--save`.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"
#include "cli/working_copy.hpp"

namespace velmor::cli {

// Makes sure saving the changes leaves no file the program cannot read afterwards: each draft
// is read by the reader of its saved name's kind. One problem line per bad draft; the refusal
// names them all.
Status check_drafts_before_save(const std::vector<DraftChange>& changes);

Result<int> draft_command(std::vector<std::string> words);

}  // namespace velmor::cli
