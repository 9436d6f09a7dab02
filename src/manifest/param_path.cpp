/*
 * Walks dotted paths through a node's TOML settings to read one value, set one value, or list the
 * values that a declared path with `[]` segments stands for. Reading and setting take a segment as
 * a key in a table and as a position in a list, while listing expands each `[]` into concrete
 * positions. Found values are returned as pointers into the caller's settings, so they last only
 * as long as those settings stay unchanged. A separate test tells which value types are plain
 * data.
 */
#include "manifest/param_path.hpp"

#include <charconv>

#include "base/text.hpp"

namespace velmor {

// Splits at the first dot only: "a.b.c" gives "a" and "b.c". No dot, a leading dot, or a first dot
// that ends the text gives none. Both parts are views into the given text.
std::optional<std::pair<std::string_view, std::string_view>> split_first_dot(
    std::string_view text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size()) return std::nullopt;
  return std::make_pair(text.substr(0, dot), text.substr(dot + 1));
}

// Takes digits with one optional leading plus: "3" and "+3" both give 3, while "-1", "++3" and "+"
// give none. Digits that overflow 64 bits also give none, through the from_chars error.
std::optional<std::uint64_t> parse_param_index(std::string_view segment) {
  if (!segment.empty() && segment.front() == '+') segment.remove_prefix(1);
  if (segment.empty()) return std::nullopt;
  for (char c : segment) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t index = 0;
  auto [end, ec] = std::from_chars(segment.data(), segment.data() + segment.size(), index);
  if (ec != std::errc() || end != segment.data() + segment.size()) return std::nullopt;
  return index;
}

// With `a = [5, 6]`, "a.1" finds the 6. A missing key, a position past the end, or segments left
// over once a plain value is reached give null.
const toml::Value* parse_param_path(const toml::Value& settings, std::string_view path) {
  const toml::Value* current = &settings;
  for (std::string_view segment : split_text(path, '.')) {
    if (current->is_array()) {
      auto index = parse_param_index(segment);
      const auto& items = current->as_array();
      if (!index || *index >= items.size()) return nullptr;
      current = &items[*index];
    } else if (current->is_table()) {
      current = current->as_table().find(segment);
      if (current == nullptr) return nullptr;
    } else {
      return nullptr;
    }
  }
  return current;
}

// Creates missing tables on the way but never grows a list. The error arises only at a list that
// was already there, before anything has been created or replaced, so a failed call leaves the
// settings as they were.
Status set_param_path(toml::Value& settings, std::string_view path, toml::Value value) {
  if (!settings.is_table()) settings = toml::Value::table({});
  const std::vector<std::string_view> segments = split_text(path, '.');
  toml::Value* current = &settings;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const std::string_view segment = segments[i];
    const bool last = i + 1 == segments.size();
    if (current->is_array()) {
      auto& items = current->as_array();
      auto index = parse_param_index(segment);
      if (!index || *index >= items.size()) {
        std::string walked;
        for (std::size_t k = 0; k < i; ++k) {
          if (k > 0) walked += '.';
          walked += segments[k];
        }
        return Error("cannot set `" + std::string(path) + "`: `" + walked + "` is a list of " +
                     std::to_string(items.size()) + (items.size() == 1 ? " item" : " items") +
                     ", and `" + std::string(segment) + "` is not the position of one of them");
      }
      if (last) {
        items[*index] = std::move(value);
        return ok();
      }
      current = &items[*index];
      continue;
    }
    // A plain value in the way is replaced: setting "a.b" to 1 where `a = 5` leaves `a = {b = 1}`.
    // Lists were handled above and are not overwritten here.
    if (!current->is_table()) *current = toml::Value::table({});
    toml::Table& table = current->as_table();
    toml::Value* slot = table.find(segment);
    if (last) {
      if (slot != nullptr) {
        *slot = std::move(value);
      } else {
        table.add(std::string(segment), std::move(value));
      }
      return ok();
    }
    if (slot == nullptr) slot = &table.add(std::string(segment), toml::Value::table({}));
    current = slot;
  }
  return ok();
}

// Keeps a set of partial matches and extends it by one segment per round. For "marks[].x" over two
// marks it gives "marks.0.x" with positions {0} and "marks.1.x" with positions {1}. Branches that
// lack a key or have the wrong shape drop out silently, so the result can be empty.
std::vector<ParamPathValue> param_path_values(const toml::Value& settings,
                                              std::string_view declared_path) {
  std::vector<ParamPathValue> current{ParamPathValue{"", {}, &settings}};
  auto extend = [](const std::string& path, std::string_view segment) {
    return path.empty() ? std::string(segment) : path + "." + std::string(segment);
  };
  for (std::string_view segment : split_text(declared_path, '.')) {
    std::vector<ParamPathValue> next;
    const bool each = segment.size() >= 2 && segment.substr(segment.size() - 2) == "[]";
    const std::string_view key = each ? segment.substr(0, segment.size() - 2) : segment;
    for (const ParamPathValue& at : current) {
      if (!at.value->is_table()) continue;
      const toml::Value* found = at.value->as_table().find(key);
      if (found == nullptr) continue;
      if (!each) {
        next.push_back(ParamPathValue{extend(at.path, key), at.positions, found});
        continue;
      }
      if (!found->is_array()) continue;
      const auto& items = found->as_array();
      for (std::size_t i = 0; i < items.size(); ++i) {
        ParamPathValue item{extend(extend(at.path, key), std::to_string(i)), at.positions,
                            &items[i]};
        // One position is added per `[]` segment, outermost first.
        item.positions.push_back(i);
        next.push_back(std::move(item));
      }
    }
    current = std::move(next);
  }
  return current;
}

// A union counts as plain data when at least one member does, so a union of Image and LabelMap
// does not, nor does an empty one. Other kinds count as plain without a look at their items.
bool type_is_plain_data(const ValueType& type) {
  switch (type.kind) {
    case ValueTypeKind::Transform:
    case ValueTypeKind::Image:
    case ValueTypeKind::LabelMap:
      return false;
    case ValueTypeKind::Union:
      for (const ValueType& member : type.items) {
        if (type_is_plain_data(member)) return true;
      }
      return false;
    default:
      return true;
  }
}

}  // namespace velmor
