#include "cli/node/dotted_key.hpp"

#include <string>

namespace velmor::cli {

void set_dotted_key(toml::Value& table, std::string_view key, toml::Value value) {
  toml::Value* at = &table;
  while (true) {
    if (!at->is_table()) return;  // the way runs through a value that is not a table
    toml::Table& entries = at->as_table();
    const std::size_t dot = key.find('.');
    const std::string_view part = key.substr(0, dot);
    if (dot == std::string_view::npos) {
      entries.set(part, std::move(value));
      return;
    }
    toml::Value* next = entries.find(part);
    at = next != nullptr ? next : &entries.add(std::string(part), toml::Value::table({}));
    key.remove_prefix(dot + 1);
  }
}

}  // namespace velmor::cli
