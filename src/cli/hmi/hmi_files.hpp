// Screen files as the hmi commands reach them: the inspection a pipeline argument names, a view's
// file (through the editor's working copy when the argument names the draft), a view opened as an
// editable document and written back behind the edit guard, and the small rules the editing
// commands share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/inspection_lock.hpp"
#include "base/result.hpp"
#include "edit/edit_table.hpp"
#include "pipeline/pipeline.hpp"
#include "screens/element_kinds.hpp"
#include "screens/view.hpp"
#include "toml/document.hpp"

namespace velmor::cli {

struct InspectionDir {
  std::filesystem::path pipeline;  // the pipeline file
  std::filesystem::path folder;    // the inspection folder
  bool through_draft = false;      // every screen and logo file goes through the working copy
};

// A screen opened for editing, with the inspection's lock held from the read until it is dropped.
struct ViewDocument {
  toml::Document document;
  InspectionDir inspection;
  std::filesystem::path path;
  std::string name;
  InspectionLock lock{};
};

// The error every hmi usage error is: the message, a blank line and the `hmi` usage lines.
Error hmi_usage_error(std::string message);

// Whether a pipeline file's name makes it the editor's draft (".<x>.draft.toml", or exactly
// ".draft.toml").
bool is_draft_pipeline(const std::filesystem::path& pipeline);

// What a view's file name ends in.
inline constexpr std::string_view kViewFileSuffix = ".view.toml";

Result<InspectionDir> hmi_inspection_dir(const std::optional<std::string>& arg);
// The lock an edit of the inspection's screens and logo holds from its first read to its write.
Result<InspectionLock> lock_hmi_inspection(const InspectionDir& inspection);
std::filesystem::path view_file_path(const std::filesystem::path& folder, std::string_view name);
// "hmi/<name>.view.toml", as messages name a view's file.
std::string view_display_text(std::string_view name);

// The one reader of typed view names, before any path is built: a name holding "/", "\" or ".."
// never reaches a file; otherwise it passes when it follows the view-name rule or is one of the
// inspection's views as listed. A refused name gets the no-such-view message.
Status check_view_name(const InspectionDir& inspection, std::string_view name);
// The view-name rule of a new screen: lower-case ASCII letters, digits, "_" and "-", the first a
// letter or digit.
bool follows_view_name_rule(std::string_view name);
// "there is no view `{}` in {}: {} does not exist. The views here are: {}".
Error no_view_error(const InspectionDir& inspection, std::string_view name);

Result<screens::View> read_view_checked(const InspectionDir& inspection, std::string_view name);
// The same without the name reader, for a name taken from the inspection's own list of views.
Result<screens::View> read_listed_view(const InspectionDir& inspection, std::string_view name);
Result<ViewDocument> open_view_document(const std::optional<std::string>& pipeline_arg,
                                        std::string_view name);
// Writes the edited document behind the guard: it must still read as a view, and with an element
// id, that element must be left without an error that is not unfinished.
Status write_view_document(const ViewDocument& view, const std::optional<std::string>& element_id);

// The document's `[[element]]` tables (made when missing), the first table whose id is `id`.
std::vector<std::size_t> element_tables(toml::Document& document);
Result<std::size_t> find_element(const ViewDocument& view, std::string_view id);
std::int64_t view_rows(const toml::Document& document);

// The table that holds a dotted key's last piece (inline tables made on the way), and that piece.
// `section` is the element's section in the document.
struct KeyPlace {
  std::vector<std::string> table_path;  // the key's pieces before the last, from the element table
  std::string last;
};
Result<KeyPlace> table_for_key(toml::Document& document, std::size_t section, std::string_view key);
// The table a key place found by `table_for_key` names, taken afresh (an edit that adds or removes
// sections moves it).
edit::TableRef key_table(toml::Document& document, std::size_t section, const KeyPlace& place);

Status check_setting_key(const screens::ElementKind& kind, std::string_view key);
Status check_element_id(std::string_view id);
Result<screens::GridPlace> parse_place(std::string_view text);

// The inspection loaded as `velmor run <pipeline>` would load it.
Result<Pipeline> open_hmi_pipeline(const std::filesystem::path& pipeline);

}  // namespace velmor::cli
