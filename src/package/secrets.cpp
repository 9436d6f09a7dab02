/*
 * Looks up one named secret in a TOML file kept on this machine. Environment variables decide
 * where that file is, and the lookup takes the resulting path, which may be absent. The file is
 * read and parsed afresh on each lookup, so an edit counts from the next one.
 */
#include "package/secrets.hpp"

#include <algorithm>
#include <cstdlib>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "toml/parse.hpp"

namespace velmor {

namespace {

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// "at line {}, column {}: " for a known span (column in characters), else nothing.
std::string where_it_failed(std::string_view text, const Error& error) {
  if (!error.span().known) return {};
  const std::size_t at = std::min(error.span().start, text.size());
  const std::size_t line_start = text.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t from = (line_start == std::string_view::npos || at == 0) ? 0 : line_start + 1;
  std::size_t line = 1;
  for (std::size_t i = 0; i < from; ++i) line += text[i] == '\n' ? 1 : 0;
  const std::size_t column = utf8_length(text.substr(from, at - from)) + 1;
  return "at line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
}

}  // namespace

// The first variable that is set decides, even if no file exists there; later ones are not tried.
// VELMOR_SECRETS names the file itself, the others a folder above it.
std::optional<std::filesystem::path> secrets_file_path() {
  if (auto file = environment("VELMOR_SECRETS")) return utf8_path(*file);
  if (auto home = environment("VELMOR_HOME")) return utf8_path(*home) / "secrets.toml";
  auto user_home = environment("USERPROFILE");
  if (!user_home) user_home = environment("HOME");
  if (user_home) return utf8_path(*user_home) / ".velmor" / "secrets.toml";
  return std::nullopt;
}

Result<std::string> read_secret(const std::optional<std::filesystem::path>& path,
                                std::string_view name) {
  if (!path) return Error("this machine has no home folder to keep secrets in");
  const std::string shown = path_utf8(*path);
  const std::string wanted(name);

  auto text = read_file(*path);
  if (!text.ok() || !utf8_valid(*text)) {
    return Error("there is no " + shown + ". Add `" + wanted +
                 " = \"\u2026\"` to it on this machine");
  }

  auto document = toml::parse_value(*text);
  if (!document.ok()) {
    // Where it failed and why, but not the usual quote of the failing line: that line may hold
    // a secret.
    return Error(shown + " is not TOML: " + where_it_failed(*text, document.error()) +
                 document.error().root());
  }

  const toml::Value* entry = document->as_table().find(name);
  if (entry == nullptr) {
    return Error(shown + " has no `" + wanted + "`. Add `" + wanted +
                 " = \"\u2026\"` to it on this machine");
  }
  if (!entry->is_string()) {
    return Error("`" + wanted + "` in " + shown + " is not text; write it in quotes");
  }
  // The result owns its text, so it outlives the parsed document, which is destroyed on return.
  return entry->as_string();
}

}  // namespace velmor
