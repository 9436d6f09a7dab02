/*
 * Reads single values as strings, booleans, floating point numbers or plain values, and turns a
 * mismatch into an error that names what was found. The Source decides the differences: a
 * date-time reads as a string for Settings but as a table without keys for Document, and only
 * Document errors get a span. The readers build their errors with invalid_type and pass them
 * through `located`.
 */
#include "toml/record.hpp"

#include <numeric>

namespace velmor::toml {

// Leaves a span that is already there, so an error passed outward keeps the innermost place.
Error located(Error error, Span span, Source source) {
  if (source == Source::Document && !error.span().known && span.known) error.at(span);
  return error;
}

Error located(Error error, const Value& value, Source source) {
  return located(std::move(error), value.span(), source);
}

namespace detail {

// Gives positions in the table: by sorted key for Settings, in the table's own order for Document.
std::vector<std::size_t> walk_order(const Table& table, Source source) {
  if (source == Source::Settings) return table.sorted();
  std::vector<std::size_t> order(table.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  return order;
}

const Table* as_table_for_reading(const Value& value, Source source) {
  // Static, so that the pointer handed out for a date-time stays valid after the return.
  static const Table no_keys;
  if (value.is_table()) return &value.as_table();
  if (value.is_datetime() && source == Source::Document) return &no_keys;
  return nullptr;
}

}  // namespace detail

Result<std::string> read_string(const Value& value, Source source) {
  if (value.is_string()) return value.as_string();
  if (value.is_datetime() && source == Source::Settings) return value.as_datetime().text;
  return located(invalid_type(describe_found(value, source), "a string"), value, source);
}

Result<bool> read_bool(const Value& value, Source source) {
  if (value.is_boolean()) return value.as_boolean();
  return located(invalid_type(describe_found(value, source), "a boolean"), value, source);
}

Result<double> read_f64(const Value& value, Source source) {
  if (value.is_float()) return value.as_float();
  // Integers are accepted too; beyond 2^53 in size the result may be rounded.
  if (value.is_integer()) return static_cast<double>(value.as_integer());
  return located(invalid_type(describe_found(value, source), "f64"), value, source);
}

Result<float> read_f32(const Value& value, Source source) {
  if (value.is_float()) return static_cast<float>(value.as_float());
  if (value.is_integer()) return static_cast<float>(value.as_integer());
  return located(invalid_type(describe_found(value, source), "f32"), value, source);
}

Result<Value> read_any(const Value& value, Source) {
  return value;
}

namespace {

void datetimes_as_text(Value& value) {
  if (value.is_datetime()) {
    // The new string is complete before it replaces the date-time it was read from, and it keeps
    // the span.
    value = Value::string(value.as_datetime().text, value.span());
  } else if (value.is_array()) {
    for (Value& item : value.as_array()) datetimes_as_text(item);
  } else if (value.is_table()) {
    Table& table = value.as_table();
    for (std::size_t i = 0; i < table.size(); ++i) datetimes_as_text(table.value(i));
  }
}

}  // namespace

Result<Value> read_raw_value(const Value& value, Source) {
  Value copy = value;
  datetimes_as_text(copy);
  return copy;
}

}  // namespace velmor::toml
