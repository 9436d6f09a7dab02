// The text of pipeline.lock: fixed key order, one empty line before every table header, strings
// as TOML basic strings (literal strings for texts with a backslash), facts in name order.
#include <cmath>

#include "pipeline/lockfile.hpp"
#include "toml/document.hpp"
#include "toml/inline_text.hpp"
#include "toml/text.hpp"

namespace velmor {
namespace {

// A text with a backslash as a literal string where TOML allows it (a tab included).
std::string string_text(std::string_view text) {
  return toml::quote_string_literal_for_backslashes(text, true);
}

std::string float_text(double value) {
  return std::isnan(value) ? std::string("nan") : toml::float_text(value);
}

// Lock files write NaN without a sign, and texts with a backslash as literal strings.
std::string inline_value(const toml::Value& value) {
  static const InlineTextStyle style{string_text, float_text};
  return toml_inline_text(value, style);
}

// A key's value on its own line; an array of two or more elements one element a line.
void write_pair(std::string& out, std::string_view key, const toml::Value& value) {
  out += toml::key_part_text(key);
  out += " = ";
  if (value.is_array() && value.as_array().size() >= 2) {
    out += "[\n";
    for (const toml::Value& element : value.as_array())
      out += "    " + inline_value(element) + ",\n";
    out += "]\n";
    return;
  }
  out += inline_value(value);
  out += '\n';
}

void write_string_pair(std::string& out, std::string_view key, std::string_view text) {
  out += key;
  out += " = ";
  out += string_text(text);
  out += '\n';
}

// A table under `header`: its plain entries in name order, then each table entry as a table of
// its own under the longer header.
void write_table(std::string& out, const std::string& header,
                 const std::vector<std::pair<std::string, const toml::Value*>>& entries) {
  out += "\n[" + header + "]\n";
  for (const auto& [key, value] : entries) {
    if (!value->is_table()) write_pair(out, key, *value);
  }
  for (const auto& [key, value] : entries) {
    if (!value->is_table()) continue;
    std::vector<std::pair<std::string, const toml::Value*>> inner;
    const toml::Table& table = value->as_table();
    for (std::size_t i : table.sorted()) inner.emplace_back(table.key(i), &table.value(i));
    write_table(out, header + "." + toml::key_part_text(key), inner);
  }
}

}  // namespace

std::string lockfile_text(const Lockfile& lock) {
  std::string out;
  out += "lock_version = " + std::to_string(lock.lock_version) + "\n";
  out += "format_version = " + std::to_string(lock.format_version) + "\n";
  write_string_pair(out, "pipeline_hash", lock.pipeline_hash);
  out += "\n[engine]\n";
  write_string_pair(out, "version", lock.engine.version);
  for (const auto& plugin : lock.plugin) {
    out += "\n[[plugin]]\n";
    write_string_pair(out, "name", plugin.name);
    write_string_pair(out, "version", plugin.version);
    if (plugin.hash) write_string_pair(out, "hash", *plugin.hash);
  }
  for (const auto& pinned : lock.artefact) {
    out += "\n[[artefact]]\n";
    write_string_pair(out, "node", pinned.node);
    write_string_pair(out, "file", pinned.file);
    write_string_pair(out, "hash", pinned.hash);
    if (!pinned.facts.empty()) {
      std::vector<std::pair<std::string, const toml::Value*>> facts;
      for (const auto& [name, value] : pinned.facts) facts.emplace_back(name, &value);
      write_table(out, "artefact.facts", facts);
    }
  }
  out += "\n[target_profile]\n";
  write_string_pair(out, "name", lock.target_profile.name);
  return out;
}

}  // namespace velmor
