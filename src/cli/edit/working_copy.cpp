#include "cli/edit/working_copy.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/files.hpp"
#include "base/folder_walk.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "cli/edit/draft_taken.hpp"
#include "cli/edit/layout_path.hpp"
#include "cli/shell/path_checks.hpp"
#include "os/file.hpp"
#include "os/file_system.hpp"
#include "os/folder_iterator.hpp"
#include "records/run_record_files.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDraftSuffix = ".draft";
constexpr std::string_view kMarkerSuffix = ".draft.deleted";

std::string name_text(const fs::path& path) {
  return utf8_lossy(path_utf8(path.filename()));
}

bool is_regular(const fs::path& path) {
  std::error_code error;
  return os::is_regular_file(path, error);
}

void remove_quietly(const fs::path& path) {
  std::error_code error;
  os::remove(path, error);
}

// Calls `visit` with the name of each entry of a folder; a folder that cannot be listed has none,
// and one that fails part-way has those listed so far.
template <typename Visit>
void for_each_entry(const fs::path& folder, Visit&& visit) {
  std::error_code error;
  for (os::FolderIterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    visit(std::string_view(path_utf8(entry->path().filename())));
  }
}

// The saved names that the draft and marker names among a folder's entries stand for. Only a
// name beginning with "." can be one, so the others are passed over without a look.
std::vector<SavedName> drafted_names(const fs::path& folder) {
  std::vector<SavedName> names;
  for_each_entry(folder, [&](std::string_view name) {
    if (name.front() != '.') return;
    std::optional<SavedName> saved = saved_name_of_draft(utf8_lossy(name));
    if (saved) names.push_back(std::move(*saved));
  });
  return names;
}

// The path relative to the folder when it lies under it (component by component), else whole.
std::string relative_name(const fs::path& path, const fs::path& folder) {
  auto part = path.begin();
  for (auto base = folder.begin(); base != folder.end(); ++base, ++part) {
    // A trailing separator of the folder is an empty last component.
    if (base->empty() && std::next(base) == folder.end()) break;
    if (part == path.end() || *part != *base) {
      part = path.end();
      break;
    }
  }
  std::string name;
  if (part == path.end()) {
    name = utf8_lossy(path_utf8(path));
  } else {
    fs::path rest;
    for (; part != path.end(); ++part) rest /= *part;
    name = utf8_lossy(path_utf8(rest));
  }
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// Whether this process may open the file for reading.
bool can_be_read(const fs::path& path) {
  const os::Opened opened = os::open_file(path, os::OpenFlags::read);
  if (opened.fd < 0) return false;
  os::close(opened.fd);
  return true;
}

// What a draft changes: new when the saved file cannot be read, nothing when both hold the same
// bytes, else changed. A saved file that is no regular file (a folder, a pipe) cannot be read as
// one. Sizes are compared first, so that a file of another size is not read.
std::optional<ChangeKind> draft_change_kind(const fs::path& draft, const os::FileStatus& draft_info,
                                            const fs::path& saved) {
  os::FileStatus saved_info;
  if (os::status_of(saved, saved_info, true) != 0 || saved_info.kind != os::FileKind::regular)
    return ChangeKind::added;
  if (saved_info.size != draft_info.size)
    return can_be_read(saved) ? ChangeKind::changed : ChangeKind::added;
  Result<std::string> saved_bytes = read_file(saved);
  if (!saved_bytes.ok()) return ChangeKind::added;
  Result<std::string> drafted = read_file(draft);
  if (!drafted.ok() || *drafted != *saved_bytes) return ChangeKind::changed;
  return std::nullopt;
}

// The record of what the saved file held when its draft or deletion marker was made, in the
// inspection's run-state folder; none for a file a save does not write. The inspection is found
// from where the covered folders lie in it (`hmi`, `nodes/N/src`, `nodes/N`, `gym/P`, each
// admitting its own names); the layout file lies in the inspection folder, or in `nodes/.bench`
// beside a bench pipeline.
std::optional<fs::path> taken_record_of(const fs::path& path) {
  const fs::path folder = path.parent_path();
  const std::string name = name_text(path);
  const auto named = [](const fs::path& at, std::string_view wanted) {
    return name_text(at) == wanted;
  };
  const fs::path up = folder.parent_path();
  int depth = 0;  // how many folders lie between the inspection folder and the file
  if (named(folder, "hmi") && is_covered_name(CoveredKind::hmi, name)) {
    depth = 1;
  } else if (named(folder, "src") && named(up.parent_path(), "nodes") &&
             is_covered_name(CoveredKind::src, name)) {
    depth = 3;
  } else if ((named(up, "nodes") && is_covered_name(CoveredKind::node, name)) ||
             (named(up, "gym") && is_covered_name(CoveredKind::gym, name))) {
    depth = 2;
  } else if (name == "layout.toml" || name.ends_with(".layout.toml")) {
    if (named(folder, ".bench") && named(up, "nodes")) depth = 2;
  } else {
    return std::nullopt;
  }
  fs::path inspection = folder;
  fs::path draft = draft_path_of(path).filename();
  for (int step = 0; step < depth; ++step) {
    draft = inspection.filename() / draft;
    inspection = inspection.parent_path();
  }
  return draft_taken_path(inspection, draft);
}

// Records what the saved file holds now, as the draft or marker about to be made starts from it.
Status record_taken(const fs::path& path) {
  const std::optional<fs::path> record = taken_record_of(path);
  if (!record) return ok();
  const Result<std::string> saved = read_file(path);
  return record_draft_taken(*record,
                            saved.ok() ? std::optional<std::string_view>(*saved) : std::nullopt);
}

// Removes the record, if the file has one.
void remove_record_of(const fs::path& path) {
  if (const std::optional<fs::path> record = taken_record_of(path)) remove_quietly(*record);
}

// Whether the file has a draft or a deletion marker, that is whether its record was taken.
bool has_draft_or_marker(const fs::path& path) {
  return is_regular(draft_path_of(path)) || anything_at(deletion_marker_of(path));
}

}  // namespace

fs::path draft_path_of(const fs::path& path) {
  const std::string name = path.has_filename() ? name_text(path) : std::string();
  const std::size_t dot = name.rfind('.');
  std::string draft;
  if (dot != std::string::npos && dot != 0) {
    draft = "." + name.substr(0, dot) + ".draft." + name.substr(dot + 1);
  } else {
    draft = "." + name + ".draft";
  }
  return path.parent_path() / utf8_path(draft);
}

fs::path deletion_marker_of(const fs::path& path) {
  const std::string name = path.has_filename() ? name_text(path) : std::string();
  return path.parent_path() / (utf8_path("." + name + std::string(kMarkerSuffix)));
}

std::optional<SavedName> saved_name_of_draft(std::string_view name) {
  if (name.empty() || name.front() != '.') return std::nullopt;
  const std::string_view rest = name.substr(1);
  if (rest.ends_with(kMarkerSuffix)) {
    const std::string_view saved = rest.substr(0, rest.size() - kMarkerSuffix.size());
    if (saved.empty()) return std::nullopt;
    return SavedName{std::string(saved), true};
  }
  if (rest.ends_with(kDraftSuffix)) {
    const std::string_view saved = rest.substr(0, rest.size() - kDraftSuffix.size());
    if (saved.empty()) return std::nullopt;
    return SavedName{std::string(saved), false};
  }
  const std::size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view head = rest.substr(0, dot);
  const std::string_view extension = rest.substr(dot + 1);
  if (extension.empty() || head.size() <= kDraftSuffix.size() || !head.ends_with(kDraftSuffix))
    return std::nullopt;
  std::string saved(head.substr(0, head.size() - kDraftSuffix.size()));
  saved += '.';
  saved += extension;
  return SavedName{std::move(saved), false};
}

std::optional<fs::path> working_copy_path(const fs::path& path, bool through) {
  if (!through) return path;
  fs::path draft = draft_path_of(path);
  if (is_regular(draft)) return draft;
  if (anything_at(deletion_marker_of(path))) return std::nullopt;
  return path;
}

Result<std::string> read_working_copy(const fs::path& path, bool through) {
  const std::optional<fs::path> current = working_copy_path(path, through);
  if (!current) return Error(std::string(kDeletedInWorkingCopy), ErrorKind::Io);
  VELMOR_TRY_ASSIGN(std::string text, read_file(*current));
  if (!utf8_valid(text)) return Error("stream did not contain valid UTF-8", ErrorKind::Io);
  return text;
}

bool is_not_found(const Error& failure) {
  return failure.kind() == ErrorKind::Io &&
         (failure.root() == kDeletedInWorkingCopy || failure.root() == std::strerror(ENOENT));
}

Status write_working_copy(const fs::path& path, bool through, std::string_view bytes) {
  if (path.has_parent_path()) {
    Status made = create_folders(path.parent_path());
    if (!made.ok())
      return std::move(made).error().context("making " + path_utf8(path.parent_path()));
  }
  // Atomic: a reader in another process sees the old content or the new, and a crash half-way
  // leaves a temporary file whose name never reads as a draft or a marker.
  if (!through) return write_file_atomic(path, bytes);
  const fs::path draft = draft_path_of(path);
  Result<std::string> saved = read_file(path);
  if (saved.ok() && *saved == bytes) {
    discard_draft_of(path);
    return ok();
  }
  // The first change of the file takes its draft: what the saved file holds now is recorded.
  if (!has_draft_or_marker(path)) VELMOR_CHECK(record_taken(path));
  remove_quietly(deletion_marker_of(path));
  return write_file_atomic(draft, bytes);
}

Result<bool> delete_in_working_copy(const fs::path& path, bool through) {
  if (!through) {
    // Only a file that is not there answers false; a file that stays is a failure.
    const int removed = os::remove_file(path);
    if (removed == 0) return true;
    if (removed == ENOENT || removed == ENOTDIR) return false;
    return os_error(removed).context("removing " + path_utf8(path));
  }
  const std::optional<fs::path> current = working_copy_path(path, true);
  const bool existed = current && is_regular(*current);
  if (!is_regular(path)) {
    // A file that only ever was a draft leaves nothing to save.
    remove_quietly(draft_path_of(path));
    return existed;
  }
  if (!has_draft_or_marker(path)) VELMOR_CHECK(record_taken(path));
  remove_quietly(draft_path_of(path));
  const fs::path marker = deletion_marker_of(path);
  const os::Opened opened = os::open_file(
      marker, os::OpenFlags::write | os::OpenFlags::create | os::OpenFlags::truncate, 0644);
  const int failed = opened.fd < 0 ? opened.error : os::close(opened.fd);
  if (failed != 0) {
    return os_error(failed).context("marking " + path_utf8(path) + " deleted in the working copy");
  }
  return existed;
}

void discard_draft_of(const fs::path& path) {
  remove_quietly(draft_path_of(path));
  remove_quietly(deletion_marker_of(path));
  remove_record_of(path);
}

bool lies_under(const fs::path& path, const fs::path& folder) {
  auto part = path.begin();
  for (const fs::path& base : folder) {
    // A trailing separator of the folder is an empty last component.
    if (base.empty()) continue;
    if (part == path.end() || *part != base) return false;
    ++part;
  }
  return true;
}

std::vector<CoveredFolder> covered_folders(const fs::path& inspection) {
  std::vector<CoveredFolder> folders;
  folders.push_back({inspection / "hmi", CoveredKind::hmi});
  for (const fs::path& node : visible_subfolders(inspection / "nodes")) {
    folders.push_back({node / "src", CoveredKind::src});
    folders.push_back({node, CoveredKind::node});
  }
  for (const fs::path& project : visible_subfolders(inspection / "gym")) {
    folders.push_back({project, CoveredKind::gym});
  }
  return folders;
}

bool is_covered_name(CoveredKind kind, std::string_view name) {
  switch (kind) {
    case CoveredKind::hmi:
      return name.ends_with(".view.toml") || name == "logo.svg" || name == "logo.png";
    case CoveredKind::src:
      return name.ends_with(".rs") && name != "manifest.rs";
    case CoveredKind::node:
      return name == "node.toml";
    case CoveredKind::gym:
      return name == "gym.toml";
  }
  return false;
}

std::string_view change_kind_label(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::added:
      return "new";
    case ChangeKind::changed:
      return "changed";
    case ChangeKind::deleted:
      return "deleted";
  }
  return "changed";
}

std::optional<DraftChange> change_of(const fs::path& path, const fs::path& inspection) {
  std::optional<ChangeKind> kind;
  const fs::path draft = draft_path_of(path);
  os::FileStatus draft_info;
  if (os::status_of(draft, draft_info, true) == 0 && draft_info.kind == os::FileKind::regular) {
    kind = draft_change_kind(draft, draft_info, path);
  } else if (is_regular(deletion_marker_of(path)) && is_regular(path)) {
    kind = ChangeKind::deleted;
  }
  if (!kind) return std::nullopt;
  return DraftChange{path, relative_name(path, inspection), *kind};
}

std::vector<DraftChange> working_copy_changes(const fs::path& inspection) {
  std::vector<DraftChange> changes;
  for (const CoveredFolder& covered : covered_folders(inspection)) {
    std::vector<std::string> saved;
    for (SavedName& found : drafted_names(covered.folder)) saved.push_back(std::move(found.name));
    std::sort(saved.begin(), saved.end());
    saved.erase(std::unique(saved.begin(), saved.end()), saved.end());
    for (const std::string& name : saved) {
      if (!is_covered_name(covered.kind, name)) continue;
      std::optional<DraftChange> change = change_of(covered.folder / utf8_path(name), inspection);
      if (change) changes.push_back(std::move(*change));
    }
  }
  return changes;
}

std::vector<DraftChange> inspection_changes(const fs::path& pipeline, const fs::path& inspection) {
  std::vector<DraftChange> changes = working_copy_changes(inspection);
  std::optional<DraftChange> layout = change_of(layout_path(pipeline), inspection);
  if (layout) changes.push_back(std::move(*layout));
  return changes;
}

std::vector<DraftChange> draft_changes_under(const fs::path& inspection, const fs::path& folder) {
  std::error_code error;
  fs::path base = os::canonical(folder, error);
  if (error) base = folder;
  std::vector<DraftChange> under;
  for (DraftChange& change : working_copy_changes(inspection)) {
    std::error_code parent_error;
    const fs::path parent = os::canonical(change.path.parent_path(), parent_error);
    if (parent_error) continue;
    if (lies_under(parent, base)) under.push_back(std::move(change));
  }
  return under;
}

Status check_working_copy_unchanged(const std::vector<DraftChange>& changes,
                                    const fs::path& pipeline) {
  for (const DraftChange& change : changes) {
    std::optional<std::string> drafted;
    if (change.kind != ChangeKind::deleted) {
      VELMOR_TRY_ASSIGN(drafted, read_file(draft_path_of(change.path)));
    }
    const std::optional<fs::path> record = taken_record_of(change.path);
    if (record) VELMOR_CHECK(check_saved_unchanged(change.path, *record, drafted, pipeline));
  }
  return ok();
}

Status save_working_copy(const std::vector<DraftChange>& changes) {
  for (const DraftChange& change : changes) {
    if (change.kind == ChangeKind::deleted) {
      if (const int removed = os::remove_file(change.path); removed != 0)
        return os_error(removed).context("deleting " + path_utf8(change.path));
      continue;
    }
    VELMOR_TRY_ASSIGN(const std::string bytes, read_file(draft_path_of(change.path)));
    VELMOR_CHECK(write_file_atomic(change.path, bytes));
  }
  for (const DraftChange& change : changes) discard_draft_of(change.path);
  return ok();
}

Status discard_working_copy(const fs::path& inspection) {
  for (const CoveredFolder& covered : covered_folders(inspection)) {
    std::vector<std::pair<std::string, std::string>> entries;  // draft or marker, saved name
    for_each_entry(covered.folder, [&](std::string_view name) {
      if (name.front() != '.') return;
      const std::optional<SavedName> saved = saved_name_of_draft(utf8_lossy(name));
      if (saved && is_covered_name(covered.kind, saved->name))
        entries.push_back({std::string(name), saved->name});
    });
    for (const auto& [name, saved] : entries) {
      const fs::path entry = covered.folder / utf8_path(name);
      std::error_code error;
      os::remove(entry, error);
      if (error) return os_error(error.value()).context("removing " + path_utf8(entry));
      remove_record_of(covered.folder / utf8_path(saved));
    }
  }
  return ok();
}

}  // namespace velmor::cli
