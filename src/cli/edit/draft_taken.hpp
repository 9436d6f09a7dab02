// What a saved file held when its draft was taken, kept so that a save of the draft can tell
// whether another program changed the file since, and refuse rather than write over that change.
// The pipeline file and every file of the working copy keep their records the same way.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.hpp"

namespace velmor::cli {

// The record of the draft `draft`, a path relative to the inspection folder `folder`: in the
// folder's run-state folder `.velmor`, at the draft's place, named after it
// (`.velmor/pipeline.draft.toml.taken` for `.pipeline.draft.toml`,
// `.velmor/hmi/main.view.draft.toml.taken` for `hmi/.main.view.draft.toml`).
std::filesystem::path draft_taken_path(const std::filesystem::path& folder,
                                       const std::filesystem::path& draft);

// Records in `record` that a draft now starts from `saved`, the saved file's bytes, or from no
// saved file at all.
Status record_draft_taken(const std::filesystem::path& record,
                          std::optional<std::string_view> saved);

// Refuses to save `drafted` (none: the draft deletes the file) over `saved` when the file no
// longer holds what `record` says it held when the draft was taken, nor the drafted bytes: saving
// would lose another program's change; a file deleted since is such a change too. The refusal
// names the file and the two ways to keep one version, as commands on `pipeline`. A draft taken
// before such records were kept, or a saved file that stands there and cannot be read, is not
// refused.
Status check_saved_unchanged(const std::filesystem::path& saved,
                             const std::filesystem::path& record,
                             std::optional<std::string_view> drafted,
                             const std::filesystem::path& pipeline);

}  // namespace velmor::cli
