#include "deploy/target_account.hpp"

#include <utility>

#include "base/files.hpp"
#include "base/locked_update.hpp"
#include "base/text.hpp"
#include "deploy/registries.hpp"
#include "deploy/target_records.hpp"

namespace velmor {

namespace fs = std::filesystem;

std::optional<TargetAccount> read_target_account(std::string_view name) {
  Result<std::optional<fs::path>> folder = registered_target_folder(name);
  if (!folder.ok() || !*folder) return std::nullopt;
  Result<std::optional<toml::Table>> agent = read_agent_toml(**folder);
  if (!agent.ok() || !*agent) return std::nullopt;
  std::optional<std::string> account = (*agent)->find_text("account");
  if (!account) return std::nullopt;
  TargetAccount found{std::move(*account)};
  const toml::Value* port = (*agent)->find("ssh_port");
  if (port != nullptr && port->is_integer() && port->as_integer() >= 0 &&
      port->as_integer() <= 65535) {
    found.ssh_port = static_cast<std::uint16_t>(port->as_integer());
  }
  return found;
}

Status write_target_record(std::string_view name, std::string_view account,
                           std::uint16_t ssh_port) {
  VELMOR_TRY_ASSIGN(const std::optional<fs::path> folder, registered_target_folder(name));
  if (!folder) return {};
  const fs::path file = *folder / "agent.toml";
  // Read and written back under the file's lock, so that a change another command makes to the
  // record meanwhile stays.
  return update_file_locked(
      file,
      [&](const std::optional<std::string>& now) -> Result<std::optional<std::string>> {
        // A record that is not there is not made anew here: its read's failure is the answer.
        if (!now) {
          VELMOR_CHECK(read_file(file));
          return std::optional<std::string>();
        }
        VELMOR_TRY_ASSIGN(toml::Table table, parse_record_text(file, *now));
        table.set("account", toml::Value::string(std::string(account)));
        table.set("ssh_port", toml::Value::integer(ssh_port));
        return std::optional<std::string>(leading_comment_block(*now) + registry_text(table));
      },
      0600);
}

}  // namespace velmor
