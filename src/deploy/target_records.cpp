#include "deploy/target_records.hpp"

#include <system_error>
#include <utility>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "deploy/registries.hpp"
#include "os/file_system.hpp"
#include "platform/home.hpp"

namespace velmor {

namespace fs = std::filesystem;

namespace {

std::string known_names(const toml::Table& table) {
  std::vector<std::string> names;
  for (std::size_t i : table.sorted()) names.push_back(table.key(i));
  return names.empty() ? std::string("none") : join_texts(names, ", ");
}

// Whether `folder` lies inside `root`, both made canonical; false when either does not resolve.
bool lies_inside(const fs::path& folder, const fs::path& root) {
  std::error_code error;
  const fs::path inner = os::canonical(folder, error);
  if (error) return false;
  const fs::path outer = os::canonical(root, error);
  if (error) return false;
  auto it = inner.begin();
  for (const fs::path& part : outer) {
    if (it == inner.end() || *it != part) return false;
    ++it;
  }
  return true;
}

std::string pair_again(const fs::path& file, std::string_view key, std::string_view name) {
  return path_utf8(file) + " has no `" + std::string(key) + "`; pair again: velmor target pair " +
         std::string(name) + " <host> --user <account>";
}

}  // namespace

Result<toml::Table> read_targets_registry() {
  VELMOR_CHECK(home_dir());
  Result<toml::Table> table = read_home_toml("targets.toml");
  if (!table.ok()) return toml::Table();
  return std::move(table).value();
}

Result<std::optional<toml::Table>> read_agent_toml(const fs::path& folder) {
  const fs::path file = folder / "agent.toml";
  Result<std::string> text = read_file(file);
  if (!text.ok()) return std::optional<toml::Table>();
  VELMOR_TRY_ASSIGN(toml::Table table, parse_record_text(file, *text));
  return std::optional<toml::Table>(std::move(table));
}

Result<std::optional<fs::path>> registered_target_folder(std::string_view name) {
  VELMOR_TRY_ASSIGN(const toml::Table registry, read_targets_registry());
  const std::optional<std::string> folder = registry.find_text(name);
  if (!folder) return std::optional<fs::path>();
  return std::optional<fs::path>(*folder);
}

std::optional<std::string> target_host(const fs::path& folder) {
  Result<std::optional<toml::Table>> agent = read_agent_toml(folder);
  if (!agent.ok() || !*agent) return std::nullopt;
  return (*agent)->find_text("host");
}

Result<std::optional<TargetRecord>> read_targets(std::string_view name) {
  VELMOR_TRY_ASSIGN(const toml::Table registry, read_targets_registry());
  const std::optional<std::string> folder_text = registry.find_text(name);
  if (!folder_text) {
    return Error("no target is called `" + std::string(name) + "`. Known: " +
                 known_names(registry) + ". A machine with an agent is added with velmor " +
                 "target pair " + std::string(name) + " <host> --user <account>");
  }
  const fs::path folder(utf8_path(*folder_text));
  VELMOR_TRY_ASSIGN(const std::optional<toml::Table> agent, read_agent_toml(folder));
  if (agent) {
    const fs::path file = folder / "agent.toml";
    const std::optional<std::string> host = agent->find_text("host");
    if (!host) return Error(pair_again(file, "host", name));
    const std::optional<std::string> certificate = agent->find_text("certificate");
    if (!certificate) {
      return Error("`" + std::string(name) +
                   "` was paired before the agent spoke TLS, so this machine has no certificate "
                   "pinned for it and will not send its token in the clear. Update velmor on "
                   "that machine and pair again: velmor target pair " +
                   std::string(name) + " " + *host + " --user <account>");
    }
    const std::optional<std::string> token = agent->find_text("token");
    if (!token) return Error(pair_again(file, "token", name));
    return std::optional<TargetRecord>(
        TargetRecord{std::string(name), *host, *token, *certificate});
  }
  Result<fs::path> home = home_dir();
  if (home.ok() && lies_inside(folder, *home / "targets")) return std::optional<TargetRecord>();
  return Error("`" + std::string(name) + "` is a folder (" + *folder_text +
               "), not a machine with an agent, so there are no cameras to reach through it. "
               "Leave out --on for this machine's cameras, or pair that machine: velmor target "
               "pair " +
               std::string(name) + " <host> --user <account>");
}

Result<std::optional<TargetRecord>> resolve_target(std::string_view word) {
  const fs::path folder(utf8_path(find_registry_entry("target", word)));
  std::error_code error;
  if (os::exists(folder / "agent.toml", error)) return read_targets(word);
  return std::optional<TargetRecord>();
}

}  // namespace velmor
