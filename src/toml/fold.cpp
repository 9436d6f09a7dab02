#include "toml/fold.hpp"

#include "fmt/format.h"
#include "toml/document.hpp"
#include "toml/text.hpp"

namespace velmor::toml {
namespace {

// An entry's shape: the low bits say what it is, the high bits a leaf value's kind.
enum Shape : std::uint8_t {
  kImplicit = 0,  // a table named on the way to a header
  kHeader = 1,    // a table defined by a header
  kDotted = 2,    // a table made by a dotted key
  kTableArray = 3,
  kLeaf = 4,
  kTypeMask = 7,
};

std::uint8_t leaf_shape(Kind kind) {
  return static_cast<std::uint8_t>(kLeaf | (static_cast<unsigned>(kind) << 3));
}
std::uint8_t type_of(std::uint8_t shape) {
  return shape & kTypeMask;
}

const char* type_word(std::uint8_t shape) {
  if (type_of(shape) == kTableArray) return "array";
  switch (static_cast<Kind>(shape >> 3)) {
    case Kind::String:
      return "string";
    case Kind::Integer:
      return "integer";
    case Kind::Float:
      return "float";
    case Kind::Boolean:
      return "boolean";
    case Kind::Array:
      return "array";
    case Kind::Table:
      return "inline table";
    default:
      return "datetime";
  }
}

}  // namespace

std::size_t Folder::add_entry(Table& table, const KeyRef& part, std::uint8_t shape, Value value) {
  return table.append(part.name, part.span, shape, std::move(value));
}

void Folder::fault(std::string message, Span span, std::vector<std::string> key_path) {
  if (failed_) return;
  failed_ = true;
  fault_ = syntax_error(std::move(message), span);
  for (auto key = key_path.rbegin(); key != key_path.rend(); ++key) fault_.under_key(*key);
}

std::vector<std::string> Folder::path_names() const {
  return std::vector<std::string>(path_.begin(), path_.end());
}

void Folder::duplicate(const KeyRef& part) {
  if (failed_) return;
  std::vector<std::string> path = path_names();
  std::string where = path.empty() ? "document root" : fmt::format("table `{}`", key_text(path));
  path.emplace_back(part.name);
  fault(fmt::format("duplicate key `{}` in {}", key_part_text(part.name), where), part.span,
        std::move(path));
}

void Folder::extend(const KeyRef* parts, std::size_t i, std::uint8_t shape) {
  if (failed_) return;
  std::vector<std::string> names;
  for (std::size_t k = 0; k <= i; ++k) names.emplace_back(parts[k].name);
  Span span;
  if (parts[0].span.known && parts[i].span.known)
    span = Span::of(parts[0].span.start, parts[i].span.end);
  fault(fmt::format("dotted key `{}` attempted to extend non-table type ({})", key_text(names),
                    type_word(shape)),
        span, path_names());
}

Folder::Place Folder::open_header(const KeyRef* parts, std::size_t count, bool array, Span span) {
  path_.clear();
  if (count == 0) return {};
  Value* current = &root_;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    const KeyRef& part = parts[i];
    Table& table = current->as_table();
    std::size_t at = table.position(part.name);
    if (at == std::string_view::npos) {
      at = add_entry(table, part, kImplicit, Value());
      current = &table.value(at);
    } else if (type_of(table.shape(at)) == kTableArray) {
      current = &table.value(at).as_array().back();
    } else if (type_of(table.shape(at)) == kLeaf) {
      extend(parts, i, table.shape(at));
      return {};
    } else {
      current = &table.value(at);
    }
    path_.push_back(part.name);
  }
  const KeyRef& last = parts[count - 1];
  Table& table = current->as_table();
  std::size_t at = table.position(last.name);
  if (!array) {
    if (at == std::string_view::npos) {
      at = add_entry(table, last, kHeader, Value::table(Table{}, span));
    } else if (table.shape(at) == kImplicit) {
      table.shape(at) = kHeader;
      table.value(at).set_span(span);
    } else {
      duplicate(last);
      return {};
    }
    path_.push_back(last.name);
    return {&table.value(at)};
  }
  if (at == std::string_view::npos) {
    at = add_entry(table, last, kTableArray, Value::array(Array{}, span));
  } else if (type_of(table.shape(at)) != kTableArray) {
    duplicate(last);
    return {};
  }
  path_.push_back(last.name);
  Array& entries = table.value(at).as_array();
  entries.push_back(Value::table(Table{}, span));
  return {&entries.back()};
}

Folder::Place Folder::resolve(Place place, const KeyRef* parts, std::size_t count) {
  if (count == 0) return {};
  Value* current = place.table;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    const KeyRef& part = parts[i];
    Table& table = current->as_table();
    std::size_t at = table.position(part.name);
    if (at == std::string_view::npos) {
      at = add_entry(table, part, kDotted, Value::table(Table{}, part.span));
    } else if (std::uint8_t shape = table.shape(at); shape == kHeader) {
      duplicate(part);
      return {};
    } else if (shape != kImplicit && shape != kDotted) {
      extend(parts, i, shape);
      return {};
    } else {
      table.shape(at) = kDotted;
    }
    path_.push_back(part.name);
    current = &table.value(at);
  }
  const KeyRef& last = parts[count - 1];
  if (current->as_table().position(last.name) != std::string_view::npos) {
    duplicate(last);
    return {};
  }
  path_.push_back(last.name);
  return {current};
}

void Folder::add(Place place, const KeyRef& last, Kind kind, Value value) {
  add_entry(place.table->as_table(), last, leaf_shape(kind), std::move(value));
}

}  // namespace velmor::toml
