/*
 * Lets editing code read and change a TOML table in one way however it is written: under its own
 * header, as dotted keys, only through its sub-tables' headers, or inline. An inline view works on
 * `item_` alone. Other views find lines through `section_` and `prefix_`, and sub-table headers
 * through `path_` within the scope that `anchor_` opens. Setting or inserting a value calls
 * `ensure_header` first, so that there is a section to write into. Views hold section indexes and
 * pointers into the document, so inserting or removing sections elsewhere can leave a view out of
 * date.
 */
#include "edit/edit_table.hpp"

#include <algorithm>

namespace velmor::edit {
namespace {

bool is_exactly(const toml::Key& key, const std::vector<std::string>& names) {
  return key.size() == names.size() && toml::key_starts_with(key, names);
}

std::vector<std::string> with(std::vector<std::string> names, std::string_view name) {
  names.emplace_back(name);
  return names;
}

void add_unique(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

std::string trim(std::string_view s) {
  std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

// No section is set, so the table has no lines of its own until `ensure_header` gives it a place
// for them.
TableRef TableRef::implicit(toml::Document& doc, std::size_t anchor,
                            std::vector<std::string> path) {
  TableRef t;
  t.doc_ = &doc;
  t.anchor_ = anchor;
  t.path_ = std::move(path);
  return t;
}

// Section 0 holds the lines above the first header. With no anchor, the scope covers each section
// after it.
TableRef TableRef::root(toml::Document& doc) {
  TableRef t;
  t.doc_ = &doc;
  t.section_ = 0;
  return t;
}

TableRef TableRef::section(toml::Document& doc, std::size_t index) {
  TableRef t;
  t.doc_ = &doc;
  t.anchor_ = index;
  t.section_ = index;
  t.path_ = doc.sections()[index].path();
  return t;
}

TableRef TableRef::inline_table(toml::Document& doc, toml::Item& item) {
  TableRef t;
  t.doc_ = &doc;
  t.item_ = &item;
  return t;
}

std::optional<std::size_t> TableRef::lines_section() const {
  if (item_) return std::nullopt;
  return section_;
}

// Section 0 has no header, and a dotted table (`a.b = 1`) borrows the section of another table, so
// neither counts.
bool TableRef::has_header() const {
  return !item_ && section_ && *section_ > 0 && prefix_.empty();
}

std::size_t TableRef::scope_begin() const {
  return anchor_ ? *anchor_ + 1 : 1;
}
std::size_t TableRef::scope_end() const {
  const auto& sections = doc_->sections();
  if (!anchor_) return sections.size();
  // A sub-table's header may stand after other tables (`[a]`, `[b]`, `[a.c]`): the scope runs to
  // the next entry of an array of tables on the anchor's path, which opens another table.
  const toml::Key& path = sections[*anchor_].header;
  std::size_t end = *anchor_ + 1;
  for (; end < sections.size(); ++end) {
    const toml::Section& sec = sections[end];
    // Only an array entry no deeper than the anchor can end the scope. With `[[a]]`, `[a.b]`,
    // `[[a]]` and the anchor at 0, the loop passes `[a.b]` and stops at 2.
    if (sec.type != toml::SectionType::ArrayEntry || sec.header.size() > path.size()) continue;
    bool on_path = true;
    for (std::size_t i = 0; i < sec.header.size(); ++i)
      on_path = on_path && sec.header[i].name == path[i].name;
    if (on_path) break;
  }
  return end;
}
std::size_t TableRef::place_end() const {
  return anchor_ ? doc_->subtree_end(*anchor_) : doc_->sections().size();
}

// The key has to be longer than the prefix: under prefix `a`, `a.b = 1` belongs to the table and
// `a = 1` does not. Callers rely on this when they read `key[prefix_.size()]`.
bool TableRef::line_in_table(const toml::Entry& entry) const {
  return entry.key.size() > prefix_.size() && toml::key_starts_with(entry.key, prefix_);
}

bool TableRef::header_under(std::size_t s, std::string_view name) const {
  const toml::Section& sec = doc_->sections()[s];
  return sec.header.size() > path_.size() && toml::key_starts_with(sec.header, path_) &&
         sec.header[path_.size()].name == name;
}

std::vector<std::string> TableRef::keys() const {
  std::vector<std::string> names;
  if (item_) {
    for (const toml::Entry& e : item_->entries) add_unique(names, e.key.front().name);
    return names;
  }
  if (section_) {
    for (const toml::Entry& e : doc_->sections()[*section_].entries)
      if (line_in_table(e)) add_unique(names, e.key[prefix_.size()].name);
  }
  // A table written with dotted keys is read from its lines alone, so the headers are not searched
  // for it.
  if (!prefix_.empty()) return names;
  for (std::size_t s = scope_begin(), stop = scope_end(); s < stop; ++s) {
    const toml::Section& sec = doc_->sections()[s];
    if (sec.header.size() > path_.size() && toml::key_starts_with(sec.header, path_))
      add_unique(names, sec.header[path_.size()].name);
  }
  return names;
}

// Lines decide before headers, and an exact key beats a dotted one. A header one part longer than
// the path settles the kind. `[a.b.c]` on its own only shows that `b` under `a` is a table, so the
// search goes on in case `[a.b]` or `[[a.b]]` follows.
ChildKind TableRef::kind(std::string_view name) const {
  if (item_) return item_->find(name) ? ChildKind::Value : ChildKind::None;
  std::vector<std::string> key = with(prefix_, name);
  if (section_) {
    bool dotted = false;
    for (const toml::Entry& e : doc_->sections()[*section_].entries) {
      if (is_exactly(e.key, key)) return ChildKind::Value;
      if (toml::key_starts_with(e.key, key)) dotted = true;
    }
    if (dotted) return ChildKind::Table;
  }
  if (!prefix_.empty()) return ChildKind::None;
  bool deeper = false;
  for (std::size_t s = scope_begin(), stop = scope_end(); s < stop; ++s) {
    if (!header_under(s, name)) continue;
    const toml::Section& sec = doc_->sections()[s];
    if (sec.header.size() == path_.size() + 1)
      return sec.type == toml::SectionType::ArrayEntry ? ChildKind::TableArray : ChildKind::Table;
    deeper = true;
  }
  return deeper ? ChildKind::Table : ChildKind::None;
}

// Looks only at lines, never at headers. The pointer leads into a vector of entries, so adding or
// removing lines there can leave it dangling.
toml::Item* TableRef::value(std::string_view name) const {
  if (item_) return item_->find(name);
  if (!section_) return nullptr;
  toml::Entry* e = doc_->sections()[*section_].find(with(prefix_, name));
  return e ? &e->value : nullptr;
}

// A value that is not an inline table gives none, and so does an array of tables. A child written
// in sections keeps this view's anchor, so both search the same scope. For dotted keys it also
// keeps the section and lengthens the prefix.
std::optional<TableRef> TableRef::table(std::string_view name) const {
  if (toml::Item* v = value(name)) {
    if (v->is_inline_table()) return inline_table(*doc_, *v);
    return std::nullopt;
  }
  if (item_) return std::nullopt;
  ChildKind k = kind(name);
  if (k != ChildKind::Table) return std::nullopt;
  TableRef t;
  t.doc_ = doc_;
  t.anchor_ = anchor_;
  t.path_ = with(path_, name);
  std::vector<std::string> key = with(prefix_, name);
  if (section_) {
    for (const toml::Entry& e : doc_->sections()[*section_].entries)
      if (toml::key_starts_with(e.key, key)) {
        t.section_ = section_;
        t.prefix_ = key;
        return t;
      }
  }
  for (std::size_t s = scope_begin(), stop = scope_end(); s < stop; ++s) {
    const toml::Section& sec = doc_->sections()[s];
    if (sec.type == toml::SectionType::Table && is_exactly(sec.header, t.path_)) {
      t.section_ = s;
      return t;
    }
  }
  return t;  // written only through its sub-tables' headers
}

// The indexes come out in ascending order. An inline or dotted table gives an empty list, since
// headers are not searched for either.
std::vector<std::size_t> TableRef::table_array(std::string_view name) const {
  std::vector<std::size_t> out;
  if (item_ || !prefix_.empty()) return out;
  std::vector<std::string> path = with(path_, name);
  for (std::size_t s = scope_begin(), stop = scope_end(); s < stop; ++s) {
    const toml::Section& sec = doc_->sections()[s];
    if (sec.type == toml::SectionType::ArrayEntry && is_exactly(sec.header, path)) out.push_back(s);
  }
  return out;
}

void TableRef::ensure_header() {
  if (section_ || item_) return;
  // Gain a header of its own, just above the first of the sub-tables' headers.
  std::size_t at = place_end();
  for (std::size_t s = scope_begin(), stop = scope_end(); s < stop; ++s) {
    const toml::Section& sec = doc_->sections()[s];
    if (sec.header.size() > path_.size() && toml::key_starts_with(sec.header, path_)) {
      at = s;
      break;
    }
  }
  toml::Section sec;
  sec.type = toml::SectionType::Table;
  sec.header = toml::make_key(path_);
  // The insertion point lies after the anchor, so `anchor_` still names the same section
  // afterwards.
  section_ = doc_->insert_section(at, std::move(sec));
}

void TableRef::set_value(std::string_view name, toml::Item value) {
  if (item_) {
    item_->set(name, std::move(value));
    return;
  }
  ensure_header();
  doc_->set(*section_, with(prefix_, name), std::move(value));
}

// `names` needs at least one part. For the parts `p`, `q` an inline table gets nested tables, `p =
// { q = 1 }`, while a section gets one dotted line, `p.q = 1`.
void TableRef::set_value_path(const std::vector<std::string>& names, toml::Item value) {
  if (names.size() == 1) {
    set_value(names.front(), std::move(value));
    return;
  }
  if (item_) {
    toml::Item* at = item_;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
      if (!at->find(names[i])) at->set(names[i], toml::Item::inline_table());
      at = at->find(names[i]);
      // Only something that stood here before can fail this test, as missing parts are made as
      // inline tables. The value is then not written.
      if (!at->is_inline_table()) return;
    }
    at->set(names.back(), std::move(value));
    return;
  }
  ensure_header();
  std::vector<std::string> key = prefix_;
  key.insert(key.end(), names.begin(), names.end());
  doc_->set(*section_, key, std::move(value));
}

// For a section, dotted lines that reach deeper are left out, but an inline table gives all its
// entries. The pointers hold only until lines are added or removed.
std::vector<toml::Entry*> TableRef::own_entries() const {
  std::vector<toml::Entry*> out;
  if (item_) {
    for (toml::Entry& e : item_->entries) out.push_back(&e);
    return out;
  }
  if (!section_) return out;
  for (toml::Entry& e : doc_->sections()[*section_].entries)
    if (e.key.size() == prefix_.size() + 1 && toml::key_starts_with(e.key, prefix_))
      out.push_back(&e);
  return out;
}

void TableRef::insert_line(const std::optional<std::string>& before, std::string_view name,
                           toml::Item value, std::optional<std::string> key_prefix) {
  // An inline table takes neither `before` nor `key_prefix` into account.
  if (item_) {
    set_value(name, std::move(value));
    return;
  }
  ensure_header();
  auto& entries = doc_->sections()[*section_].entries;
  // Without a match for `before`, the line goes after the last line of this table, or at the
  // section's end if the table has none there. With prefix `a` and the lines `a.x`, `a.y`, `b`,
  // `at` ends as 2, which keeps the `a` lines together.
  std::size_t at = entries.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!line_in_table(entries[i])) continue;
    if (before && entries[i].key[prefix_.size()].name == *before) {
      at = i;
      break;
    }
    at = i + 1;
  }
  toml::Entry entry;
  entry.key = toml::make_key(with(prefix_, name));
  entry.key.front().decor.prefix = std::move(key_prefix);
  entry.key.back().decor.suffix = " ";
  entry.value = std::move(value);
  entry.value.decor.prefix = " ";
  entry.value.decor.suffix.reset();
  entry.eol = "\n";
  // A text that ended without a newline still does: the old last line gains one and the new line
  // goes without.
  if (at == entries.size() && !entries.empty() && entries.back().eol.empty()) {
    entries.back().eol = "\n";
    entry.eol.clear();
  } else if (entries.empty() && *section_ > 0 && doc_->sections()[*section_].eol.empty()) {
    // A header that ends the text: it gains the line end, the new line ends the text instead.
    doc_->sections()[*section_].eol = "\n";
    entry.eol.clear();
  }
  entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
}

bool TableRef::remove(std::string_view name) {
  if (item_) return item_->remove(name);
  bool removed = false;
  if (section_) removed = doc_->remove(*section_, with(prefix_, name));
  if (!prefix_.empty()) return removed;
  // A name can have several sections, such as repeated `[[a.b]]` entries, and each removal shifts
  // the indexes behind it, so the search starts afresh every time.
  for (;;) {
    std::optional<std::size_t> found;
    for (std::size_t s = scope_begin(), stop = scope_end(); s < stop; ++s)
      if (header_under(s, name)) {
        found = s;
        break;
      }
    if (!found) break;
    // This view's own section may stand below the removed ones (`[a.b]` written before `[a]`).
    std::size_t count = doc_->subtree_end(*found) - *found;
    doc_->remove_subtree(*found);
    // With `section_` at 4 and two sections removed from index 1 on, the view's section now stands
    // at 2.
    if (section_ && *section_ > *found) *section_ -= count;
    removed = true;
  }
  return removed;
}

// Gives one past the last section that belongs to the table, even with others in between: for a
// view of `[a]` at 1, with `[b]` at 2 and `[a.c]` at 3, the result is 4.
std::size_t TableRef::region_end() const {
  // Zero can stand for "nothing found yet", since a section's own index plus one is at least 1.
  std::size_t at = section_ && prefix_.empty() ? *section_ + 1 : 0;
  bool any = at != 0;
  for (std::size_t s = scope_begin(), stop = scope_end(); s < stop; ++s) {
    const toml::Section& sec = doc_->sections()[s];
    if (sec.header.size() > path_.size() && toml::key_starts_with(sec.header, path_)) {
      at = std::max(at, s + 1);
      any = true;
    }
  }
  return any ? at : place_end();
}

// The caller has to know that the name is free, as nothing here looks for it. The new header goes
// behind the table's existing sub-tables.
TableRef TableRef::add_section_table(std::string_view name) {
  std::size_t at = region_end();
  toml::Section sec;
  sec.type = toml::SectionType::Table;
  sec.header = toml::make_key(with(path_, name));
  std::size_t index = doc_->insert_section(at, std::move(sec));
  TableRef t;
  t.doc_ = doc_;
  t.anchor_ = anchor_;
  t.section_ = index;
  t.path_ = with(path_, name);
  return t;
}

// Only this table's lines move, and only among the places they already held. `rank` gets a depth
// counted from the table, so 0 means its own keys. The result tells whether the order of those
// first-level names changed; a reorder inside one dotted sub-table alone gives false.
bool TableRef::sort_lines(
    const std::function<std::size_t(std::size_t depth, std::string_view)>& rank) {
  std::vector<toml::Entry>* entries = nullptr;
  std::size_t base = 0;
  if (item_) {
    entries = &item_->entries;
  } else if (section_) {
    entries = &doc_->sections()[*section_].entries;
    base = prefix_.size();
  } else {
    return false;
  }
  std::vector<std::size_t> slots;
  for (std::size_t i = 0; i < entries->size(); ++i)
    if (item_ || line_in_table((*entries)[i])) slots.push_back(i);
  bool last_open = !item_ && !entries->empty() && entries->back().eol.empty();
  std::vector<toml::Entry> lines;
  lines.reserve(slots.size());
  // From here until the sorted lines are put back, these entries are moved-from, so `last_open`
  // has to be read before.
  for (std::size_t i : slots) lines.push_back(std::move((*entries)[i]));
  std::vector<std::string> before;
  for (const auto& e : lines) add_unique(before, e.key[base].name);

  // Whether a goes before b: the first part where their names differ decides by rank.
  auto less = [&](const toml::Entry& a, const toml::Entry& b) {
    // `p.x` and `p.y` are ranked at depth 1, past the equal `p`. Where one key is the start of the
    // other, neither goes first and they count as equal.
    for (std::size_t d = base; d < a.key.size() && d < b.key.size(); ++d) {
      if (a.key[d].name != b.key[d].name)
        return rank(d - base, a.key[d].name) < rank(d - base, b.key[d].name);
    }
    return false;
  };
  // Insertion sort: stable, and sound for a comparison that only orders what it can rank.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::size_t j = i;
    while (j > 0 && less(lines[i], lines[j - 1])) --j;
    if (j != i) {
      toml::Entry moving = std::move(lines[i]);
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(j), std::move(moving));
    }
  }
  std::vector<std::string> after;
  for (const auto& e : lines) add_unique(after, e.key[base].name);

  if (!item_) {
    // Line ends travel with the lines, except that only the section's last line may lack one.
    for (std::size_t k = 0; k < slots.size(); ++k) (*entries)[slots[k]] = std::move(lines[k]);
    // A line without an end may have moved up, where it would run into the next one.
    for (auto& e : *entries)
      if (e.eol.empty()) e.eol = "\n";
    if (last_open) entries->back().eol.clear();
  } else {
    for (std::size_t k = 0; k < slots.size(); ++k) (*entries)[slots[k]] = std::move(lines[k]);
  }
  return before != after;
}

// The decor is joined on before the trim, so a comment around the value stays while the outer
// whitespace goes.
std::string trimmed_render(const toml::Item& item) {
  std::string out = item.decor.prefix.value_or("");
  out += item.render();
  out += item.decor.suffix.value_or("");
  return trim(out);
}

// Works on one level only: the decor inside nested tables and arrays stays as it was.
void standard_inline_spacing(toml::Item& table) {
  for (toml::Entry& e : table.entries) {
    for (auto& part : e.key) part.decor = {};
    e.value.decor = {};
  }
  table.trailing.clear();
}

}  // namespace velmor::edit
