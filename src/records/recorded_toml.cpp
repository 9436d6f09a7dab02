/*
 * Lays out a TOML table as text by walking it recursively. toml_pretty_text starts the walk with
 * an empty output and an empty key path, and write_table appends to the one and extends the other
 * as it goes down. Plain values go to write_inline on the current table's own lines, while tables
 * and arrays of tables get headers built from the path. The order of the passes matters, because
 * in TOML a key belongs to the last header above it.
 */
#include "records/recorded_toml.hpp"

#include <cmath>
#include <vector>

#include "base/number_text.hpp"
#include "toml/document.hpp"
#include "toml/text.hpp"

namespace velmor {
namespace {

// An empty array counts as plain and is written as `key = []`. As an array of tables it would have
// no element to print a header for and would vanish from the text. One element that is not a table
// makes the whole array plain.
bool is_table_array(const toml::Value& value) {
  if (!value.is_array() || value.as_array().empty()) return false;
  for (const toml::Value& item : value.as_array())
    if (!item.is_table()) return false;
  return true;
}

bool is_plain(const toml::Value& value) {
  return !value.is_table() && !is_table_array(value);
}

// Each part is turned into key text by itself and the dots are added between them, so {"nodes",
// "outputs"} gives nodes.outputs.
std::string header_text(const std::vector<std::string>& path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i) out += '.';
    out += toml::key_part_text(path[i]);
  }
  return out;
}

void write_inline(std::string& out, const toml::Value& value, bool multiline);

void write_inline_table(std::string& out, const toml::Table& table) {
  if (table.empty()) {
    out += "{}";
    return;
  }
  out += "{ ";
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i) out += ", ";
    out += toml::key_part_text(table.key(i));
    out += " = ";
    write_inline(out, table.value(i), false);
  }
  out += " }";
}

// `multiline` affects only the outermost array. Nested calls pass false, so a 3 by 3 matrix takes
// one line for each row.
void write_inline(std::string& out, const toml::Value& value, bool multiline) {
  switch (value.kind()) {
    case toml::Kind::String:
      out += toml::quote_string(value.as_string());
      break;
    case toml::Kind::Integer:
      out += std::to_string(value.as_integer());
      break;
    case toml::Kind::Float:
      out += toml_float_text(value.as_float());
      break;
    case toml::Kind::Boolean:
      out += value.as_boolean() ? "true" : "false";
      break;
    case toml::Kind::Table:
      write_inline_table(out, value.as_table());
      break;
    case toml::Kind::Array: {
      const toml::Array& items = value.as_array();
      if (multiline && items.size() >= 2) {
        out += "[\n";
        for (const toml::Value& item : items) {
          out += "    ";
          write_inline(out, item, false);
          out += ",\n";
        }
        out += ']';
      } else {
        out += '[';
        for (std::size_t i = 0; i < items.size(); ++i) {
          if (i) out += ", ";
          write_inline(out, items[i], false);
        }
        out += ']';
      }
      break;
    }
    // Handles the one kind left, a date or time, by copying its stored text.
    default:
      out += value.as_datetime().text;
      break;
  }
}

// `path` is shared by the whole recursion. Each push is matched by a pop after the call, so the
// path is the same on return as on entry.
void write_table(std::string& out, std::vector<std::string>& path, const toml::Table& table,
                 bool array_entry) {
  bool has_plain = false;
  for (std::size_t i = 0; i < table.size(); ++i) has_plain = has_plain || is_plain(table.value(i));
  // The top table has no path and so no header. An array entry needs one even when empty, since
  // `[[...]]` is what starts a new element, and an empty table would otherwise leave no trace. A
  // table holding only tables is implied by the longer headers beneath it.
  if (!path.empty() && (array_entry || has_plain || table.empty())) {
    if (!out.empty()) out += '\n';
    out += array_entry ? "[[" : "[";
    out += header_text(path);
    out += array_entry ? "]]\n" : "]\n";
  }
  // Plain keys must come before any child header, or they would be read as part of that child.
  for (std::size_t i = 0; i < table.size(); ++i) {
    const toml::Value& value = table.value(i);
    if (!is_plain(value)) continue;
    out += toml::key_part_text(table.key(i));
    out += " = ";
    write_inline(out, value, true);
    out += '\n';
  }
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (!table.value(i).is_table()) continue;
    path.push_back(table.key(i));
    write_table(out, path, table.value(i).as_table(), false);
    path.pop_back();
  }
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (!is_table_array(table.value(i))) continue;
    path.push_back(table.key(i));
    // All entries repeat the same path. The header of a child table such as [nodes.outputs] then
    // belongs to the latest [[nodes]] above it, so each entry is written out in full before the
    // next one.
    for (const toml::Value& entry : table.value(i).as_array())
      write_table(out, path, entry.as_table(), true);
    path.pop_back();
  }
}

}  // namespace

std::string toml_float_text(double value) {
  if (std::isnan(value)) return "nan";
  return decimal_text(value);
}

std::string toml_pretty_text(const toml::Table& top) {
  std::string out;
  std::vector<std::string> path;
  write_table(out, path, top, false);
  return out;
}

}  // namespace velmor
