// The document model's pieces: keys, values, sections and the lookups over them.
#include "toml/document.hpp"

#include "base/text.hpp"
#include "toml/text.hpp"

namespace velmor::toml {

Key make_key(const std::vector<std::string>& names) {
  Key key;
  key.reserve(names.size());
  for (const auto& name : names) key.push_back(KeyPart{name, {}, {}, {}});
  return key;
}

Key make_dotted_key(std::string_view dotted) {
  return make_key(split_texts(dotted, '.'));
}

std::vector<std::string> key_names(const Key& key) {
  std::vector<std::string> names;
  names.reserve(key.size());
  for (const auto& part : key) names.push_back(part.name);
  return names;
}

bool key_starts_with(const Key& key, const std::vector<std::string>& names, std::size_t count) {
  if (key.size() < count) return false;
  for (std::size_t i = 0; i < count; ++i)
    if (key[i].name != names[i]) return false;
  return true;
}

std::string key_text(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += '.';
    out += key_part_text(names[i]);
  }
  return out;
}

namespace {

bool key_is(const Key& key, const std::vector<std::string>& names) {
  if (key.size() != names.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i)
    if (key[i].name != names[i]) return false;
  return true;
}

// Walks from `item` into inline tables along names[from..].
Item* descend(Item* item, const std::vector<std::string>& names, std::size_t from) {
  for (std::size_t i = from; i < names.size() && item; ++i) item = item->find(names[i]);
  return item;
}

}  // namespace

// --- Item ---

Item Item::string(std::string s) {
  Item item;
  item.kind = Kind::String;
  item.text = std::move(s);
  return item;
}
Item Item::integer_value(std::int64_t i) {
  Item item;
  item.kind = Kind::Integer;
  item.integer = i;
  return item;
}
Item Item::float_value(double d) {
  Item item;
  item.kind = Kind::Float;
  item.number = d;
  return item;
}
Item Item::boolean_value(bool b) {
  Item item;
  item.kind = Kind::Boolean;
  item.boolean = b;
  return item;
}
Item Item::datetime(Kind kind, std::string text) {
  Item item;
  item.kind = kind;
  item.text = std::move(text);
  item.raw = item.text;
  return item;
}
Item Item::array(std::vector<Item> items) {
  Item item;
  item.kind = Kind::Array;
  item.items = std::move(items);
  return item;
}
Item Item::inline_table() {
  Item item;
  item.kind = Kind::Table;
  return item;
}

const Item* Item::find(std::string_view name) const {
  if (kind != Kind::Table) return nullptr;
  for (const Entry& entry : entries) {
    if (entry.key.size() == 1 && entry.key[0].name == name) return &entry.value;
  }
  return nullptr;
}
Item* Item::find(std::string_view name) {
  return const_cast<Item*>(static_cast<const Item*>(this)->find(name));
}

bool Item::set(std::string_view name, Item value) {
  if (kind != Kind::Table) return false;
  if (Item* old = find(name)) {
    old->replace_keep_decor(std::move(value));
    return true;
  }
  Entry entry;
  entry.key = make_key({std::string(name)});
  entry.value = std::move(value);
  if (!entries.empty() && entries.back().value.decor.suffix &&
      !entries.back().value.decor.suffix->empty()) {
    // `{ a = 1 }`: the space before the brace moves to the new last entry.
    entry.value.decor.suffix = std::move(entries.back().value.decor.suffix);
    entries.back().value.decor.suffix = "";
  }
  entries.push_back(std::move(entry));
  return true;
}

bool Item::remove(std::string_view name) {
  if (kind != Kind::Table) return false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].key.size() == 1 && entries[i].key[0].name == name) {
      std::optional<std::string> last_suffix = entries.back().value.decor.suffix;
      bool was_last = i + 1 == entries.size();
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
      if (was_last && !entries.empty()) entries.back().value.decor.suffix = last_suffix;
      if (entries.empty()) trailing = last_suffix && !last_suffix->empty() ? " " : "";
      return true;
    }
  }
  return false;
}

void Item::replace_keep_decor(Item other) {
  Decor decor = std::move(this->decor);
  *this = std::move(other);
  this->decor = std::move(decor);
}

void replace_toml_string(Item& value, std::string text) {
  value.replace_keep_decor(Item::string(std::move(text)));
}

void Item::clear_written_form() {
  if (kind != Kind::LocalDate && kind != Kind::LocalTime && kind != Kind::LocalDateTime &&
      kind != Kind::OffsetDateTime)
    raw.clear();
  for (Item& item : items) item.clear_written_form();
  for (Entry& entry : entries) entry.value.clear_written_form();
}

// --- Section ---

Entry* Section::find(const std::vector<std::string>& names) {
  for (Entry& entry : entries)
    if (key_is(entry.key, names)) return &entry;
  return nullptr;
}
const Entry* Section::find(const std::vector<std::string>& names) const {
  return const_cast<Section*>(this)->find(names);
}

Item* Section::value_at(const std::vector<std::string>& names) {
  for (Entry& entry : entries) {
    std::size_t n = entry.key.size();
    if (n <= names.size() && key_starts_with(entry.key, names, n)) {
      if (Item* item = descend(&entry.value, names, n)) return item;
    }
  }
  return nullptr;
}
const Item* Section::value_at(const std::vector<std::string>& names) const {
  return const_cast<Section*>(this)->value_at(names);
}

bool Section::has_prefix(const std::vector<std::string>& names) const {
  for (const Entry& entry : entries)
    if (key_starts_with(entry.key, names, names.size())) return true;
  return false;
}

// --- Document ---

Document::Document() {
  sections_.emplace_back();
}

std::optional<std::size_t> Document::find_table(const std::vector<std::string>& path) const {
  for (std::size_t i = 1; i < sections_.size(); ++i)
    if (sections_[i].type == SectionType::Table && key_is(sections_[i].header, path)) return i;
  return std::nullopt;
}

std::vector<std::size_t> Document::array_entries(const std::vector<std::string>& path) const {
  std::vector<std::size_t> out;
  for (std::size_t i = 1; i < sections_.size(); ++i)
    if (sections_[i].type == SectionType::ArrayEntry && key_is(sections_[i].header, path))
      out.push_back(i);
  return out;
}

std::size_t Document::subtree_end(std::size_t i) const {
  if (i == 0) return 1;
  const Key& head = sections_[i].header;
  std::vector<std::string> path = key_names(head);
  std::size_t j = i + 1;
  while (j < sections_.size()) {
    const Key& other = sections_[j].header;
    if (other.size() <= path.size() || !key_starts_with(other, path, path.size())) break;
    ++j;
  }
  return j;
}

}  // namespace velmor::toml
