// Folding `key = value` lines and table headers into nested tables, with the checks TOML makes on
// keys: none defined twice, nothing extends a value that is not a table, a table defined by a
// header is not reopened by a dotted key. Both readers use it: the document's checks and view
// (builder.cpp) and the direct reader of the value view (value_parser.cpp).
//
// The folder builds the value tree and marks each entry with what the checks need to know of it
// (how a table came to be, what a value is). When only checking, the leaves are empty stand-ins.
// A fault is recorded once (the first one) and the piece that caused it is left out, so the
// caller may go on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "toml/error.hpp"
#include "toml/value.hpp"

namespace velmor::toml {

// A key part as the folder needs it. The name must stay valid while the folder lives.
struct KeyRef {
  std::string_view name;
  Span span;
};

class Folder {
 public:
  // A table being filled; empty after a fault.
  struct Place {
    Value* table = nullptr;
    explicit operator bool() const { return table != nullptr; }
  };

  bool failed() const { return failed_; }
  // The first fault, once there is one.
  const Error& fault() const { return fault_; }
  Place root() { return {&root_}; }
  // Opens the table of a `[header]` or a new entry of a `[[header]]`; the path becomes the
  // header's names. An empty place when the header breaks the rules.
  Place open_header(const KeyRef* parts, std::size_t count, bool array, Span span);
  // Walks (and makes) the tables of a dotted key's leading parts below `table` and checks that
  // the last part is new there. Gives the table that receives the last part, or an empty place.
  // The key's names go on the path (for the messages of faults below); `pop_path` takes them off.
  Place resolve(Place table, const KeyRef* parts, std::size_t count);
  // Adds the last part of a resolved key; `kind` is what the value is (also when `value` is an
  // empty stand-in).
  void add(Place table, const KeyRef& last, Kind kind, Value value);

  std::size_t path_size() const { return path_.size(); }
  void pop_path(std::size_t size) { path_.resize(size); }

  // The value view built so far (moved out).
  Value take() { return std::move(root_); }

 private:
  Error fault_;
  bool failed_ = false;
  Value root_;
  std::vector<std::string_view> path_;

  std::size_t add_entry(Table& table, const KeyRef& part, std::uint8_t shape, Value value);
  void fault(std::string message, Span span, std::vector<std::string> key_path);
  std::vector<std::string> path_names() const;
  void duplicate(const KeyRef& part);
  void extend(const KeyRef* parts, std::size_t i, std::uint8_t shape);
};

}  // namespace velmor::toml
