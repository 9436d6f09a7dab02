// A capture's label, in the `[label]` table of its sidecar, in the form its project's task
// needs: one class (classify, anomaly), painted areas `[[label.paint]]` (segment) or boxes
// `[[label.object]]` (detect), with `done` saying whether a drawing is finished. The checks of a
// drawn entry, the reading of a drawn label sent as text, and the operations `gym label` makes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "edit/edit_table.hpp"
#include "gym/gym_project.hpp"
#include "toml/document.hpp"
#include "toml/value.hpp"
#include "value/geometry_region.hpp"

namespace velmor::gym {

// A drawn entry that passed the checks.
struct LabelEntry {
  std::string class_name;
  Region region;  // in picture pixels, before any pose
};

// A table in the editable form it is stored in: its plain values (keys in byte order), then the
// arrays of tables it holds (a `shape` list), each table of those with plain values only.
struct EditableTable {
  std::vector<std::pair<std::string, toml::Item>> values;
  std::vector<std::pair<std::string, std::vector<EditableTable>>> table_arrays;
};

// A drawn label read from text: its entries as they were written, ready to be stored, and
// whether the drawing is finished.
struct DrawnLabel {
  std::vector<EditableTable> entries;
  bool done = true;
};

// One drawn entry judged against the project: a table naming one of its classes, the rest a
// region drawn on the picture itself; for a detector one added rect at angle 0.
Result<LabelEntry> check_label_entry(const GymProject& project, const toml::Value& entry);

// A drawn label sent as TOML text: `done` and the task's key, each entry checked; a text without
// the task's key has no entries, and one without `done` is finished.
Result<DrawnLabel> parse_label_text(const GymProject& project, std::string_view text);

// The entry table in its stored form: keys in byte order, a non-empty array of tables kept as
// an array of tables, every other value written as TOML text and read back. The refusal is
// "rewriting the label".
Result<EditableTable> rewrite_label_table(const toml::Table& entry);

// The `[label]` table of a sidecar document, an empty one added when the document has none; the
// refusal "{sidecar} is not a capture sidecar" when `label` holds anything but a table.
Result<edit::TableRef> sidecar_label(toml::Document& sidecar, const std::filesystem::path& path);

// Removes the task's key from the `[label]` table; nothing happens when there is no such table
// or key.
void remove_label_entries(toml::Document& sidecar, GymTask task);

// The label operations. Each changes the document only when it succeeds and gives the result
// text `gym label` prints; `path` names the sidecar in its refusals.
// classify, anomaly: `class` = the name, which the project must name.
Result<std::string> label_set_class(toml::Document& sidecar, const std::filesystem::path& path,
                                    const GymProject& project, std::string_view name);
// segment, detect: the drawn label of `text` in place of the earlier one ("3 paints, not done").
Result<std::string> label_draw(toml::Document& sidecar, const std::filesystem::path& path,
                               const GymProject& project, std::string_view text);
// segment, detect: no entries, done ("nothing here").
Result<std::string> label_nothing(toml::Document& sidecar, const std::filesystem::path& path,
                                  GymTask task);
// Every task: not answered yet ("unanswered"): an empty `class`, or no entries and not done.
Result<std::string> label_clear(toml::Document& sidecar, const std::filesystem::path& path,
                                GymTask task);

}  // namespace velmor::gym
