// The files coding assistants read in an inspection folder: AGENTS.md, CLAUDE.md and three task
// skills. Each ends in a marker line holding the digest of the text above it; a copy whose
// digest no longer matches has been edited and is never replaced.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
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

// A task skill written beside the guide: the name of its folder under `.claude/skills` (also the
// `name` of its front matter) and its Markdown, built into the program.
struct BriefingSkill {
  std::string_view name;
  std::string_view text;
};

// The three skills, in the order they are written.
std::span<const BriefingSkill> briefing_skills();

// Writes AGENTS.md (the authoring guide and the inspection's own nodes), the three skills and,
// for Claude Code, CLAUDE.md into `folder`, each unless edited. The first error ends the call;
// the files written before it stay.
Result<BriefingResult> write_briefing_files(const std::filesystem::path& folder,
                                            AssistBackend backend);

// Writes `content` to `path` when no file is there (never over one made meanwhile), or replaces
// an unedited copy whole (atomically); a file that is edited, foreign, unreadable or not UTF-8
// is left as it is.
Result<BriefingOutcome> write_unless_edited(const std::filesystem::path& path,
                                            std::string_view content);

// `content` (ending in a newline) followed by the marker line that holds its digest and `note`.
std::string with_briefing_marker(std::string_view content, std::string_view note);

}  // namespace velmor::cli
