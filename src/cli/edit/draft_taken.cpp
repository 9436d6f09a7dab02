#include "cli/edit/draft_taken.hpp"

#include <string>
#include <system_error>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "cli/shell/path_checks.hpp"
#include "os/file_system.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

// What a record holds for a draft taken where no saved file stood: never equal to a digest.
constexpr std::string_view kNoSavedFile = "absent";

}  // namespace

fs::path draft_taken_path(const fs::path& folder, const fs::path& draft) {
  std::string name = path_utf8(draft.filename());
  if (name.starts_with('.')) name.erase(0, 1);
  fs::path record = folder / ".velmor";
  if (draft.has_parent_path()) record /= draft.parent_path();
  return record / utf8_path(name + ".taken");
}

Status record_draft_taken(const fs::path& record, std::optional<std::string_view> saved) {
  std::string held(kNoSavedFile);
  if (saved) {
    VELMOR_TRY_ASSIGN(held, sha256_digest(*saved));
  }
  std::error_code failed;
  os::create_directories(record.parent_path(), failed);
  if (failed) {
    return os_error(failed.value()).context("making " + path_utf8(record.parent_path()));
  }
  return write_file_atomic(record, held + "\n");
}

Status check_saved_unchanged(const fs::path& saved, const fs::path& record,
                             std::optional<std::string_view> drafted, const fs::path& pipeline) {
  const Result<std::string> taken = read_file(record);
  if (!taken.ok()) return ok();
  const std::string_view held = trim_ascii_space(*taken);
  if (!anything_at(saved)) {
    // Gone since: a deletion by another program is a change too, unless the file stood nowhere
    // when the draft was taken, or the draft deletes it as well.
    if (!drafted || held == kNoSavedFile) return ok();
  } else {
    const Result<std::string> now = read_file(saved);
    if (!now.ok() || (drafted && *now == *drafted)) return ok();
    const Result<std::string> digest = sha256_digest(*now);
    if (!digest.ok() || *digest == held) return ok();
  }
  const std::string shown = path_utf8(pipeline);
  return Error(fmt::format(
      "{} was changed by another program after its draft was made, so saving the draft would "
      "lose that change, and nothing was written. To keep the draft's changes, Save as a copy "
      "(velmor draft {} --save-as <name> --at <folder>); to keep the file as it is now, Discard "
      "the draft (velmor draft {} --discard), which drops the draft's changes.",
      path_utf8(saved), shown, shown));
}

}  // namespace velmor::cli
