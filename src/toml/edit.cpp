// Edits of the document. Each changes only the pieces it names; what it writes anew gets the
// default layout (`key = value` on its own line, a new header after a blank line).
#include <algorithm>

#include "toml/document.hpp"

namespace velmor::toml {
namespace {

// How many leading parts two keys share.
std::size_t shared_parts(const Key& key, const std::vector<std::string>& names) {
  std::size_t n = 0;
  while (n < key.size() && n < names.size() && key[n].name == names[n]) ++n;
  return n;
}

bool blank_line(std::string_view line) {
  return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

bool starts_blank(std::string_view text) {
  std::size_t nl = text.find('\n');
  return nl != std::string_view::npos && blank_line(text.substr(0, nl + 1));
}

// What of a removed piece's leading text stays: the lines above its last blank line (a comment
// block separated from the piece by a blank line belongs to what comes before), and the blank
// line itself when the piece that follows has none of its own.
std::string kept_lead(std::string_view prefix, std::string_view successor, bool at_end = false) {
  std::size_t last_blank_start = std::string_view::npos;
  std::size_t pos = 0;
  while (pos < prefix.size()) {
    std::size_t nl = prefix.find('\n', pos);
    if (nl == std::string_view::npos) break;
    if (blank_line(prefix.substr(pos, nl + 1 - pos))) last_blank_start = pos;
    pos = nl + 1;
  }
  if (last_blank_start == std::string_view::npos) return {};
  std::string kept(prefix.substr(0, last_blank_start));
  if (!at_end && !starts_blank(successor)) kept += '\n';
  return kept;
}

// The indentation at the end of a key's or header's leading text.
std::string indentation_of(const std::optional<std::string>& prefix) {
  if (!prefix) return {};
  std::size_t nl = prefix->rfind('\n');
  std::string rest = nl == std::string::npos ? *prefix : prefix->substr(nl + 1);
  if (rest.find_first_not_of(" \t") != std::string::npos) return {};
  return rest;
}

}  // namespace

void Document::set(std::size_t s, const std::vector<std::string>& key, Item value) {
  touch();
  Section& section = sections_[s];
  if (Entry* entry = section.find(key)) {
    entry->value.replace_keep_decor(std::move(value));
    return;
  }
  if (Item* item = section.value_at(key)) {
    item->replace_keep_decor(std::move(value));
    return;
  }
  // Inside an inline table that a line holds on the way: add the rest there.
  for (Entry& entry : section.entries) {
    std::size_t n = entry.key.size();
    if (n >= key.size() || !key_starts_with(entry.key, key, n)) continue;
    Item* table = &entry.value;
    std::size_t i = n;
    while (i + 1 < key.size()) {
      Item* inner = table->find(key[i]);
      if (!inner || !inner->is_inline_table()) break;
      table = inner;
      ++i;
    }
    if (!table->is_inline_table()) continue;
    if (i + 1 == key.size()) {
      table->set(key[i], std::move(value));
      return;
    }
    Entry added;
    added.key =
        make_key(std::vector<std::string>(key.begin() + static_cast<std::ptrdiff_t>(i), key.end()));
    added.value = std::move(value);
    if (!table->entries.empty() && table->entries.back().value.decor.suffix) {
      added.value.decor.suffix = std::move(table->entries.back().value.decor.suffix);
      table->entries.back().value.decor.suffix = "";
    }
    table->entries.push_back(std::move(added));
    return;
  }
  // A new line, after the last line that shares the most leading parts.
  std::size_t best = 0, at = section.entries.size();
  for (std::size_t i = 0; i < section.entries.size(); ++i) {
    std::size_t shared = shared_parts(section.entries[i].key, key);
    if (shared > 0 && shared >= best) best = shared, at = i + 1;
  }
  Entry entry;
  entry.key = make_key(key);
  entry.value = std::move(value);
  entry.value.decor.prefix.reset();
  entry.value.decor.suffix.reset();
  entry.eol = "\n";
  if (!section.entries.empty()) {
    const Entry& before = section.entries[at == 0 ? 0 : at - 1];
    entry.key.front().decor.prefix = indentation_of(before.key.front().decor.prefix);
  }
  if (at > 0 && section.entries[at - 1].eol.empty()) {
    section.entries[at - 1].eol = "\n";
    entry.eol = "";
  } else if (at == 0 && section.entries.empty() && section.type != SectionType::Root &&
             section.eol.empty()) {
    section.eol = "\n";
    entry.eol = "";
  } else if (at == 0 && section.entries.empty() && s + 1 == sections_.size() &&
             !trailing_.empty() && section.type == SectionType::Root) {
    // Only comments so far: the first line goes after them.
    entry.key.front().decor.prefix = std::move(trailing_);
    trailing_.clear();
    if (entry.key.front().decor.prefix->back() != '\n') *entry.key.front().decor.prefix += '\n';
  }
  section.entries.insert(section.entries.begin() + static_cast<std::ptrdiff_t>(at),
                         std::move(entry));
}

bool Document::remove(std::size_t s, const std::vector<std::string>& key) {
  touch();
  Section& section = sections_[s];
  bool removed = false;
  for (std::size_t i = 0; i < section.entries.size();) {
    Entry& entry = section.entries[i];
    if (!key_starts_with(entry.key, key, key.size())) {
      ++i;
      continue;
    }
    std::string lead = entry.key.front().decor.prefix.value_or("");
    bool last_eol_empty = entry.eol.empty();
    section.entries.erase(section.entries.begin() + static_cast<std::ptrdiff_t>(i));
    removed = true;
    // The removed line's leading text: what stays of it goes to the piece that follows.
    if (i < section.entries.size()) {
      auto& next = section.entries[i].key.front().decor.prefix;
      next = kept_lead(lead, next.value_or("")) + next.value_or("");
    } else if (s + 1 < sections_.size()) {
      auto& next = sections_[s + 1].prefix;
      std::string successor = next.value_or("\n");
      next = kept_lead(lead, successor) + successor;
    } else {
      trailing_ = kept_lead(lead, trailing_, trailing_.empty()) + trailing_;
      // The text ended without a newline: so it does again, unless kept comments follow.
      if (last_eol_empty && i > 0 && trailing_.empty()) section.entries[i - 1].eol.clear();
    }
  }
  if (removed) return true;
  // An entry inside an inline table.
  for (Entry& entry : section.entries) {
    std::size_t n = entry.key.size();
    if (n >= key.size() || !key_starts_with(entry.key, key, n)) continue;
    Item* table = &entry.value;
    for (std::size_t i = n; table && i + 1 < key.size(); ++i) table = table->find(key[i]);
    if (table && table->remove(key.back())) return true;
  }
  return false;
}

std::size_t Document::insert_section(std::size_t index, Section section) {
  touch();
  index = std::clamp<std::size_t>(index, 1, sections_.size());
  // The line before the new header must end.
  Section& before = sections_[index - 1];
  if (!before.entries.empty()) {
    if (before.entries.back().eol.empty()) before.entries.back().eol = "\n";
  } else if (before.type != SectionType::Root && before.eol.empty()) {
    before.eol = "\n";
  }
  if (section.type == SectionType::Root) section.type = SectionType::Table;
  sections_.insert(sections_.begin() + static_cast<std::ptrdiff_t>(index), std::move(section));
  return index;
}

std::size_t Document::ensure_table(const std::vector<std::string>& path) {
  if (auto found = find_table(path)) return *found;
  std::size_t at = sections_.size();
  for (std::size_t n = path.size(); n-- > 1;) {
    std::vector<std::string> parent(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(n));
    std::optional<std::size_t> p = find_table(parent);
    if (!p) {
      auto entries = array_entries(parent);
      if (!entries.empty()) p = entries.back();
    }
    if (p) {
      at = subtree_end(*p);
      break;
    }
  }
  Section section;
  section.type = SectionType::Table;
  section.header = make_key(path);
  return insert_section(at, std::move(section));
}

std::size_t Document::append_array_entry(const std::vector<std::string>& path) {
  auto entries = array_entries(path);
  std::size_t at = entries.empty() ? sections_.size() : subtree_end(entries.back());
  Section section;
  section.type = SectionType::ArrayEntry;
  section.header = make_key(path);
  return insert_section(at, std::move(section));
}

void Document::remove_subtree(std::size_t i) {
  touch();
  if (i == 0 || i >= sections_.size()) return;
  std::size_t end = subtree_end(i);
  std::string lead = sections_[i].prefix.value_or("\n");
  bool ended_without_newline = false;
  if (end == sections_.size()) {
    const Section& last = sections_[end - 1];
    ended_without_newline =
        last.entries.empty() ? last.eol.empty() : last.entries.back().eol.empty();
  }
  sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(i),
                  sections_.begin() + static_cast<std::ptrdiff_t>(end));
  if (i < sections_.size()) {
    std::string successor = sections_[i].prefix.value_or("\n");
    sections_[i].prefix = kept_lead(lead, successor) + successor;
  } else {
    trailing_ = kept_lead(lead, trailing_, trailing_.empty()) + trailing_;
    if (ended_without_newline && trailing_.empty()) {
      Section& last = sections_.back();
      if (!last.entries.empty())
        last.entries.back().eol.clear();
      else if (last.type != SectionType::Root)
        last.eol.clear();
    }
  }
}

namespace {

void sort_range(std::vector<Entry>& entries, std::size_t begin, std::size_t end, std::size_t depth,
                const std::function<bool(std::string_view, std::string_view)>& less) {
  std::stable_sort(
      entries.begin() + static_cast<std::ptrdiff_t>(begin),
      entries.begin() + static_cast<std::ptrdiff_t>(end),
      [&](const Entry& a, const Entry& b) { return less(a.key[depth].name, b.key[depth].name); });
  // Inside each run of dotted lines under one name, order by the next part.
  for (std::size_t i = begin; i < end;) {
    std::size_t j = i;
    while (j < end && entries[j].key.size() > depth + 1 &&
           entries[j].key[depth].name == entries[i].key[depth].name)
      ++j;
    if (j - i > 1) sort_range(entries, i, j, depth + 1, less);
    i = std::max(j, i + 1);
  }
}

}  // namespace

void Document::sort_lines(std::size_t s,
                          const std::function<bool(std::string_view, std::string_view)>& less) {
  touch();
  auto& entries = sections_[s].entries;
  if (entries.size() < 2) return;
  bool last_open = entries.back().eol.empty();
  sort_range(entries, 0, entries.size(), 0, less);
  for (auto& entry : entries)
    if (entry.eol.empty()) entry.eol = "\n";
  if (last_open) entries.back().eol.clear();
}

}  // namespace velmor::toml
