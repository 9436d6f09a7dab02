// The settings with which known MCP hosts start `velmor mcp` for one inspections folder: printed
// for the person to add, or added to a host's file when that file lives in the folder.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace velmor::cli {

enum class McpClient { claude_desktop, cursor, vscode, windsurf, gemini, codex };

// What this program knows of one host's settings.
struct McpClientFacts {
  McpClient client;
  std::string_view name;      // as `--config` takes it
  std::string_view location;  // where the host keeps its file, for the person to read
  // The JSON member the servers sit under; empty for the TOML form.
  std::string_view top_member;
  bool in_folder = false;  // the file lies in the inspections folder (at `location`)
};

// The known hosts, in the order every list of them is given.
std::span<const McpClientFacts> mcp_clients();

// The known hosts' names joined by ", ".
std::string mcp_client_names();

// The host `name` stands for, when it is one of the known ones.
std::optional<McpClientFacts> find_mcp_client(std::string_view name);

// What every host's entry carries: the program to start and its arguments.
struct McpServerEntry {
  std::string command;
  std::vector<std::string> args;
};

// The entry for `folder`: this program's path, then "mcp", "--dir" and the folder made absolute
// against the current folder, links left as they are.
Result<McpServerEntry> mcp_server_entry(const std::filesystem::path& folder);

// The `velmor` entry as a host of that JSON form writes it.
nlohmann::json mcp_entry_json(const McpClientFacts& client, const McpServerEntry& entry);

// The `[mcp_servers.velmor]` table of Codex's TOML settings, ending in a line feed.
std::string mcp_entry_toml(const McpServerEntry& entry);

// Settings mode of `velmor mcp`: prints the entry of the host named, or with `write` adds it to
// the host's file in `folder`.
Result<int> mcp_settings(std::string_view client_name, bool write,
                         const std::filesystem::path& folder);

}  // namespace velmor::cli
