// A table of the editable TOML document seen as one table, wherever its entries are written: under
// its own header, as dotted lines of a parent (`params.low = 3`), as an inline table
// (`params = { low = 3 }`), or only through the headers of its sub-tables (`[node.params.edge]`).
// The pipeline edits work on tables through this view so that every layout a user may write is
// read and changed alike.
//
// A view holds indexes into the document; an edit that adds or removes sections can move them,
// so views are taken afresh after such an edit.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toml/document.hpp"

namespace velmor::edit {

enum class ChildKind { None, Value, Table, TableArray };

class TableRef {
 public:
  // A table at `path` below the node (or table) of section `anchor` that has no lines yet: it is
  // written only through its sub-tables' headers until it holds a plain value.
  static TableRef implicit(toml::Document& doc, std::size_t anchor, std::vector<std::string> path);
  // The whole document's root table.
  static TableRef root(toml::Document& doc);
  // The table under the header of section `index` (a `[table]` or one `[[array]]` entry); its
  // sub-tables are the sections below it.
  static TableRef section(toml::Document& doc, std::size_t index);
  // An inline table value.
  static TableRef inline_table(toml::Document& doc, toml::Item& item);

  toml::Document& doc() const { return *doc_; }
  bool is_inline() const { return item_ != nullptr; }
  toml::Item* inline_item() const { return item_; }
  // The section whose lines hold this table's plain entries, or none for a table written only
  // through its sub-tables' headers (or an inline table).
  std::optional<std::size_t> lines_section() const;
  // Whether the table has its own header line.
  bool has_header() const;
  const std::vector<std::string>& path() const { return path_; }

  // The names of the entries, in the order they are written.
  std::vector<std::string> keys() const;
  bool empty() const { return keys().empty(); }
  ChildKind kind(std::string_view name) const;
  // The plain value (an inline table included) under `name`, or nullptr.
  toml::Item* value(std::string_view name) const;
  // The table under `name`: a standard, dotted or header-less sub-table, or an inline table.
  std::optional<TableRef> table(std::string_view name) const;
  // The sections of the array of tables under `name`, in order.
  std::vector<std::size_t> table_array(std::string_view name) const;

  // Sets a plain value: an existing value is replaced keeping its decoration; a new one is added
  // after the last entry (a new line, or an entry of an inline table). A table written only
  // through sub-table headers gains its own header first.
  void set_value(std::string_view name, toml::Item value);
  // Sets a value under a path of names below this table, as one dotted line where the table is
  // written on lines (`a.b = 1`), inside inline tables where those hold the way.
  void set_value_path(const std::vector<std::string>& names, toml::Item value);
  // The `key = value` entries that are this table's own plain values (one name below it).
  std::vector<toml::Entry*> own_entries() const;
  // Inserts a new plain value as a line of this table: before the first line written under the
  // name `before`, or after the table's last line; `key_prefix` is the text before its key.
  void insert_line(const std::optional<std::string>& before, std::string_view name,
                   toml::Item value, std::optional<std::string> key_prefix);
  // Removes the entry, whatever it holds, with the comment lines above it. False when absent.
  bool remove(std::string_view name);
  // Adds an empty sub-table written under its own header, directly after this table's lines.
  TableRef add_section_table(std::string_view name);

  // Stable-sorts the entries written on this table's lines (or inside the inline table) by
  // `rank`, which is given the depth below this table and the key part. Sub-tables under their
  // own headers keep their place. Gives whether the order of the keys changed.
  bool sort_lines(const std::function<std::size_t(std::size_t depth, std::string_view)>& rank);

  // The index just past the last section that belongs to this table (where a new sub-table
  // section of it goes).
  std::size_t region_end() const;

  // The section range below which sub-table headers are searched: past the anchor's own
  // subtree, since a sub-table may be written after other tables.
  std::size_t scope_begin() const;
  std::size_t scope_end() const;

 private:
  toml::Document* doc_ = nullptr;
  toml::Item* item_ = nullptr;
  std::optional<std::size_t> anchor_;   // the section whose subtree bounds the scope
  std::optional<std::size_t> section_;  // the section holding the lines
  std::vector<std::string> prefix_;     // key parts leading to the table within those lines
  std::vector<std::string> path_;       // the full path from the root

  // Where a new section goes when the table has none: the end of the anchor's subtree.
  std::size_t place_end() const;
  bool line_in_table(const toml::Entry& entry) const;
  void ensure_header();
  bool header_under(std::size_t s, std::string_view name) const;
};

// The one-line form of a value as written, trimmed of white space at both ends.
std::string trimmed_render(const toml::Item& item);
// Resets an inline table's spacing to the standard form `{ a = 1, b = 2 }`.
void standard_inline_spacing(toml::Item& table);

}  // namespace velmor::edit
