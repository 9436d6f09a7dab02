#include "deploy/folder_owners.hpp"

#include <fmt/format.h>

#include <vector>

#include "base/text.hpp"
#include "deploy/powershell_command.hpp"
#include "deploy/remote_checks.hpp"

namespace velmor {

namespace {

// The groups named by their well-known identifiers, the same in every language of Windows.
constexpr std::string_view kAdministrators = "S-1-5-32-544";
constexpr std::string_view kSystem = "S-1-5-18";

// `text` between single quotes for PowerShell, where a quote inside is written twice.
std::string single_quoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + "'";
}

}  // namespace

std::string windows_owner_query(std::string_view folder) {
  return powershell_encoded_command(fmt::format(
      "$p = {}\n"
      "if (-not (Test-Path -LiteralPath $p)) {{ 'none'; exit 0 }}\n"
      "$o = (Get-Acl -LiteralPath $p).GetOwner([Security.Principal.SecurityIdentifier])\n"
      "$n = try {{ $o.Translate([Security.Principal.NTAccount]).Value }} catch {{ '' }}\n"
      "$me = [Security.Principal.WindowsIdentity]::GetCurrent().User\n"
      "\"$($o.Value)`t$($o -eq $me)`t$n\"\n",
      single_quoted(folder)));
}

Result<std::optional<platform::FileOwner>> read_owner_answer(std::string_view folder,
                                                             const CommandOutput& output) {
  const std::string line = first_line(output.standard_output, output.standard_error);
  const std::string_view context = "reading who owns ";
  if (output.code != 0) {
    return Error(fmt::format("exit {}: {}", output.code, line))
        .context(fmt::format("{}{}", context, folder));
  }
  if (line == "none") return std::nullopt;
  const std::vector<std::string_view> parts = split_text(line, '\t');
  if (parts.size() < 2 || !parts[0].starts_with("S-1-") ||
      (parts[1] != "True" && parts[1] != "False")) {
    return Error(fmt::format("it answered: {}", line))
        .context(fmt::format("{}{}", context, folder));
  }
  platform::FileOwner owner;
  owner.id = std::string(parts[0]);
  owner.this_account = parts[1] == "True";
  if (parts.size() > 2) owner.name = std::string(parts[2]);
  return owner;
}

Result<std::optional<platform::FileOwner>> RemoteMachine::windows_folder_owner(
    std::string_view folder) {
  VELMOR_TRY_ASSIGN(const CommandOutput output, run(windows_owner_query(folder), std::nullopt));
  return read_owner_answer(folder, output);
}

Status check_agent_folder_owner(std::string_view folder,
                                const std::optional<platform::FileOwner>& owner) {
  if (!owner || owner->id == kAdministrators || owner->id == kSystem || owner->this_account) {
    return ok();
  }
  const std::string who =
      owner->name.empty() ? owner->id : fmt::format("{} ({})", owner->name, owner->id);
  return Error(fmt::format(
      "{} is there already and belongs to {}, not to the administrators or the system: its owner "
      "could change what the agent, which runs as the system, starts from it. Nothing was "
      "installed. Remove the folder, or give it to the administrators (takeown /F \"{}\" /A /R), "
      "and install again.",
      folder, who, folder));
}

}  // namespace velmor
