/*
 * Lists the view files of an inspection and carries a node's new id into the references they hold.
 * For a rename, the pipeline's file name decides whether drafts count, and that one choice governs
 * the listing, the reading and the writing alike. Each listed view is parsed, its element values
 * are rewritten in the parsed document, and the document is rendered and written back only if
 * something in it changed.
 */
#include "cli/edit/view_files.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "cli/edit/layout_sidecar.hpp"
#include "cli/edit/working_copy.hpp"
#include "edit/edit_table.hpp"
#include "os/file.hpp"
#include "os/folder_iterator.hpp"
#include "package/paths.hpp"
#include "screens/reader_messages.hpp"
#include "toml/document.hpp"

namespace velmor::cli {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kViewSuffix = ".view.toml";

// The names of the regular files directly in the folder (links followed), none when it cannot
// be listed.
std::vector<std::string> regular_file_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (os::FolderIterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    os::FileStatus info;
    if (os::status_of(entry->path(), info, true) != 0 || info.kind != os::FileKind::regular)
      continue;
    names.push_back(path_utf8(entry->path().filename()));
  }
  return names;
}

// The rule every reference in a screen follows: the id itself, or the id, a dot and the rest.
std::optional<std::string> renamed_reference(std::string_view text, std::string_view old_id,
                                             std::string_view new_id) {
  if (text == old_id) return std::string(new_id);
  // The character after the id must be a dot, so that a longer id with the same beginning is left
  // alone. Renaming `cam1` to `cam2` turns `cam1.image` into `cam2.image` but does not touch
  // `cam10.image`. The size test comes first and keeps the index in range.
  if (text.size() > old_id.size() && text.substr(0, old_id.size()) == old_id &&
      text[old_id.size()] == '.') {
    return std::string(new_id) + std::string(text.substr(old_id.size()));
  }
  return std::nullopt;
}

// Puts the new text in the value's place as a basic string in the default spacing.
void replace_text(toml::Item& value, std::string text) {
  value = toml::Item::string(std::move(text));
}

// Rewrites the text value under `name` by the reference rule, or, with `exact`, only when it is
// the id itself; gives whether it did.
bool rewrite_value(const edit::TableRef& table, std::string_view name, std::string_view old_id,
                   std::string_view new_id, bool exact) {
  toml::Item* value = table.value(name);
  // An absent key or a value that is not a string is no reference and counts as not rewritten.
  if (value == nullptr || value->kind != toml::Kind::String) return false;
  std::optional<std::string> renamed;
  // With `exact`, `cam1` is renamed but `cam1.image` is not.
  if (exact) {
    if (value->text == old_id) renamed = std::string(new_id);
  } else {
    renamed = renamed_reference(value->text, old_id, new_id);
  }
  if (!renamed) return false;
  replace_text(*value, std::move(*renamed));
  return true;
}

// The values of one view rewritten; gives how many.
std::size_t rename_in_view(toml::Document& doc, std::string_view old_id, std::string_view new_id) {
  std::size_t rewritten = 0;
  for (const std::size_t section : doc.array_entries({"element"})) {
    const edit::TableRef element = edit::TableRef::section(doc, section);
    rewritten += rewrite_value(element, "bind", old_id, new_id, false) ? 1 : 0;
    rewritten += rewrite_value(element, "annotation", old_id, new_id, true) ? 1 : 0;
    if (const std::optional<edit::TableRef> diagnosis = element.table("diagnosis")) {
      // The keys of this table are not fixed here, so each one is tried as a reference.
      for (const std::string& key : diagnosis->keys()) {
        rewritten += rewrite_value(*diagnosis, key, old_id, new_id, false) ? 1 : 0;
      }
    }
    if (const std::optional<edit::TableRef> action = element.table("action")) {
      rewritten += rewrite_value(*action, "target", old_id, new_id, false) ? 1 : 0;
    }
  }
  return rewritten;
}

}  // namespace

std::vector<std::string> list_view_files(const fs::path& inspection, bool draft) {
  std::set<std::string> names;
  std::vector<SavedName> drafted;
  // Saved names that have a draft, kept apart so that a draft can outweigh a deletion marker for
  // the same file.
  std::set<std::string> draft_files;
  for (std::string& name : regular_file_names(inspection / "hmi")) {
    // Names beginning with a dot are not listed as views themselves; they matter only as drafts or
    // markers, and only when `draft` is on.
    if (name.front() != '.') {
      names.insert(std::move(name));
      continue;
    }
    if (!draft) continue;
    std::optional<SavedName> saved = saved_name_of_draft(utf8_lossy(name));
    if (!saved) continue;
    if (!saved->deleted) draft_files.insert(saved->name);
    drafted.push_back(std::move(*saved));
  }
  // Runs after the whole folder has been listed, because entries come in no fixed order.
  // `main.view.toml` with `.main.view.toml.draft.deleted` beside it is dropped, but it stays if
  // `.main.view.draft.toml` is there too.
  for (SavedName& saved : drafted) {
    if (!saved.deleted) {
      names.insert(std::move(saved.name));
    } else if (draft_files.count(saved.name) == 0) {
      names.erase(saved.name);
    }
  }
  std::vector<std::string> views = screens::view_names_from_files({names.begin(), names.end()});
  // Sorted again because removing the suffix can change the order: `a-b.view.toml` comes before
  // `a.view.toml`, yet `a` comes before `a-b`.
  std::sort(views.begin(), views.end());
  return views;
}

Result<ViewRenameCounts> rename_in_views(const fs::path& pipeline, std::string_view old_id,
                                         std::string_view new_id) {
  const fs::path inspection = pipeline_folder(pipeline);
  const bool draft =
      pipeline.has_filename() && is_draft_pipeline_name(utf8_lossy(path_utf8(pipeline.filename())));
  ViewRenameCounts counts;
  for (const std::string& name : list_view_files(inspection, draft)) {
    // The listing gives names without the suffix, so it is put back to reach the file. This is the
    // saved path even for a draft; the working copy functions find the draft from it.
    const fs::path file = inspection / "hmi" / (utf8_path(name + std::string(kViewSuffix)));
    Result<std::string> text = read_working_copy(file, draft);
    if (!text.ok()) continue;
    Result<toml::Document> doc = toml::Document::parse(*text);
    if (!doc.ok()) continue;
    const std::size_t rewritten = rename_in_view(*doc, old_id, new_id);
    // A view without a reference to the node is not written, so it gets no draft and is not
    // counted.
    if (rewritten == 0) continue;
    VELMOR_CHECK(write_working_copy(file, draft, doc->render()));
    counts.bindings += rewritten;
    ++counts.views;
  }
  return counts;
}

}  // namespace velmor::cli
