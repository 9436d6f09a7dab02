#include "node_builder/cargo_messages.hpp"

#include <cstdint>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"

namespace velmor::node_builder {
namespace {

using Json = nlohmann::json;

// The member `key` of an object, or null when the value is no object or has no such member.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> text_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// A whole number that is not negative.
std::optional<std::uint64_t> count_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  return std::nullopt;
}

bool lists_text(const Json* list, std::string_view text) {
  if (list == nullptr || !list->is_array()) return false;
  for (const Json& item : *list)
    if (item.is_string() && item.get_ref<const std::string&>() == text) return true;
  return false;
}

// The `.wasm` file an artifact line of a `cdylib` names.
std::optional<std::string> wasm_file(const Json& line) {
  const Json* files = member(line, "filenames");
  if (files == nullptr || !files->is_array()) return std::nullopt;
  for (const Json& file : *files) {
    if (!file.is_string()) continue;
    const std::string& name = file.get_ref<const std::string&>();
    if (name.size() >= 5 && name.ends_with(".wasm")) return name;
  }
  return std::nullopt;
}

std::string forward_slashes(std::string text) {
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

std::optional<BuildDiagnostic> diagnostic_of(const Json& line) {
  const Json* message = member(line, "message");
  if (message == nullptr || !message->is_object()) return std::nullopt;
  std::optional<std::string> level = text_member(*message, "level");
  if (level != "warning" && level != "error") return std::nullopt;
  BuildDiagnostic diagnostic;
  diagnostic.level = std::move(*level);
  diagnostic.message = text_member(*message, "message").value_or("");
  diagnostic.rendered = text_member(*message, "rendered").value_or("");
  if (const Json* spans = member(*message, "spans"); spans != nullptr && spans->is_array()) {
    for (const Json& span : *spans) {
      const Json* primary = member(span, "is_primary");
      if (primary == nullptr || !primary->is_boolean() || !primary->get<bool>()) continue;
      diagnostic.line = count_member(span, "line_start");
      diagnostic.column = count_member(span, "column_start");
      if (std::optional<std::string> file = text_member(span, "file_name"))
        diagnostic.file = forward_slashes(std::move(*file));
      diagnostic.label = text_member(span, "label");
      break;
    }
  }
  if (std::optional<std::string> id = text_member(line, "package_id"))
    diagnostic.library = library_of_package_id(*id);
  return diagnostic;
}

void read_line(std::string_view text, CargoMessages& messages) {
  const Json line = Json::parse(text.begin(), text.end(), nullptr, false);
  if (line.is_discarded()) return;
  const std::optional<std::string> reason = text_member(line, "reason");
  if (reason == "compiler-artifact") {
    const Json* target = member(line, "target");
    if (target == nullptr || !lists_text(member(*target, "kind"), "cdylib")) return;
    messages.artifact = wasm_file(line);
  } else if (reason == "compiler-message") {
    if (std::optional<BuildDiagnostic> diagnostic = diagnostic_of(line))
      messages.diagnostics.push_back(std::move(*diagnostic));
  }
}

}  // namespace

CargoMessages read_cargo_messages(std::string_view output) {
  const std::string text = utf8_lossy(output);
  CargoMessages messages;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    read_line(line, messages);
  }
  return messages;
}

std::optional<std::string> library_of_package_id(std::string_view id) {
  if (id.size() <= 8 || !id.starts_with("registry+")) return std::nullopt;
  const std::size_t hash = id.find('#');
  if (hash == std::string_view::npos) return std::nullopt;
  const std::string_view after = id.substr(hash + 1);
  const std::size_t at = after.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  return std::string(after.substr(0, at)) + " " + std::string(after.substr(at + 1));
}

}  // namespace velmor::node_builder
