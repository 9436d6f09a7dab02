/*
 * Turns a list of inline records into `[[...]]` sections and swaps them into a document.
 * `write_array_of_tables` only reads the document: it pairs new records with old sections and
 * builds fresh sections that copy whatever did not change. `replace_table_array` then erases the
 * old sections and inserts the fresh ones, so the building has to come first, while the old text
 * is still there to copy. The `indent` argument, which `array_of_tables_indent` can supply, serves
 * records and keys that have no old form.
 */
#include "edit/edit_records.hpp"

namespace velmor {
namespace {

// The line of a section under exactly the key `names` (a dotted key has several).
const toml::Entry* own_line(const toml::Section& s, const std::vector<std::string>& names) {
  for (const toml::Entry& e : s.entries)
    if (toml::key_names(e.key) == names) return &e;
  return nullptr;
}

// Strings are compared by their text, so a change of quoting alone does not count as a change,
// while a string and a non-string never match.
bool reads_same(const toml::Item& a, const toml::Item& b) {
  if (a.kind == toml::Kind::String && b.kind == toml::Kind::String) return a.text == b.text;
  if (a.kind == toml::Kind::String || b.kind == toml::Kind::String) return false;
  // The written forms, without the spacing and comment around them.
  return a.render() == b.render();
}

std::optional<std::string> record_name(const toml::Item& item) {
  const toml::Item* name = item.find("name");
  if (name && name->kind == toml::Kind::String) return name->text;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> array_of_tables_indent(const toml::Document& doc,
                                                  const std::vector<std::size_t>& sections) {
  if (sections.empty()) return std::nullopt;
  std::string before = doc.sections()[sections.back()].prefix.value_or("");
  // Only what follows the last newline counts: a prefix of `\n# note\n  ` gives two spaces, while
  // a header at the very start of its line gives none.
  std::size_t nl = before.rfind('\n');
  std::string rest = nl == std::string::npos ? before : before.substr(nl + 1);
  if (rest.empty() || rest.find_first_not_of(" \t") != std::string::npos) return std::nullopt;
  return rest;
}

std::optional<std::vector<toml::Section>> write_array_of_tables(
    const toml::Document& doc, const std::vector<std::size_t>& existing, const toml::Item& value,
    const std::vector<std::string>& path, const std::optional<std::string>& indent) {
  if (value.kind != toml::Kind::Array) return std::nullopt;
  for (const toml::Item& item : value.items)
    if (!item.is_inline_table()) return std::nullopt;
  const auto& sections = doc.sections();

  // Pair by name, then by place.
  std::vector<std::optional<std::size_t>> partner(value.items.size());
  std::vector<bool> taken(existing.size(), false);
  for (std::size_t k = 0; k < value.items.size(); ++k) {
    std::optional<std::string> name = record_name(value.items[k]);
    if (!name) continue;
    for (std::size_t e = 0; e < existing.size(); ++e) {
      const toml::Entry* n = own_line(sections[existing[e]], {"name"});
      if (n && n->value.kind == toml::Kind::String && n->value.text == *name) {
        partner[k] = e;
        taken[e] = true;
        break;
      }
    }
  }
  // This pass waits until the names are settled, so a match by place cannot take a section that a
  // name has claimed. With old records a, b and new ones b, c, the new b takes index 1; c then
  // finds place 1 taken and becomes a new record.
  for (std::size_t k = 0; k < value.items.size(); ++k)
    if (!partner[k] && k < existing.size() && !taken[k]) {
      partner[k] = k;
      taken[k] = true;
    }

  std::vector<toml::Section> out;
  for (std::size_t k = 0; k < value.items.size(); ++k) {
    const toml::Item& item = value.items[k];
    toml::Section section;
    section.type = toml::SectionType::ArrayEntry;
    section.header = toml::make_key(path);
    const toml::Section* old = partner[k] ? &sections[existing[*partner[k]]] : nullptr;
    // A template for a new record's spacing: the last section with exactly its keys.
    const toml::Section* model = nullptr;
    if (!old) {
      for (std::size_t e : existing) {
        const toml::Section& s = sections[e];
        bool all = s.entries.size() == item.entries.size();
        for (const toml::Entry& ie : item.entries)
          all = all && own_line(s, toml::key_names(ie.key));
        if (all) model = &s;
      }
      if (indent) section.prefix = "\n" + *indent;
    } else {
      section.prefix = old->prefix;
      section.suffix = old->suffix;
    }
    for (const toml::Entry& ie : item.entries) {
      // A dotted key inside the record (`{ p.q = 1 }`) is written whole, as a dotted line.
      const std::vector<std::string> key = toml::key_names(ie.key);
      const toml::Entry* was = old ? own_line(*old, key) : nullptr;
      toml::Entry entry;
      // An unchanged value brings its whole old line with it; a changed one keeps the old key but
      // loses the text around the old value.
      if (was && reads_same(was->value, ie.value)) {
        entry = *was;
      } else {
        entry.key = was ? was->key : toml::make_key(key);
        entry.value = ie.value;
        entry.value.decor.prefix = " ";
        entry.value.decor.suffix.reset();
        if (!was) {
          if (indent) entry.key.front().decor.prefix = *indent;
          if (const toml::Entry* m = model ? own_line(*model, key) : nullptr)
            entry.key.back().decor.suffix = m->key.back().decor.suffix;
        }
      }
      // A copied line may have been the last of the text, without a line end, and more may now
      // follow it.
      entry.eol = "\n";
      section.entries.push_back(std::move(entry));
    }
    out.push_back(std::move(section));
  }
  return out;
}

void replace_table_array(toml::Document& doc, const std::vector<std::size_t>& existing,
                         std::vector<toml::Section> fresh, std::size_t at) {
  if (!existing.empty()) {
    at = existing.front();
    // Going from the back keeps the smaller indexes right, provided `existing` is ascending:
    // erasing from 5 does not move section 2.
    for (std::size_t k = existing.size(); k-- > 0;) {
      // Drop the old section without handing its leading text on: the new sections carry it.
      std::size_t end = doc.subtree_end(existing[k]);
      auto& sections = doc.sections();
      sections.erase(sections.begin() + static_cast<std::ptrdiff_t>(existing[k]),
                     sections.begin() + static_cast<std::ptrdiff_t>(end));
    }
  }
  // Each insertion point lies one past the section just placed, which keeps the new sections in
  // list order.
  for (toml::Section& s : fresh) at = doc.insert_section(at, std::move(s)) + 1;
}

}  // namespace velmor
