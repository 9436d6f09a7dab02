// The working copy of an inspection: while it is edited, its saved files stay as they are and
// every change lands beside them, as a hidden draft file (`.{stem}.draft.{ext}`) for a changed
// file and an empty deletion marker (`.{name}.draft.deleted`) for a deleted one. Saving copies
// the drafts over the saved files and carries out the deletions; discarding removes them.
//
// The reading, writing and deleting operations take a flag that says whether to go through the
// working copy; with it off they act on the saved file itself, so one code path serves both the
// editor and plain command-line use. Nothing is cached: every call looks at the disk afresh.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// The draft beside a file: `.{part before the last dot}.draft.{part after it}`, or
// `.{name}.draft` for a name without a dot or whose only dot leads.
std::filesystem::path draft_path_of(const std::filesystem::path& path);
// The deletion marker beside a file: `.{whole name}.draft.deleted`.
std::filesystem::path deletion_marker_of(const std::filesystem::path& path);

// What a draft or marker name stands for: the saved file's name, and whether it marks it deleted.
struct SavedName {
  std::string name;
  bool deleted = false;
};
// None for a name that is neither a draft nor a marker name.
std::optional<SavedName> saved_name_of_draft(std::string_view name);

// The file that holds the current content: the path itself with the flag off; with it on the
// draft when one stands there, none when the file is deleted in the working copy, otherwise the
// path itself.
std::optional<std::filesystem::path> working_copy_path(const std::filesystem::path& path,
                                                       bool through);

// The root text of the failure a deleted file gives when read through the working copy.
inline constexpr std::string_view kDeletedInWorkingCopy = "deleted in the working copy";

// The current content, whole, as UTF-8 text. A deleted file fails with kDeletedInWorkingCopy, a
// read failure is returned as the read gave it, text that is not UTF-8 is a failure of its own.
Result<std::string> read_working_copy(const std::filesystem::path& path, bool through);
// Whether a failure says the file is not there: missing on disk, or deleted in the working copy.
bool is_not_found(const Error& failure);

// Writes the content. With the flag on, the deletion marker goes, and content equal to the saved
// file's removes the draft instead of writing one; the first draft or marker of a file records
// what the saved file held then. Files are replaced atomically.
Status write_working_copy(const std::filesystem::path& path, bool through, std::string_view bytes);

// Deletes the file (flag off) or marks it deleted (flag on; a file that only ever was a draft is
// simply removed). Answers whether the file was there before, as the working copy saw it; a
// file that is there and cannot be removed is a failure, never an answer of false.
Result<bool> delete_in_working_copy(const std::filesystem::path& path, bool through);

// Removes the file's draft, its deletion marker and the record of what the saved file held when
// they were made; failures, absence included, are ignored.
void discard_draft_of(const std::filesystem::path& path);

// Whether `path` lies under `folder` (or is it), comparing component by component.
bool lies_under(const std::filesystem::path& path, const std::filesystem::path& folder);

// The kinds of folder the working copy covers, each admitting its own file names.
enum class CoveredKind { hmi, src, node, gym };

struct CoveredFolder {
  std::filesystem::path folder;
  CoveredKind kind;
};

// `hmi`; then for each node folder under `nodes` its `src` and the node folder itself; then each
// project folder under `gym`.
std::vector<CoveredFolder> covered_folders(const std::filesystem::path& inspection);
// Whether a saved file of this name, in a folder of this kind, is part of the working copy.
bool is_covered_name(CoveredKind kind, std::string_view name);

enum class ChangeKind { added, changed, deleted };
// "new", "changed" or "deleted".
std::string_view change_kind_label(ChangeKind kind);

// One changed file of the working copy.
struct DraftChange {
  std::filesystem::path path;  // the saved file
  std::string name;            // relative to the inspection folder, with "/" between parts
  ChangeKind kind = ChangeKind::changed;
};

// The change of one file, if it has one.
std::optional<DraftChange> change_of(const std::filesystem::path& path,
                                     const std::filesystem::path& inspection);
// Every change in the covered folders, folder by folder, names in byte order within each.
std::vector<DraftChange> working_copy_changes(const std::filesystem::path& inspection);
// The changes of the covered folders, then the change of the pipeline's layout file, if any.
std::vector<DraftChange> inspection_changes(const std::filesystem::path& pipeline,
                                            const std::filesystem::path& inspection);
// The changes whose files lie under `folder`, links resolved.
std::vector<DraftChange> draft_changes_under(const std::filesystem::path& inspection,
                                             const std::filesystem::path& folder);

// Refuses the save of the changes when another program changed one of their saved files after its
// draft or deletion marker was made, naming the first such file; `pipeline` is the inspection's
// pipeline file, whose commands keep either version. Nothing is written.
Status check_working_copy_unchanged(const std::vector<DraftChange>& changes,
                                    const std::filesystem::path& pipeline);
// Carries out the changes in order. The first failure ends the save: files saved before it stay
// saved and no draft or marker is removed, so the same save can run again. Once all succeeded,
// their drafts and markers are removed.
Status save_working_copy(const std::vector<DraftChange>& changes);
// Removes every draft and marker of the covered folders.
Status discard_working_copy(const std::filesystem::path& inspection);

}  // namespace velmor::cli
