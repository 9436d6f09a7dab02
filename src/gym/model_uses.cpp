#include "gym/model_uses.hpp"

#include <cstddef>
#include <system_error>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "os/folder_iterator.hpp"
#include "toml/parse.hpp"

namespace velmor::gym {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kViewSuffix = ".view.toml";

// A text that may name a class of the node, and where it sits.
struct Use {
  std::string label;
  std::string text;
};

bool is_identifier_char(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  return c != 0xFFFD && is_alphanumeric(c);
}

// Every string under `value`, labelled by its path from `label`.
void collect_strings(const toml::Value& value, const std::string& label, std::vector<Use>& out) {
  if (value.is_string()) {
    out.push_back({label, value.as_string()});
  } else if (value.is_table()) {
    const toml::Table& table = value.as_table();
    for (std::size_t i = 0; i < table.size(); ++i) {
      collect_strings(table.value(i), label + "." + table.key(i), out);
    }
  } else if (value.is_array()) {
    const toml::Array& items = value.as_array();
    for (std::size_t i = 0; i < items.size(); ++i) {
      collect_strings(items[i], fmt::format("{}.{}", label, i), out);
    }
  }
}

void collect_node_uses(const toml::Value& top, std::string_view node_id, std::vector<Use>& out) {
  const toml::Value* nodes = top.as_table().find("node");
  if (nodes == nullptr || !nodes->is_array()) return;
  for (const toml::Value& node : nodes->as_array()) {
    if (!node.is_table()) return;
  }
  for (const toml::Value& node : nodes->as_array()) {
    const toml::Table& table = node.as_table();
    const std::string id = table.find_text("id").value_or("");
    if (id == node_id) continue;
    const toml::Value* params = table.find("params");
    if (params == nullptr) continue;
    collect_strings(*params, id, out);
  }
}

void collect_screen_uses(const fs::path& inspection, std::vector<Use>& out) {
  for (const fs::path& file : screen_files(inspection)) {
    const std::string name = path_utf8(file.filename());
    const std::string screen = name.substr(0, name.find(kViewSuffix));
    Result<std::string> text = read_file(file);
    Result<toml::Value> parsed = toml::parse_value(text.ok() ? *text : std::string());
    if (!parsed.ok()) continue;
    const toml::Value* elements = parsed->as_table().find("element");
    if (elements == nullptr || !elements->is_array()) continue;
    bool all_tables = true;
    for (const toml::Value& element : elements->as_array()) all_tables &= element.is_table();
    if (!all_tables) continue;
    for (const toml::Value& element : elements->as_array()) {
      std::optional<std::string> bind = element.as_table().find_text("bind");
      if (!bind) continue;
      out.push_back({fmt::format("the screen {}'s {}", screen,
                                 element.as_table().find_text("id").value_or("")),
                     std::move(*bind)});
    }
  }
}

// Whether the text reads a value of node `id`: the id stands where an identifier begins and is
// followed by `.`.
bool refers_to_node(std::string_view text, std::string_view id) {
  for (std::size_t at = text.find(id); at != std::string_view::npos; at = text.find(id, at + 1)) {
    const std::size_t end = at + id.size();
    if (!identifier_before(text, at) && end < text.size() && text[end] == '.') return true;
  }
  return false;
}

// The texts that name a class: after a `.`, and between single or double quotes.
struct ClassNeedles {
  std::string name;
  std::string dotted;
  std::string single_quoted;
  std::string double_quoted;
};

// Whether the text names the class: after a `.` and ending where an identifier would end, or in
// single or double quotes.
bool mentions_class(std::string_view text, const ClassNeedles& needles) {
  const std::string_view dotted = needles.dotted;
  for (std::size_t at = text.find(dotted); at != std::string_view::npos;
       at = text.find(dotted, at + 1)) {
    const std::size_t end = at + dotted.size();
    if (end == text.size() || !identifier_at(text, end)) return true;
  }
  return text.find(needles.single_quoted) != std::string_view::npos ||
         text.find(needles.double_quoted) != std::string_view::npos;
}

}  // namespace

bool identifier_before(std::string_view text, std::size_t at) {
  if (at == 0) return false;
  std::size_t begin = at - 1;
  // Step back over continuation bytes to the start of the character.
  for (int n = 0; n < 3 && begin > 0 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80;
       ++n) {
    --begin;
  }
  std::size_t pos = begin;
  const char32_t c = utf8_next(text.substr(0, at), pos);
  return pos == at && is_identifier_char(c);
}

bool identifier_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return false;
  std::size_t pos = at;
  return is_identifier_char(utf8_next(text, pos));
}

std::optional<fs::path> view_file_entry(const Result<os::FolderEntry>& entry) {
  if (!entry.ok()) return std::nullopt;
  const std::string text = utf8_lossy(path_utf8(entry->path()));
  if (text.size() < kViewSuffix.size() ||
      text.compare(text.size() - kViewSuffix.size(), kViewSuffix.size(), kViewSuffix) != 0) {
    return std::nullopt;
  }
  return entry->path();
}

std::vector<fs::path> screen_files(const fs::path& inspection) {
  std::vector<fs::path> out;
  std::error_code code;
  os::FolderIterator entries(inspection / "hmi", code);
  if (code) return out;
  for (auto end = os::FolderIterator(); entries != end;) {
    if (std::optional<fs::path> file = view_file_entry(Result<os::FolderEntry>(*entries))) {
      out.push_back(std::move(*file));
    }
    entries.increment(code);
    if (code) break;
  }
  return out;
}

void backtick_names(const std::vector<std::pair<std::string, std::string>>& names,
                    std::vector<std::string>& out) {
  for (const auto& [name, ignored] : names) out.push_back(fmt::format("`{}`", name));
}

std::vector<std::string> gone_class_uses(const toml::Document& edited, const fs::path& inspection,
                                         std::string_view node_id,
                                         const std::vector<std::string>& gone) {
  std::vector<std::string> warnings;
  if (gone.empty()) return warnings;
  std::vector<Use> uses;
  collect_node_uses(edited.view(), node_id, uses);
  collect_screen_uses(inspection, uses);
  std::vector<ClassNeedles> needles;
  for (const std::string& name : gone) {
    needles.push_back({name, "." + name, "'" + name + "'", "\"" + name + "\""});
  }
  for (const Use& use : uses) {
    if (!refers_to_node(use.text, node_id)) continue;
    for (const ClassNeedles& c : needles) {
      if (mentions_class(use.text, c)) {
        warnings.push_back(fmt::format("{} still uses `{}`, which {} will no longer name",
                                       use.label, c.name, node_id));
      }
    }
  }
  return warnings;
}

}  // namespace velmor::gym
