// The plain value view of a TOML document: what a reader of records sees. Comments and layout are
// gone; every value keeps the byte span of its text so that errors can point at it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/span.hpp"

namespace velmor::toml {

// A piece of the document text. A string's span runs from its opening quote to just past its
// closing quote; a table written with a header has the span of its header, brackets included; an
// inline table the span of its braces.
using velmor::Span;

enum class Kind {
  String,
  Integer,
  Float,
  Boolean,
  OffsetDateTime,
  LocalDateTime,
  LocalDate,
  LocalTime,
  Array,
  Table,
};

// The date-time kinds keep the text as written ("1979-05-27T07:32:00Z").
struct DateTime {
  std::string text;
};

class Value;
struct TableEntry;
class Folder;

// A table keeps its entries in the order of the text; `sorted()` gives them in ascending order of
// the key's bytes, the order in which a table is shown and compared. Lookups by key scan small
// tables and go through a hash index in large ones.
class Table {
 public:
  Table() = default;
  Table(const Table& other);
  Table(Table&&) noexcept = default;
  Table& operator=(const Table& other);
  Table& operator=(Table&&) noexcept = default;
  ~Table();

  std::size_t size() const;
  bool empty() const;
  const std::string& key(std::size_t i) const;
  const Value& value(std::size_t i) const;
  Value& value(std::size_t i);
  // The entry named `key`, or nullptr.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // The text of the entry named `key` when it is a string; none when it is absent or not one.
  std::optional<std::string> find_text(std::string_view key) const;
  // Appends an entry; the caller makes sure the key is new.
  Value& add(std::string key, Value value);
  // Replaces the value of the entry named `key`, or appends one when there is none.
  Value& set(std::string_view key, Value value);
  // Indexes of the entries in ascending order of their keys' bytes.
  std::vector<std::size_t> sorted() const;
  // The span of the key of entry i, where the text had one.
  Span key_span(std::size_t i) const;
  void set_key_span(std::size_t i, Span span);

 private:
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Index = std::unordered_map<std::string, std::uint32_t, KeyHash, std::equal_to<>>;

  std::vector<TableEntry> entries_;
  std::unique_ptr<Index> index_;  // made once the table grows large

  // The position of `key`, or npos.
  std::size_t position(std::string_view key) const;
  // Appends an entry in place (the caller makes sure the key is new); gives its position.
  std::size_t append(std::string_view key, Span key_span, std::uint8_t shape, Value&& value);
  // What the reader that built the table knows of entry i (how a table came to be, what a value
  // is); nothing to anyone else.
  std::uint8_t& shape(std::size_t i);
  friend class Folder;
};

using Array = std::vector<Value>;

class Value {
 public:
  using Data = std::variant<std::string, std::int64_t, double, bool, DateTime, Array, Table>;

  Value();
  Value(Kind kind, Data data, Span span = {});

  static Value string(std::string s, Span span = {}) {
    return Value(Kind::String, std::in_place_type<std::string>, std::move(s), span);
  }
  static Value integer(std::int64_t i, Span span = {}) {
    return Value(Kind::Integer, std::in_place_type<std::int64_t>, i, span);
  }
  static Value floating(double d, Span span = {}) {
    return Value(Kind::Float, std::in_place_type<double>, d, span);
  }
  static Value boolean(bool b, Span span = {}) {
    return Value(Kind::Boolean, std::in_place_type<bool>, b, span);
  }
  static Value datetime(Kind kind, std::string text, Span span = {}) {
    return Value(kind, DateTime{std::move(text)}, span);
  }
  static Value array(Array a, Span span = {}) { return Value(Kind::Array, std::move(a), span); }
  static Value table(Table t, Span span = {});

  Kind kind() const { return kind_; }
  Span span() const { return span_; }
  void set_span(Span span) { span_ = span; }

  bool is_string() const { return kind_ == Kind::String; }
  bool is_integer() const { return kind_ == Kind::Integer; }
  bool is_float() const { return kind_ == Kind::Float; }
  bool is_boolean() const { return kind_ == Kind::Boolean; }
  bool is_datetime() const {
    return kind_ == Kind::OffsetDateTime || kind_ == Kind::LocalDateTime ||
           kind_ == Kind::LocalDate || kind_ == Kind::LocalTime;
  }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_table() const { return kind_ == Kind::Table; }

  const std::string& as_string() const { return std::get<std::string>(data_); }
  std::int64_t as_integer() const { return std::get<std::int64_t>(data_); }
  double as_float() const { return std::get<double>(data_); }
  bool as_boolean() const { return std::get<bool>(data_); }
  const DateTime& as_datetime() const { return std::get<DateTime>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Table& as_table() const { return std::get<Table>(data_); }
  Table& as_table() { return std::get<Table>(data_); }

  const Data& data() const { return data_; }

 private:
  // A scalar is built straight into the value's own storage: a temporary variant handed on would
  // be destroyed by code that must consider every kind it might hold.
  template <class Alternative>
  Value(Kind kind, std::in_place_type_t<Alternative> type, Alternative scalar, Span span)
      : kind_(kind), data_(type, std::move(scalar)), span_(span) {}

  Kind kind_;
  Data data_;
  Span span_;
};

struct TableEntry {
  std::string key;
  Value value;
  Span key_span;
  std::uint8_t shape = 0;
};

// What makes or moves a table is defined once TableEntry is complete: a vector's members may not
// be used while its element type is incomplete.
inline Value::Value() : kind_(Kind::Table), data_(Table{}) {}
inline Value::Value(Kind kind, Data data, Span span)
    : kind_(kind), data_(std::move(data)), span_(span) {}
inline Value Value::table(Table t, Span span) {
  return Value(Kind::Table, std::move(t), span);
}

inline std::size_t Table::size() const {
  return entries_.size();
}
inline bool Table::empty() const {
  return entries_.empty();
}
inline const std::string& Table::key(std::size_t i) const {
  return entries_[i].key;
}
inline const Value& Table::value(std::size_t i) const {
  return entries_[i].value;
}
inline Value& Table::value(std::size_t i) {
  return entries_[i].value;
}
inline Span Table::key_span(std::size_t i) const {
  return entries_[i].key_span;
}
inline void Table::set_key_span(std::size_t i, Span span) {
  entries_[i].key_span = span;
}
inline std::uint8_t& Table::shape(std::size_t i) {
  return entries_[i].shape;
}

// Values compare by kind and content: tables by their sorted entries, spans ignored; integers and
// floats are different kinds (5 is not 5.0).
bool operator==(const Value& a, const Value& b);
inline bool operator!=(const Value& a, const Value& b) {
  return !(a == b);
}

}  // namespace velmor::toml
