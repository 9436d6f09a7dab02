#include "agent/paired_machines.hpp"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "agent/agent_folder.hpp"
#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/unix_clock.hpp"
#include "os/file_system.hpp"
#include "platform/administered_file.hpp"
#include "toml/error.hpp"
#include "toml/inline_text.hpp"
#include "toml/parse.hpp"
#include "toml/text.hpp"

namespace velmor {

namespace fs = std::filesystem;

namespace {

Result<fs::path> paired_path() {
  VELMOR_TRY_ASSIGN(const fs::path folder, agent_folder());
  return folder / utf8_path(kPairedFile);
}

bool is_missing(const Error& error) {
  const FileOpenFailure* failure = error.find_detail<FileOpenFailure>();
  return failure != nullptr && failure->errno_value == ENOENT;
}

// The comment line, the entries that are not tables (a hand-edited file may hold some), then one
// `[name]` section per machine, all in name order.
std::string paired_text(const toml::Table& machines) {
  toml::Table loose;
  std::string sections;
  for (const std::size_t i : machines.sorted()) {
    const toml::Value& value = machines.value(i);
    if (!value.is_table()) {
      loose.add(machines.key(i), value);
      continue;
    }
    sections += "\n[" + toml::key_part_text(machines.key(i)) + "]\n" + toml_lines(value.as_table());
  }
  return std::string(kPairedComment) + toml_lines(loose) + sections;
}

}  // namespace

Result<toml::Table> read_paired() {
  VELMOR_TRY_ASSIGN(const fs::path path, paired_path());
  Result<std::string> text = read_file(path);
  if (!text.ok()) {
    if (is_missing(text.error())) return toml::Table{};
    return std::move(text).error();
  }
  Result<toml::Value> parsed = toml::parse_value(*text);
  if (!parsed.ok()) {
    return toml::to_error(*text, parsed.error(), ErrorKind::TomlRecord)
        .context("reading " + path_utf8(path));
  }
  return std::move(parsed->as_table());
}

Status write_paired(const toml::Table& machines) {
  VELMOR_TRY_ASSIGN(const fs::path path, paired_path());
  // The machine's administrators list and revoke desks at the line PC itself (`agent ls`, `agent
  // forget`), so the file is theirs and the service's. A file there already hands its access on
  // to the one that replaces it, so it is never narrower than that, not even for a moment; a new
  // one is made owner-only first.
  std::error_code looked;
  if (os::is_regular_file(path, looked)) {
    VELMOR_CHECK(write_file_atomic(path, paired_text(machines)));
  } else {
    VELMOR_CHECK(write_file_atomic(path, paired_text(machines), 0600));
  }
  return platform::let_administrators_manage(path);
}

Result<toml::Table> read_paired_for_pairing() {
  Result<toml::Table> machines = read_paired();
  if (machines.ok()) return machines;
  VELMOR_TRY_ASSIGN(const fs::path path, paired_path());
  fs::path aside = path;
  aside += utf8_path(fmt::format(".damaged-{}", static_cast<std::int64_t>(now_unix_seconds())));
  std::error_code error;
  os::rename(path, aside, error);
  if (error) {
    return os_error(error.value())
        .context(fmt::format("moving {} aside as {}", path_utf8(path), path_utf8(aside)));
  }
  fmt::print(stderr, "{} could not be read, so it is kept as {} and a new one is begun: {}\n",
             path_utf8(path), path_utf8(aside), machines.error().text());
  std::fflush(stderr);
  return toml::Table{};
}

Result<StateFileLock> lock_pairing_files(std::chrono::milliseconds wait) {
  VELMOR_TRY_ASSIGN(const fs::path path, paired_path());
  return lock_state_file(path, wait);
}

Result<std::string> forget_paired(std::string_view name) {
  VELMOR_TRY_ASSIGN(const StateFileLock lock, lock_pairing_files());
  VELMOR_TRY_ASSIGN(const toml::Table machines, read_paired());
  toml::Table kept;
  std::vector<std::string> names;
  bool found = false;
  for (const std::size_t i : machines.sorted()) {
    names.push_back(machines.key(i));
    if (machines.key(i) == name) {
      found = true;
    } else {
      kept.add(machines.key(i), machines.value(i));
    }
  }
  if (!found) {
    return Error(fmt::format("no machine called `{}` is paired with this agent. Paired: {}.", name,
                             names.empty() ? std::string("none") : join_texts(names, ", ")));
  }
  VELMOR_CHECK(write_paired(kept));
  return std::string(name);
}

}  // namespace velmor
