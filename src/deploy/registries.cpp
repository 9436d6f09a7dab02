/*
 * Keeps small TOML tables in the files that `home_file` locates. Reading parses the whole file, a
 * missing one counting as empty; changing hands the file's current text to a callback that edits
 * the table and returns the full new text. Name lookups and target records are built on these two.
 */
#include "deploy/registries.hpp"

#include <system_error>

#include "base/files.hpp"
#include "base/locked_update.hpp"
#include "base/path_text.hpp"
#include "os/file_system.hpp"
#include "platform/home.hpp"
#include "toml/document.hpp"
#include "toml/error.hpp"
#include "toml/inline_text.hpp"
#include "toml/parse.hpp"

namespace velmor {
namespace fs = std::filesystem;

Result<toml::Table> read_home_toml(std::string_view file_name) {
  VELMOR_TRY_ASSIGN(const fs::path path, home_file(file_name));
  std::error_code error;
  if (!os::exists(path, error)) return toml::Table{};
  VELMOR_TRY_ASSIGN(const std::string text, read_file(path));
  return parse_record_text(path, text);
}

Result<toml::Table> parse_record_text(const fs::path& path, std::string_view text) {
  Result<toml::Value> parsed = toml::parse_value(text);
  if (!parsed.ok()) {
    return toml::to_error(text, parsed.error(), ErrorKind::TomlRecord)
        .context("reading " + path_utf8(path));
  }
  return std::move(parsed->as_table());
}

std::string registry_text(const toml::Table& table) {
  return toml_lines(table);
}

Status update_home_toml(std::string_view file_name,
                        const std::function<Status(toml::Table&)>& change,
                        std::optional<std::uint32_t> mode) {
  VELMOR_TRY_ASSIGN(const fs::path path, home_file(file_name));
  return update_file_locked(
      path,
      [&](const std::optional<std::string>& now) -> Result<std::optional<std::string>> {
        // Starts empty when there is no text yet; otherwise the table is parsed from the text read
        // under the lock, so entries written since an earlier read are kept.
        toml::Table table;
        if (now) {
          VELMOR_TRY_ASSIGN(table, parse_record_text(path, *now));
        }
        VELMOR_CHECK(change(table));
        return std::optional<std::string>(registry_text(table));
      },
      mode);
}

// The kind picks the file by adding an `s`: `target` reads targets.toml. A name with no text
// entry, or a table that cannot be read, gives the name back unchanged, so the result may be no
// recorded value at all.
std::string find_registry_entry(std::string_view kind, std::string_view name) {
  Result<toml::Table> table = read_home_toml(std::string(kind) + "s.toml");
  if (!table.ok()) return std::string(name);
  const toml::Value* value = table->find(name);
  if (value == nullptr || !value->is_string()) return std::string(name);
  return value->as_string();
}

fs::path canonical_path(const fs::path& path) {
  std::error_code error;
  fs::path resolved = os::canonical(path, error);
  // A path that cannot be resolved, such as one that does not exist, is kept as given.
  if (error) return path;
  return resolved;
}

Result<fs::path> record_target(std::string_view name, const fs::path& path) {
  const fs::path canonical = canonical_path(path);
  VELMOR_CHECK(update_home_toml("targets.toml", [&](toml::Table& table) {
    table.set(name, toml::Value::string(path_utf8(canonical)));
    return ok();
  }));
  return canonical;
}

}  // namespace velmor
