// `target ls` and `target rm`: the registered targets listed, and one taken out.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "cli/shell/registry_subcommand.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/target/target_subcommands.hpp"
#include "deploy/registries.hpp"
#include "deploy/target_records.hpp"
#include "os/file_system.hpp"
#include "toml/value.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTargetsFile = "targets.toml";
constexpr std::string_view kAgentFile = "agent.toml";

// One registered target as the list shows it.
struct ListedTarget {
  std::string name;
  std::string path;                 // empty when the registry's value is not text
  std::optional<std::string> host;  // the agent's address, for a machine
};

Result<std::vector<ListedTarget>> listed_targets() {
  VELMOR_TRY_ASSIGN(const toml::Table table, read_home_toml(kTargetsFile));
  std::vector<ListedTarget> listed;
  for (const std::size_t i : table.sorted()) {
    const toml::Value& value = table.value(i);
    ListedTarget target{table.key(i), value.is_string() ? value.as_string() : std::string(), {}};
    // An empty path names no folder; looking in it would read the working folder's files.
    if (!target.path.empty()) target.host = target_host(utf8_path(target.path));
    listed.push_back(std::move(target));
  }
  return listed;
}

std::string list_text(const std::vector<ListedTarget>& targets) {
  std::string out;
  for (const ListedTarget& target : targets) {
    out += target.name + "\t" + target.path;
    if (target.host) out += "\t" + *target.host;
    out += "\n";
  }
  return out;
}

std::string list_json(const std::vector<ListedTarget>& targets) {
  nlohmann::json list = nlohmann::json::array();
  for (const ListedTarget& target : targets) {
    std::error_code ec;
    const bool exists = !target.path.empty() && os::is_directory(utf8_path(target.path), ec);
    list.push_back({{"agent", target.host ? nlohmann::json(*target.host) : nlohmann::json()},
                    {"exists", exists},
                    {"name", target.name},
                    {"path", target.path}});
  }
  return json_text(list) + "\n";
}

}  // namespace

Result<int> target_ls(const std::vector<std::string>& words) {
  // Words after --json are not looked at.
  const bool json = !words.empty() && words.front() == "--json";
  if (!words.empty() && !json) return usage_error("target ls takes nothing more than --json");
  VELMOR_TRY_ASSIGN(const std::vector<ListedTarget> targets, listed_targets());
  print_stdout(json ? list_json(targets) : list_text(targets));
  return 0;
}

Result<int> target_rm(std::vector<std::string> words) {
  // The folder is looked up before the entry that names it goes.
  std::optional<fs::path> folder;
  if (words.size() > 1) folder = utf8_path(find_registry_entry("target", words[1]));
  VELMOR_TRY_ASSIGN(const int code, registry_subcommand("target", std::move(words)));
  if (folder) {
    // The machine's pinned certificate and token go with it; the entry is gone either way.
    const fs::path agent = *folder / utf8_path(kAgentFile);
    std::error_code ec;
    if (os::is_regular_file(os::symlink_status(agent, ec))) os::remove(agent, ec);
  }
  return code;
}

}  // namespace velmor::cli
