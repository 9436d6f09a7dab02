#include "gym/labels.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/path_text.hpp"
#include "geometry/region_parse.hpp"
#include "toml/error.hpp"
#include "toml/inline_text.hpp"
#include "toml/parse.hpp"

namespace velmor::gym {

namespace {

constexpr std::string_view kLabel = "label";

bool is_table_array(const toml::Value& value) {
  return value.is_array() && !value.as_array().empty() &&
         std::all_of(value.as_array().begin(), value.as_array().end(),
                     [](const toml::Value& v) { return v.is_table(); });
}

// A value written as TOML text and read back as an editable value, in the standard spacing.
Result<toml::Item> editable_value(const toml::Value& value) {
  Result<toml::Document> read = toml::Document::parse("v = " + toml_inline_text(value) + "\n");
  if (!read.ok() || read->root().entries.size() != 1) return Error("rewriting the label");
  toml::Item item = std::move(read->root().entries.front().value);
  item.decor = {};
  return item;
}

Result<EditableTable> plain_values_table(const toml::Table& table) {
  EditableTable out;
  for (std::size_t i : table.sorted()) {
    VELMOR_TRY_ASSIGN(toml::Item item, editable_value(table.value(i)));
    out.values.emplace_back(table.key(i), std::move(item));
  }
  return out;
}

// The table as an inline table value, its arrays of tables as arrays of inline tables.
toml::Item inline_form(const EditableTable& table) {
  toml::Item item = toml::Item::inline_table();
  for (const auto& [key, value] : table.values) item.set(key, value);
  for (const auto& [key, tables] : table.table_arrays) {
    std::vector<toml::Item> items;
    for (const EditableTable& t : tables) items.push_back(inline_form(t));
    item.set(key, toml::Item::array(std::move(items)));
  }
  return item;
}

// The sections `[[path]]` of one stored table: its own, then one per table of its arrays.
void append_sections(std::vector<toml::Section>& out, const std::vector<std::string>& path,
                     const EditableTable& table) {
  toml::Section section;
  section.type = toml::SectionType::ArrayEntry;
  section.header = toml::make_key(path);
  for (const auto& [key, value] : table.values) {
    section.entries.push_back(toml::Entry{toml::make_key({key}), value, "\n"});
  }
  out.push_back(std::move(section));
  for (const auto& [key, tables] : table.table_arrays) {
    std::vector<std::string> below = path;
    below.push_back(key);
    for (const EditableTable& t : tables) append_sections(out, below, t);
  }
}

// The `[label]` table when the document has one that is a table.
std::optional<edit::TableRef> label_table(toml::Document& doc) {
  return edit::TableRef::root(doc).table(kLabel);
}

std::string drawn_result(std::size_t count, std::string_view key, bool done) {
  return fmt::format("{} {}{}{}", count, key, count == 1 ? "" : "s", done ? "" : ", not done");
}

Status only_drawn(GymTask task) {
  if (task_is_drawn(task)) return ok();
  return Error(
      fmt::format("a {} project's label is one class, not a drawing", gym_task_name(task)));
}

}  // namespace

Result<LabelEntry> check_label_entry(const GymProject& project, const toml::Value& entry) {
  if (!entry.is_table()) return Error("each entry is a table");
  const toml::Table& table = entry.as_table();
  const std::optional<std::string> name = table.find_text("class");
  if (!name) return Error("each entry names its `class`");
  if (!project.has_class(*name)) {
    return Error(fmt::format("`{}` is not one of this project's classes: {}", *name,
                             class_names_text(project)));
  }
  toml::Table rest;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table.key(i) != "class") rest.add(table.key(i), table.value(i));
  }
  VELMOR_TRY_ASSIGN(Region region, region_parse(toml::Value::table(std::move(rest))));
  if (region.relative_to || region.replicate) {
    return Error(
        "a label is drawn on the picture itself, in its pixels, so it hangs on no fixture");
  }
  if (project.task == GymTask::Detect) {
    const Rect* box =
        region.shapes.size() == 1 ? std::get_if<Rect>(&region.shapes[0].second) : nullptr;
    if (box == nullptr) {
      return Error(
          "an object is one box: `kind = \"rect\"` with a `center` and a `size`. Paint shapes "
          "belong to a segment project.");
    }
    if (region.shapes[0].first != ShapeOp::Add || box->angle != 0) {
      return Error(
          "an object's box is square to the picture: drop its `angle`. A detector answers boxes "
          "square to the picture, so it can only learn from those.");
    }
  }
  return LabelEntry{*name, std::move(region)};
}

Result<EditableTable> rewrite_label_table(const toml::Table& entry) {
  EditableTable out;
  for (std::size_t i : entry.sorted()) {
    const std::string& key = entry.key(i);
    const toml::Value& value = entry.value(i);
    if (is_table_array(value)) {
      std::vector<EditableTable> tables;
      for (const toml::Value& element : value.as_array()) {
        VELMOR_TRY_ASSIGN(EditableTable table, plain_values_table(element.as_table()));
        tables.push_back(std::move(table));
      }
      out.table_arrays.emplace_back(key, std::move(tables));
    } else {
      VELMOR_TRY_ASSIGN(toml::Item item, editable_value(value));
      out.values.emplace_back(key, std::move(item));
    }
  }
  return out;
}

Result<DrawnLabel> parse_label_text(const GymProject& project, std::string_view text) {
  Result<toml::Value> parsed = toml::parse_value(text);
  if (!parsed.ok()) {
    return Error::caused_by("the label is not TOML",
                            toml::to_error(text, parsed.error(), ErrorKind::TomlRecord));
  }
  const std::string_view task_key = task_label_key(project.task);
  const toml::Table& top = parsed->as_table();
  DrawnLabel label;
  for (std::size_t i : top.sorted()) {
    const std::string& key = top.key(i);
    const toml::Value& value = top.value(i);
    if (key == "done") {
      if (!value.is_boolean()) return Error("`done` is true or false");
      label.done = value.as_boolean();
    } else if (key == task_key) {
      const bool tables =
          value.is_array() && std::all_of(value.as_array().begin(), value.as_array().end(),
                                          [](const toml::Value& v) { return v.is_table(); });
      if (!tables) return Error(fmt::format("`{0}` is a list of [[{0}]] tables", key));
      std::size_t number = 0;
      for (const toml::Value& element : value.as_array()) {
        ++number;
        Result<LabelEntry> checked = check_label_entry(project, element);
        if (!checked.ok()) {
          return std::move(checked).error().context(fmt::format("in [[{}]] {}", key, number));
        }
        VELMOR_TRY_ASSIGN(EditableTable stored, rewrite_label_table(element.as_table()));
        label.entries.push_back(std::move(stored));
      }
    } else {
      return Error(fmt::format(
          "`{}` is not part of a {} label. It has [[{}]] tables, and `done = false` to keep a "
          "label that is not finished.",
          key, gym_task_name(project.task), task_key));
    }
  }
  return label;
}

Result<edit::TableRef> sidecar_label(toml::Document& sidecar, const std::filesystem::path& path) {
  if (std::optional<edit::TableRef> label = label_table(sidecar)) return *label;
  if (edit::TableRef::root(sidecar).kind(kLabel) != edit::ChildKind::None) {
    return Error(fmt::format("{} is not a capture sidecar", path_utf8(path)));
  }
  sidecar.ensure_table({std::string(kLabel)});
  return *label_table(sidecar);
}

void remove_label_entries(toml::Document& sidecar, GymTask task) {
  if (std::optional<edit::TableRef> label = label_table(sidecar)) {
    label->remove(task_label_key(task));
  }
}

Result<std::string> label_set_class(toml::Document& sidecar, const std::filesystem::path& path,
                                    const GymProject& project, std::string_view name) {
  if (task_is_drawn(project.task)) {
    return Error(
        fmt::format("a {} project's label is drawn, not one class", gym_task_name(project.task)));
  }
  if (!project.has_class(name)) {
    return Error(fmt::format("`{}` is not one of this project's classes: {}", name,
                             class_names_text(project)));
  }
  VELMOR_TRY_ASSIGN(edit::TableRef label, sidecar_label(sidecar, path));
  label.set_value("class", toml::Item::string(std::string(name)));
  return std::string(name);
}

Result<std::string> label_draw(toml::Document& sidecar, const std::filesystem::path& path,
                               const GymProject& project, std::string_view text) {
  VELMOR_CHECK(only_drawn(project.task));
  VELMOR_TRY_ASSIGN(const DrawnLabel drawn, parse_label_text(project, text));
  VELMOR_CHECK(sidecar_label(sidecar, path));
  const std::string key(task_label_key(project.task));
  remove_label_entries(sidecar, project.task);
  if (!drawn.entries.empty()) {
    edit::TableRef label = *label_table(sidecar);
    if (label.is_inline()) {
      std::vector<toml::Item> items;
      for (const EditableTable& entry : drawn.entries) items.push_back(inline_form(entry));
      label.set_value(key, toml::Item::array(std::move(items)));
    } else {
      // The entries go straight below the label's own sections; a label written as dotted keys
      // of the top gets them at the end, where no other table can claim them.
      std::size_t at = label.has_header() ? label.region_end() : sidecar.sections().size();
      std::vector<toml::Section> sections;
      for (const EditableTable& entry : drawn.entries) {
        append_sections(sections, {std::string(kLabel), key}, entry);
      }
      for (toml::Section& section : sections) sidecar.insert_section(at++, std::move(section));
    }
  }
  label_table(sidecar)->set_value("done", toml::Item::boolean_value(drawn.done));
  return drawn_result(drawn.entries.size(), key, drawn.done);
}

Result<std::string> label_nothing(toml::Document& sidecar, const std::filesystem::path& path,
                                  GymTask task) {
  VELMOR_CHECK(only_drawn(task));
  VELMOR_CHECK(sidecar_label(sidecar, path));
  remove_label_entries(sidecar, task);
  label_table(sidecar)->set_value("done", toml::Item::boolean_value(true));
  return std::string("nothing here");
}

Result<std::string> label_clear(toml::Document& sidecar, const std::filesystem::path& path,
                                GymTask task) {
  VELMOR_CHECK(sidecar_label(sidecar, path));
  if (task_is_drawn(task)) {
    remove_label_entries(sidecar, task);
    label_table(sidecar)->set_value("done", toml::Item::boolean_value(false));
  } else {
    label_table(sidecar)->set_value("class", toml::Item::string(""));
  }
  return std::string("unanswered");
}

}  // namespace velmor::gym
