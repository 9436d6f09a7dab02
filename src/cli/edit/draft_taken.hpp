// What a pipeline file held when its draft was taken, kept so that a save of the draft can tell
// whether another program changed the file since, and refuse rather than write over that change.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace velmor::cli {

// The record of the draft `draft`: in the run-state folder `.velmor` beside it, named after it
// (`.velmor/pipeline.draft.toml.taken` for `.pipeline.draft.toml`).
std::filesystem::path draft_taken_path(const std::filesystem::path& draft);

// Records that the draft now starts from `saved`, the pipeline file's text.
Status record_draft_taken(const std::filesystem::path& draft, std::string_view saved);

// Refuses to save `drafted` over the pipeline file when the file no longer holds what it held when
// the draft was taken, nor the drafted text itself: saving would lose another program's change.
// A draft taken before such records were kept, or a file that cannot be read, is not refused.
Status check_saved_unchanged(const std::filesystem::path& pipeline,
                             const std::filesystem::path& draft, std::string_view drafted);

}  // namespace velmor::cli
