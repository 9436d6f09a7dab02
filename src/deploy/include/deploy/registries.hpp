// The per-user registries: short names for targets, datasets and cameras, one TOML file per kind
// in the per-user folder, with keys kept in byte order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "toml/value.hpp"

namespace velmor {

// The table of a file of the per-user folder. A missing file is an empty table; a file that
// exists but cannot be read, or does not parse, is a failure, so nothing writes over it.
Result<toml::Table> read_home_toml(std::string_view file_name);

// The table of a per-user file's text; "reading {path}" around the TOML error when it is not TOML.
Result<toml::Table> parse_record_text(const std::filesystem::path& path, std::string_view text);

// Changes a file of the per-user folder while holding its lock, so that two processes changing it
// at once keep both changes: `change` is given the table the file holds now (empty when there is
// no file) and changes it in place; the table is then written, keys sorted and without comments,
// through a temporary file renamed over the old one (with the permission bits `mode` when given;
// 0600 for a private file). A file that cannot be read or does not parse is a failure and is left
// as it is, as is the file when `change` fails. A write failure carries "writing {path}".
Status update_home_toml(std::string_view file_name,
                        const std::function<Status(toml::Table&)>& change,
                        std::optional<std::uint32_t> mode = std::nullopt);

// The table as the text a registry file holds: one `key = value` line per key in byte order.
std::string registry_text(const toml::Table& table);

// The string recorded under `name` in "{kind}s.toml", or the name itself when there is none (or
// the registry cannot be read).
std::string find_registry_entry(std::string_view kind, std::string_view name);

// Records the canonical form of `path` under `name` in targets.toml and gives it back.
Result<std::filesystem::path> record_target(std::string_view name,
                                            const std::filesystem::path& path);

// The path with links resolved and the extended-length prefix taken off; the path as given when
// it cannot be resolved. Never fails.
std::filesystem::path canonical_path(const std::filesystem::path& path);

}  // namespace velmor
