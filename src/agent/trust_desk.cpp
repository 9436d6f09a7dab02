#include "agent/trust_desk.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "agent/line_runtime.hpp"
#include "base/civil_date.hpp"
#include "base/files.hpp"
#include "base/locked_update.hpp"
#include "base/path_text.hpp"
#include "base/unix_clock.hpp"
#include "os/file.hpp"
#include "records/run_record_files.hpp"
#include "toml/document.hpp"
#include "toml/error.hpp"
#include "toml/parse.hpp"

namespace velmor {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kDeskNameMost = 64;
// The shortest key prefix that names a desk: shorter hex texts match names only.
constexpr std::size_t kKeyPrefixLeast = 8;

constexpr std::string_view kListHeader =
    "# The desks this line trusts: a switch-over is refused unless the slot is signed by one of\n"
    "# them (`velmor sign`). Public keys only. Changed with `velmor target trust` and\n"
    "# `velmor target forget-desk`. With none listed every switch-over is refused; deleting\n"
    "# this file is what returns the line to accepting unsigned slots.\n";

bool desk_digit(char c) {
  return c >= '0' && c <= '9';
}

bool lower_hex(char c) {
  return desk_digit(c) || (c >= 'a' && c <= 'f');
}

fs::path list_file(const fs::path& folder) {
  return folder / utf8_path(std::string(kTrustedDesksFile));
}

// Only a name with nothing at all under it means "no list". A folder, a link that leads nowhere
// or a file that cannot be read stands where the list should be, and is read (and refused) as a
// damaged list rather than taken for none, so a line never opens up to unsigned slots by it.
bool nothing_at(const fs::path& path) {
  os::FileStatus info;
  return os::status_of(path, info, false) == ENOENT;
}

std::string damaged_context(const fs::path& file) {
  return fmt::format("{} is damaged, so this line cannot say which desks it trusts",
                     path_utf8(file));
}

std::string text_member(const toml::Table& table, std::string_view key) {
  return table.find_text(key).value_or(std::string());
}

// The day the desk was first trusted: "YYYY-MM-DD" of today, UTC.
std::string today_text() {
  // Whole seconds since 1970 stay below the signed top for the next 292 billion years.
  return utc_date_text(static_cast<std::int64_t>(now_unix_seconds()));
}

std::string trusted_desks_text(const std::vector<TrustedDesk>& desks) {
  std::string text(kListHeader);
  for (const TrustedDesk& desk : desks) {
    text +=
        fmt::format("\n[[desk]]\nname = {}\nkey = {}\nadded = {}\n", toml::quote_string(desk.name),
                    toml::quote_string(desk.key), toml::quote_string(desk.added));
  }
  return text;
}

// Written whole through a temporary file renamed over the old one, so a crash in the middle
// leaves the old list (with every desk it held) rather than a part of the new.
Status write_trusted_desks(const fs::path& folder, const std::vector<TrustedDesk>& desks) {
  return write_file_atomic(list_file(folder), trusted_desks_text(desks));
}

// Whether the text may stand for the start of a key: 8 to 64 lower-case hex digits.
bool key_prefix(std::string_view desk) {
  return desk.size() >= kKeyPrefixLeast && desk.size() <= kDeskKeyLength &&
         std::all_of(desk.begin(), desk.end(), lower_hex);
}

}  // namespace

bool valid_desk_name(std::string_view name) {
  if (name.empty() || name.size() > kDeskNameMost) return false;
  for (const char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !desk_digit(c) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

bool valid_desk_key(std::string_view key) {
  return key.size() == kDeskKeyLength && std::all_of(key.begin(), key.end(), lower_hex);
}

Result<std::vector<TrustedDesk>> read_trusted_desks(const fs::path& folder) {
  const fs::path file = list_file(folder);
  if (nothing_at(file)) return std::vector<TrustedDesk>{};
  auto text = read_text_file(file);
  if (!text.ok()) return std::move(text).error().context(damaged_context(file));
  auto document = toml::parse_value(*text);
  if (!document.ok()) {
    return toml::to_error(*text, document.error(), ErrorKind::TomlDocument)
        .context(damaged_context(file));
  }
  std::vector<TrustedDesk> desks;
  const toml::Value* entries = document->as_table().find("desk");
  if (entries == nullptr || !entries->is_array()) return desks;
  for (const toml::Value& entry : entries->as_array()) {
    TrustedDesk desk;
    if (entry.is_table()) {
      const toml::Table& table = entry.as_table();
      desk = {text_member(table, "name"), text_member(table, "key"), text_member(table, "added")};
    }
    if (!valid_desk_key(desk.key)) {
      return Error(fmt::format("{} names a desk `{}` with a key that is not one; it is damaged",
                               path_utf8(file), desk.name));
    }
    desks.push_back(std::move(desk));
  }
  return desks;
}

Result<std::optional<std::vector<TrustedDesk>>> load_trust_list(const fs::path& folder) {
  if (nothing_at(list_file(folder))) return std::optional<std::vector<TrustedDesk>>();
  VELMOR_TRY_ASSIGN(std::vector<TrustedDesk> desks, read_trusted_desks(folder));
  return std::optional<std::vector<TrustedDesk>>(std::move(desks));
}

Result<bool> trust_desk(const fs::path& folder, std::string_view name, std::string_view key) {
  if (!valid_desk_name(name)) {
    return Error(fmt::format(
        "`{}` cannot be a desk's name: letters, digits, `_`, `-` and `.`, up to 64", name));
  }
  if (!valid_desk_key(key))
    return Error("that is not a desk's public key (64 lower-case hex digits)");
  auto made = create_folders(folder);
  if (!made.ok())
    return std::move(made).error().context(fmt::format("creating {}", path_utf8(folder)));
  // Read and written back under the list's lock, so that a desk trusted or forgotten meanwhile
  // by another command stays as that command left it. A list that is there but cannot be read is
  // refused, never rewritten without its desks.
  VELMOR_TRY_ASSIGN(const FileLock lock, lock_file_beside(list_file(folder)));
  VELMOR_TRY_ASSIGN(std::vector<TrustedDesk> desks, read_trusted_desks(folder));
  const auto same_key = std::find_if(desks.begin(), desks.end(),
                                     [&](const TrustedDesk& desk) { return desk.key == key; });
  if (same_key != desks.end()) {
    if (same_key->name == name) return false;
    same_key->name = std::string(name);  // renamed; the day it was first trusted stays
  } else {
    desks.push_back({std::string(name), std::string(key), today_text()});
  }
  VELMOR_CHECK(write_trusted_desks(folder, desks));
  return true;
}

Result<std::size_t> forget_desk(const fs::path& folder, std::string_view desk) {
  if (nothing_at(list_file(folder))) return std::size_t{0};
  VELMOR_TRY_ASSIGN(const FileLock lock, lock_file_beside(list_file(folder)));
  VELMOR_TRY_ASSIGN(std::vector<TrustedDesk> desks, read_trusted_desks(folder));
  const bool by_key = key_prefix(desk);
  const auto named = [&](const TrustedDesk& entry) {
    return entry.name == desk || (by_key && std::string_view(entry.key).starts_with(desk));
  };
  const auto kept_end = std::remove_if(desks.begin(), desks.end(), named);
  const auto removed = static_cast<std::size_t>(desks.end() - kept_end);
  desks.erase(kept_end, desks.end());
  if (removed > 0) VELMOR_CHECK(write_trusted_desks(folder, desks));
  return removed;
}

Result<bool> start_trust_list(const fs::path& folder) {
  return create_file_exclusive(list_file(folder), trusted_desks_text({}));
}

std::optional<Status> trust_pairing_desk(const fs::path& line_folder, std::string_view desk,
                                         std::string_view desk_key) {
  if (!agent_runs_line()) return std::nullopt;
  Result<bool> trusted = trust_desk(line_folder, desk, desk_key);
  if (!trusted.ok()) return Status(std::move(trusted).error());
  return ok();
}

}  // namespace velmor
