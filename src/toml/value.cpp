/*
 * Keeps a table's entries in the order they were added and finds them by key, and compares whole
 * values by meaning. Lookups go through `position`, which scans small tables and uses the hash
 * index of larger ones; `append` adds the entries and keeps that index in step. Comparison walks
 * both trees together, with table keys in sorted order and date-times in one spelling.
 */
#include "toml/value.hpp"

#include <algorithm>
#include <numeric>

namespace velmor::toml {

namespace {

// Tables up to this size are searched by a scan; larger ones keep a hash index.
constexpr std::size_t kIndexFrom = 16;

}  // namespace

// The index holds positions, not pointers, so a copy of it fits the copied entries.
Table::Table(const Table& other)
    : entries_(other.entries_),
      index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}

Table& Table::operator=(const Table& other) {
  // Makes the full copy first and then moves it in, so a failed copy leaves this table as it was.
  if (this != &other) *this = Table(other);
  return *this;
}

Table::~Table() = default;

std::size_t Table::position(std::string_view key) const {
  if (index_) {
    auto it = index_->find(key);
    return it == index_->end() ? std::string_view::npos : it->second;
  }
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].key == key) return i;
  return std::string_view::npos;
}

// The pointer leads into the entries and may dangle after the next append.
const Value* Table::find(std::string_view key) const {
  std::size_t i = position(key);
  return i == std::string_view::npos ? nullptr : &entries_[i].value;
}

Value* Table::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Table*>(this)->find(key));
}

// An absent key and a value that is no string both give none.
std::optional<std::string> Table::find_text(std::string_view key) const {
  const Value* value = find(key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->as_string();
}

// Does not look for an equal key; a caller that wants keys to stay unique must check first, as
// `set` does.
std::size_t Table::append(std::string_view key, Span key_span, std::uint8_t shape, Value&& value) {
  if (entries_.empty()) entries_.reserve(4);
  auto i = static_cast<std::uint32_t>(entries_.size());
  TableEntry& entry =
      entries_.emplace_back(TableEntry{std::string(key), std::move(value), key_span, shape});
  if (index_) {
    // Once built, the index must get each new entry, since `position` no longer scans.
    index_->emplace(entry.key, i);
  } else if (entries_.size() > kIndexFrom) {
    // Built when the 17th entry arrives, from all entries including the new one, with room for 34.
    index_ = std::make_unique<Index>();
    index_->reserve(2 * entries_.size());
    for (std::uint32_t k = 0; k < entries_.size(); ++k) index_->emplace(entries_[k].key, k);
  }
  return i;
}

Value& Table::add(std::string key, Value value) {
  // Entries added this way carry an empty key span and shape 0.
  return entries_[append(key, Span{}, 0, std::move(value))].value;
}

Value& Table::set(std::string_view key, Value value) {
  // Replaces only the value: the key keeps its position, span and shape.
  if (Value* existing = find(key)) return *existing = std::move(value);
  return add(std::string(key), std::move(value));
}

// Gives positions and leaves the entries where they are.
std::vector<std::size_t> Table::sorted() const {
  std::vector<std::size_t> order(entries_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(),
            [this](std::size_t a, std::size_t b) { return entries_[a].key < entries_[b].key; });
  return order;
}

namespace {

// A date-time in one spelling, so that equal instants written alike compare equal: `T` as the
// separator, upper-case `Z`, a zero offset as `Z`, no trailing zeros in the fraction.
std::string normal_datetime(std::string_view text) {
  // `1979-05-27 07:32:00.500+00:00` becomes `1979-05-27T07:32:00.5Z`. Other offsets are not
  // converted, so one instant written with two different offsets compares unequal.
  std::string s(text);
  if (s.size() > 10 && (s[10] == ' ' || s[10] == 't')) s[10] = 'T';
  if (!s.empty() && s.back() == 'z') s.back() = 'Z';
  if (s.size() >= 6) {
    std::string_view tail(s.data() + s.size() - 6, 6);
    // Shortens the string that `tail` points into, so `tail` must not be used afterwards.
    if (tail == "+00:00" || tail == "-00:00") s.replace(s.size() - 6, 6, "Z");
  }
  std::size_t dot = s.find('.');
  if (dot != std::string::npos) {
    std::size_t end = dot + 1;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
    // Moves back over the zeros: for `.500` only the 5 stays, and the erase keeps what follows the
    // digits.
    std::size_t last = end;
    while (last > dot + 1 && s[last - 1] == '0') --last;
    // A fraction of zeros alone, such as `.000`, goes together with its dot.
    if (last == dot + 1) last = dot;
    s.erase(last, end - last);
  }
  return s;
}

}  // namespace

// Spans play no part. Kinds must match, so integer 1 differs from float 1.0, and a NaN is unequal
// even to itself.
bool operator==(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::String:
      return a.as_string() == b.as_string();
    case Kind::Integer:
      return a.as_integer() == b.as_integer();
    case Kind::Float:
      return a.as_float() == b.as_float();
    case Kind::Boolean:
      return a.as_boolean() == b.as_boolean();
    case Kind::Array:
      return a.as_array() == b.as_array();
    case Kind::Table: {
      const Table& x = a.as_table();
      const Table& y = b.as_table();
      if (x.size() != y.size()) return false;
      // Sorting both sides makes the order of keys irrelevant, while the order of array items
      // counts.
      auto xs = x.sorted(), ys = y.sorted();
      for (std::size_t i = 0; i < xs.size(); ++i) {
        if (x.key(xs[i]) != y.key(ys[i])) return false;
        if (x.value(xs[i]) != y.value(ys[i])) return false;
      }
      return true;
    }
    default:
      return normal_datetime(a.as_datetime().text) == normal_datetime(b.as_datetime().text);
  }
}

}  // namespace velmor::toml
