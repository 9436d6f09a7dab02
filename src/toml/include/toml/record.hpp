// The typed reader: maps TOML values onto records, refusing what does not fit in the words of
// record_messages.hpp.
//
// A reader of T is any callable `Result<T>(const Value&, Source)`; a refusal is an Error of kind
// ErrorKind::TomlRecord that knows where it lies (Error::span and Error::key_path). The primitives
// below are readers; `sequence_of`, `map_of`, `spanned`, `EnumReader` and `RecordReader` make
// readers out of readers. A record is declared once, field by field in declared order:
//
//   const auto flow_spec = RecordReader<FlowSpec>("FlowSpec")
//       .required("start", &FlowSpec::start, read_string);
//   const auto node_spec = RecordReader<NodeSpec>("NodeSpec")
//       .required("id", &NodeSpec::id, spanned(read_string))
//       .optional("label", &NodeSpec::label, read_string)
//       .optional("params", &NodeSpec::params, read_any);
//   Result<PipelineFile> file = read_text(text, pipeline_file);
//
// An optional field that is not written keeps the value the record's default constructor gives it.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "toml/error.hpp"
#include "toml/parse.hpp"
#include "toml/record_messages.hpp"
#include "toml/value.hpp"

namespace velmor::toml {

// The type a reader gives.
template <typename Fn>
using read_type_t = typename std::invoke_result_t<const Fn&, const Value&, Source>::value_type;

// Gives `error` the span of `value` when it has none yet and spans are shown for this source, so
// that an error points at the innermost value it is known to concern.
Error located(Error error, const Value& value, Source source);
// The same for a span of its own (a key's span).
Error located(Error error, Span span, Source source);

// --- Primitive readers -------------------------------------------------------------------------

// A string of any TOML form. From settings, a date-time is taken as its text.
Result<std::string> read_string(const Value& value, Source source);
Result<bool> read_bool(const Value& value, Source source);
// A decimal: a float, or an integer converted to the nearest double. Never the reverse.
Result<double> read_f64(const Value& value, Source source);
Result<float> read_f32(const Value& value, Source source);
// Any TOML value, taken unchanged.
Result<Value> read_any(const Value& value, Source source);
// Any TOML value, with every date-time at any depth turned into the string of its text.
Result<Value> read_raw_value(const Value& value, Source source);

// The name of a whole-number type as refusals write it: i8 ... i64, u8 ... u64.
template <typename T>
constexpr std::string_view integer_type_name() {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
  if constexpr (std::is_signed_v<T>) {
    if constexpr (sizeof(T) == 1)
      return "i8";
    else if constexpr (sizeof(T) == 2)
      return "i16";
    else if constexpr (sizeof(T) == 4)
      return "i32";
    else
      return "i64";
  } else {
    if constexpr (sizeof(T) == 1)
      return "u8";
    else if constexpr (sizeof(T) == 2)
      return "u16";
    else if constexpr (sizeof(T) == 4)
      return "u32";
    else
      return "u64";
  }
}

// A whole number of type T: a TOML integer inside T's range. A float is refused as a wrong type,
// an integer outside the range as a wrong value.
template <typename T>
Result<T> read_integer(const Value& value, Source source) {
  constexpr std::string_view name = integer_type_name<T>();
  if (!value.is_integer())
    return located(invalid_type(describe_found(value, source), name), value, source);
  const std::int64_t i = value.as_integer();
  bool fits;
  if constexpr (std::is_signed_v<T>) {
    fits = i >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
           i <= static_cast<std::int64_t>(std::numeric_limits<T>::max());
  } else {
    fits = i >= 0 && static_cast<std::uint64_t>(i) <= std::numeric_limits<T>::max();
  }
  if (!fits) return located(invalid_value(describe_integer(i), name), value, source);
  return static_cast<T>(i);
}

// --- Readers made of readers -------------------------------------------------------------------

// A value with the span of its text.
template <typename T>
struct Spanned {
  T value{};
  Span span;
};

template <typename Fn>
auto spanned(Fn read) {
  using T = read_type_t<Fn>;
  return [read = std::move(read)](const Value& value, Source source) -> Result<Spanned<T>> {
    auto result = read(value, source);
    if (!result.ok()) return std::move(result).error();
    return Spanned<T>{std::move(result).value(), value.span()};
  };
}

// A reader of an optional member: what `read` gives, held in a std::optional.
template <typename Fn>
auto present(Fn read) {
  using T = read_type_t<Fn>;
  return [read = std::move(read)](const Value& value, Source source) -> Result<std::optional<T>> {
    auto result = read(value, source);
    if (!result.ok()) return std::move(result).error();
    return std::optional<T>(std::move(result).value());
  };
}

// The reader `accessor` gives back, asked for at each reading. Readers kept in function-local
// statics name each other through it, in any order and also recursively.
template <typename Reader>
auto deferred(const Reader& (*accessor)()) {
  return [accessor](const Value& value, Source source) { return (*accessor)()(value, source); };
}

// An array, each element read by `read` in order; the first element refused ends the reading.
template <typename Fn>
auto sequence_of(Fn read) {
  using T = read_type_t<Fn>;
  return [read = std::move(read)](const Value& value, Source source) -> Result<std::vector<T>> {
    if (!value.is_array()) {
      return located(invalid_type(describe_found(value, source), "a sequence"), value, source);
    }
    std::vector<T> items;
    items.reserve(value.as_array().size());
    for (const Value& element : value.as_array()) {
      auto item = read(element, source);
      if (!item.ok()) return located(std::move(item).error(), element, source);
      items.push_back(std::move(item).value());
    }
    return items;
  };
}

namespace detail {
// The entries of a table in the order the source walks them.
std::vector<std::size_t> walk_order(const Table& table, Source source);
// The table a record or map reads a value as, or none when the value is no table. From a
// document a date-time reads as a table without keys.
const Table* as_table_for_reading(const Value& value, Source source);
}  // namespace detail

// A table of named entries, each value read by `read`; keys end up in ascending byte order.
template <typename Fn>
auto map_of(Fn read) {
  using T = read_type_t<Fn>;
  return [read = std::move(read)](const Value& value,
                                  Source source) -> Result<std::map<std::string, T>> {
    const Table* table = detail::as_table_for_reading(value, source);
    if (table == nullptr) {
      return located(invalid_type(describe_found(value, source), "a map"), value, source);
    }
    std::map<std::string, T> entries;
    for (std::size_t i : detail::walk_order(*table, source)) {
      auto entry = read(table->value(i), source);
      if (!entry.ok()) {
        return located(std::move(entry).error(), table->value(i), source).under_key(table->key(i));
      }
      entries.emplace(table->key(i), std::move(entry).value());
    }
    return entries;
  };
}

// An enumeration: a string naming a variant, or a table whose one key names it and whose value
// is an empty table or an empty array.
template <typename E>
class EnumReader {
 public:
  explicit EnumReader(std::vector<std::pair<std::string, E>> variants)
      : variants_(std::move(variants)) {
    for (const auto& v : variants_) names_.push_back(v.first);
  }

  Result<E> operator()(const Value& value, Source source) const {
    if (value.is_string() || (value.is_datetime() && source == Source::Settings)) {
      const std::string& word = value.is_string() ? value.as_string() : value.as_datetime().text;
      return lookup(word, value.span(), source);
    }
    if (value.is_table()) {
      const Table& table = value.as_table();
      if (table.size() != 1) {
        return located(refusal(table.empty() ? "wanted exactly 1 element, found 0 elements"
                                             : "wanted exactly 1 element, more than 1 element"),
                       value, source);
      }
      Span key_span = table.key_span(0);
      if (!key_span.known) key_span = value.span();
      auto variant = lookup(table.key(0), key_span, source);
      if (!variant.ok()) return variant;
      if (const Status unit = unit_check(table.value(0)); !unit.ok()) {
        return located(refusal(unit.error().root()), table.value(0), source);
      }
      return variant;
    }
    if (source == Source::Settings) return invalid_type("unit variant", "string only");
    return located(refusal("wanted string or table"), value, source);
  }

  const std::vector<std::string>& names() const { return names_; }

 private:
  Result<E> lookup(const std::string& word, Span span, Source source) const {
    for (const auto& v : variants_) {
      if (v.first == word) return v.second;
    }
    return located(de_error_unknown_variant(word, names_), span, source);
  }

  // Whether the value under a variant's key stands for "nothing": the failure says why not.
  static Status unit_check(const Value& inner) {
    if (inner.is_table()) {
      if (inner.as_table().empty()) return ok();
      return Error("expected empty table");
    }
    if (inner.is_array()) {
      if (inner.as_array().empty()) return ok();
      return Error("expected empty array");
    }
    return Error("expected table, found " + std::string(kind_word(inner)));
  }

  std::vector<std::pair<std::string, E>> variants_;
  std::vector<std::string> names_;
};

// A record: a table whose keys name its fields, or an array of its field values in declared
// order. Keys that name no field are passed over unless the record refuses them.
template <typename R>
class RecordReader {
 public:
  // `name` is the record's type name, as "struct {name}" in refusals.
  explicit RecordReader(const std::string& name) : expected_("struct " + name) {}

  // A field that must be given.
  template <typename M, typename Fn>
  RecordReader& required(std::string key, M R::*member, Fn read) {
    add(std::move(key), true, member, std::move(read));
    return *this;
  }
  // A field that may be left out; then it keeps the default-constructed record's value.
  template <typename M, typename Fn>
  RecordReader& optional(std::string key, M R::*member, Fn read) {
    add(std::move(key), false, member, std::move(read));
    return *this;
  }
  // Refuses keys that name no field: "unknown field `{}`, expected {}".
  RecordReader& refuse_unknown_fields() {
    refuse_unknown_ = true;
    return *this;
  }

  // "struct {name}", what a refusal of a value given in the record's place expects.
  const std::string& expected() const { return expected_; }
  // How many fields the record declares: the most items its positional form reads.
  std::size_t field_count() const { return fields_.size(); }

  Result<R> operator()(const Value& value, Source source) const {
    if (value.is_array()) return read_array(value, source);
    const Table* table = detail::as_table_for_reading(value, source);
    if (table == nullptr) {
      return located(invalid_type(describe_found(value, source), expected_), value, source);
    }
    R record{};
    std::vector<bool> met(fields_.size(), false);
    for (std::size_t i : detail::walk_order(*table, source)) {
      const std::string& key = table->key(i);
      const std::size_t f = field_index(key);
      Span key_span = table->key_span(i);
      if (!key_span.known) key_span = table->value(i).span();
      if (f == fields_.size()) {
        if (refuse_unknown_) return located(unknown_field(key, field_names()), key_span, source);
        continue;
      }
      if (met[f]) return located(de_error_duplicate_field(key), key_span, source);
      met[f] = true;
      if (Status filled = fields_[f].read(table->value(i), source, record); !filled.ok()) {
        return located(std::move(filled).error(), table->value(i), source).under_key(key);
      }
    }
    for (std::size_t f = 0; f < fields_.size(); ++f) {
      if (fields_[f].required && !met[f]) {
        return located(missing_field(fields_[f].key), value, source);
      }
    }
    return record;
  }

 private:
  struct Field {
    std::string key;
    bool required;
    std::function<Status(const Value&, Source, R&)> read;
  };

  template <typename M, typename Fn>
  void add(std::string key, bool required, M R::*member, Fn read) {
    fields_.push_back(Field{
        std::move(key), required,
        [member, read = std::move(read)](const Value& value, Source source, R& record) -> Status {
          VELMOR_TRY_ASSIGN(record.*member, read(value, source));
          return ok();
        }});
  }

  std::size_t field_index(const std::string& key) const {
    std::size_t f = 0;
    while (f < fields_.size() && fields_[f].key != key) ++f;
    return f;
  }

  std::vector<std::string> field_names() const {
    std::vector<std::string> names;
    for (const Field& f : fields_) names.push_back(f.key);
    return names;
  }

  // The positional form: item i is the value of field i. Fields without an item keep their
  // default unless they are required. Items past the last field are passed over in a document
  // and refused in settings.
  Result<R> read_array(const Value& value, Source source) const {
    const Array& items = value.as_array();
    R record{};
    for (std::size_t f = 0; f < fields_.size(); ++f) {
      if (f >= items.size()) {
        if (!fields_[f].required) continue;
        const std::string count = std::to_string(fields_.size());
        return located(de_error_invalid_length(
                           items.size(), expected_ + " with " + count +
                                             (fields_.size() == 1 ? " element" : " elements")),
                       value, source);
      }
      if (Status filled = fields_[f].read(items[f], source, record); !filled.ok()) {
        return located(std::move(filled).error(), items[f], source);
      }
    }
    // Checked once every field is read, so a bad item is reported before the extra ones.
    if (source == Source::Settings && items.size() > fields_.size()) {
      return located(de_error_invalid_length(items.size(), "fewer elements in array"), value,
                     source);
    }
    return record;
  }

  std::string expected_;
  std::vector<Field> fields_;
  bool refuse_unknown_ = false;
};

// --- Whole texts and settings ------------------------------------------------------------------

// Parses `text` and reads its top-level table with `read`; a syntax failure and a record that
// does not fit both give the failure not yet rendered, for callers that word it themselves.
template <typename Fn>
Result<read_type_t<Fn>> read_document(std::string_view text, const Fn& read) {
  VELMOR_TRY_ASSIGN(Value root, parse_value(text));
  // The top-level table has no text of its own; a field missing there is shown at the start.
  if (!root.span().known) root.set_span(Span::of(0, 0));
  return read(root, Source::Document);
}

// The same as an Error of kind TomlRecord whose root is the rendered error over `text`.
template <typename Fn>
Result<read_type_t<Fn>> read_text(std::string_view text, const Fn& read) {
  auto result = read_document(text, read);
  if (!result.ok()) return to_error(text, result.error(), ErrorKind::TomlRecord);
  return result;
}

// Reads a plain value the program holds (a node's settings) with `read`.
template <typename Fn>
Result<read_type_t<Fn>> read_settings(const Value& value, const Fn& read) {
  return read(value, Source::Settings);
}

}  // namespace velmor::toml
