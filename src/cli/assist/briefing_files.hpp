// The files coding assistants read in an inspection folder: AGENTS.md, CLAUDE.md and three task
// skills. Each ends in a marker line holding the digest of the text above it; a copy whose
// digest no longer matches has been edited and is never replaced.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "cli/assist/assist_types.hpp"

namespace velmor::cli {

enum class BriefingOutcome {
  created,    // there was no readable file; it was written
  updated,    // an unedited copy was replaced
  unchanged,  // it held exactly the new text
  kept,       // edited, foreign or not UTF-8: left as it is
};

std::string_view briefing_outcome_word(BriefingOutcome outcome);

struct BriefingResult {
  BriefingOutcome agents = BriefingOutcome::unchanged;  // AGENTS.md
  std::optional<BriefingOutcome> claude;                // CLAUDE.md, for Claude Code only

  // Whether this run created or rewrote a briefing file.
  bool wrote() const;
};

Result<BriefingResult> write_briefing_files(const std::filesystem::path& folder,
                                            AssistBackend backend);

Result<BriefingOutcome> write_unless_edited(const std::filesystem::path& path,
                                            std::string_view content);

std::string with_briefing_marker(std::string_view content, std::string_view note);

}  // namespace velmor::cli
