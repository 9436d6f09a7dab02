#include "cli/assist/briefing_files.hpp"

#include <array>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "cli/mcp/authoring_guide.hpp"
#include "manifest/manifest_load.hpp"
#include "node_host/plugin_nodes.hpp"
#include "os/file_system.hpp"
#include "records/run_record_files.hpp"

namespace velmor::cli {

// The skill texts, built into the program from the Markdown files in skills/.
std::string_view skill_build_a_node_markdown();
std::string_view skill_deploy_markdown();
std::string_view skill_troubleshoot_markdown();

namespace {
namespace fs = std::filesystem;

constexpr std::string_view kMarkerPrefix = "<!-- velmor-briefing ";
constexpr std::string_view kWrittenBy = " | written by `velmor assist`. ";
constexpr std::string_view kMarkerEnd = " -->\n";

constexpr std::string_view kGuideNote =
    "Edit it freely: an edited copy is never replaced, and Velmor stops updating this file once "
    "you do.";
constexpr std::string_view kSkillNote = "Edit it freely: an edited copy is never replaced.";
constexpr std::string_view kClaudeNote =
    "The instructions are in AGENTS.md, which Codex, Cursor and Copilot read too; the line above "
    "imports them for Claude Code. Edit either freely: an edited copy is never replaced.";

// Claude Code reads CLAUDE.md; this line makes it import AGENTS.md.
constexpr std::string_view kClaudeContent = "@AGENTS.md\n\n";

constexpr std::string_view kOwnNodesHeading =
    "\n## This inspection's own nodes\n\n"
    "Made for this inspection, in `nodes/`, and used like any tool above. `velmor describe "
    "<publisher>/<name> --pipeline <pipeline>` has the detail.\n\n";

// sha256_digest never fails (its computation neither starts nor finishes with an error).
std::string digest_of(std::string_view bytes) {
  return sha256_digest(bytes).value();
}

// Whether `text` ends in a marker line whose digest is that of everything above it: a copy that
// nobody has changed since this program wrote it.
bool unedited_copy(std::string_view text) {
  if (text.empty() || text.back() != '\n') return false;
  const std::size_t marker = text.rfind(kMarkerPrefix);
  if (marker == std::string_view::npos) return false;
  const std::size_t rest_start = marker + kMarkerPrefix.size();
  const std::string_view rest = text.substr(rest_start, text.size() - 1 - rest_start);
  if (rest.find('\n') != std::string_view::npos) return false;
  if (rest.size() < 3 || !rest.ends_with("-->")) return false;
  return first_word(rest) == digest_of(text.substr(0, marker));
}

// What to do with a file that is already under the name: nothing unless it is an unedited copy.
// A file that cannot be read is the user's as much as an edited one, and is kept.
Result<BriefingOutcome> refresh_existing(const fs::path& path, std::string_view content) {
  const Result<std::string> existing = read_file(path);
  if (!existing.ok() || !utf8_valid(*existing)) return BriefingOutcome::kept;
  if (*existing == content) return BriefingOutcome::unchanged;
  if (!unedited_copy(*existing)) return BriefingOutcome::kept;
  VELMOR_CHECK(write_file_atomic(path, content));
  return BriefingOutcome::updated;
}

// One line per folder of the inspection's `nodes/`: its catalogue line, or, when its node.toml
// is missing, unreadable or not a manifest, a line that sends the reader to `velmor node check`.
std::string own_node_line(const fs::path& node_folder) {
  if (Result<std::string> text = read_text_file(node_folder / "node.toml"); text.ok()) {
    if (Result<Manifest> manifest = manifest_load(*text); manifest.ok()) {
      return catalogue_line(*manifest);
    }
  }
  const std::string display = node_host::node_dir_display(node_folder);
  return fmt::format("- `{}` — its node.toml does not read; `velmor node check {}` says why\n",
                     display, display);
}

// The guide, followed by the inspection's own nodes when its `nodes/` has any.
std::string agents_text(const fs::path& folder) {
  std::string text = authoring_guide();
  const std::vector<fs::path> node_folders = node_host::list_node_subfolders(folder);
  if (node_folders.empty()) return text;
  text += kOwnNodesHeading;
  for (const fs::path& node_folder : node_folders) text += own_node_line(node_folder);
  return text;
}

}  // namespace

std::string_view briefing_outcome_word(BriefingOutcome outcome) {
  switch (outcome) {
    case BriefingOutcome::created:
      return "created";
    case BriefingOutcome::updated:
      return "updated";
    case BriefingOutcome::unchanged:
      return "unchanged";
    case BriefingOutcome::kept:
      return "kept";
  }
  return "kept";
}

bool BriefingResult::wrote() const {
  const auto wrote_one = [](BriefingOutcome outcome) {
    return outcome == BriefingOutcome::created || outcome == BriefingOutcome::updated;
  };
  return wrote_one(agents) || (claude && wrote_one(*claude));
}

std::span<const BriefingSkill> briefing_skills() {
  static const std::array<BriefingSkill, 3> skills = {{
      {"velmor-build-a-node", skill_build_a_node_markdown()},
      {"velmor-deploy", skill_deploy_markdown()},
      {"velmor-troubleshoot", skill_troubleshoot_markdown()},
  }};
  return skills;
}

std::string with_briefing_marker(std::string_view content, std::string_view note) {
  std::string text(content);
  text += kMarkerPrefix;
  text += digest_of(content);
  text += kWrittenBy;
  text += note;
  text += kMarkerEnd;
  return text;
}

Result<BriefingOutcome> write_unless_edited(const fs::path& path, std::string_view content) {
  std::error_code code;
  if (os::symlink_status(path, code).type() == fs::file_type::not_found) {
    // Only a name nobody holds is written to: a file made there meanwhile (by the user, or by a
    // turn running beside this one) is judged as any existing file is, never overwritten.
    VELMOR_TRY_ASSIGN(const bool created, create_file_exclusive(path, content));
    if (created) return BriefingOutcome::created;
  }
  return refresh_existing(path, content);
}

Result<BriefingResult> write_briefing_files(const fs::path& folder, AssistBackend backend) {
  BriefingResult result;
  VELMOR_TRY_ASSIGN(result.agents,
                    write_unless_edited(folder / "AGENTS.md",
                                        with_briefing_marker(agents_text(folder), kGuideNote)));
  for (const BriefingSkill& skill : briefing_skills()) {
    const fs::path skill_folder =
        folder / ".claude" / "skills" / utf8_path(std::string(skill.name));
    VELMOR_CHECK(create_folders(skill_folder));
    VELMOR_CHECK(write_unless_edited(skill_folder / "SKILL.md",
                                     with_briefing_marker(skill.text, kSkillNote)));
  }
  if (backend == AssistBackend::claude) {
    VELMOR_TRY_ASSIGN(result.claude,
                      write_unless_edited(folder / "CLAUDE.md",
                                          with_briefing_marker(kClaudeContent, kClaudeNote)));
  }
  return result;
}

}  // namespace velmor::cli
