/*
 * Builds the entry with which a host starts this program as a server for one folder, and prints it
 * or merges it into the host's file. mcp_settings drives it: look up the client in a fixed table,
 * compute the command and arguments, then choose the form by the client's facts. An empty
 * `top_member` selects TOML, anything else JSON. Writing is limited to clients whose file lies in
 * the inspections folder; for the rest `--write` is refused with directions for adding the entry
 * by hand.
 */
#include "cli/mcp/mcp_settings.hpp"

#include <array>
#include <system_error>
#include <utility>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/json_fault.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "cli/shell/path_checks.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "os/file_system.hpp"
#include "platform/child_process.hpp"
#include "toml/document.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

// The order here is the order in which names are listed in messages. Where the last field is true,
// `location` is joined to the folder by write_entry and must be a plain relative path. Elsewhere
// it is only shown, so it may hold `~`, `%APPDATA%` or a hint in parentheses.
constexpr std::array<McpClientFacts, 6> kClients = {{
    {McpClient::claude_desktop, "claude-desktop",
     "%APPDATA%\\Claude\\claude_desktop_config.json (Settings > Developer > Edit Config)",
     "mcpServers", false},
    {McpClient::cursor, "cursor", ".cursor/mcp.json", "mcpServers", true},
    {McpClient::vscode, "vscode", ".vscode/mcp.json", "servers", true},
    {McpClient::windsurf, "windsurf", "~/.codeium/windsurf/mcp_config.json", "mcpServers", false},
    {McpClient::gemini, "gemini", "~/.gemini/settings.json", "mcpServers", false},
    {McpClient::codex, "codex", "~/.codex/config.toml", "", false},
}};

// The folder as an absolute path, its "." and ".." steps resolved by their text and no trailing
// separator, so that a host starts the server for the same folder from anywhere.
Result<fs::path> absolute_folder(const fs::path& folder) {
  std::error_code error;
  fs::path absolute = fs::absolute(folder, error);
  if (error) return os_error(error.value()).context("making " + display_path(folder) + " absolute");
  absolute = absolute.lexically_normal();
  // Normalizing "/data/seat/." gives "/data/seat/", whose file name is empty, and the parent path
  // of that is "/data/seat". A bare root such as "/" has no relative part and is kept, because its
  // separator is the path itself.
  if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
  return absolute;
}

// The document holding only the entry: what the host's file needs, printed for the person.
nlohmann::json entry_document(const McpClientFacts& client, const McpServerEntry& entry) {
  nlohmann::json document = nlohmann::json::object();
  // Indexing the empty object creates both levels: for cursor the result is {"mcpServers":
  // {"velmor": {...}}}.
  document[std::string(client.top_member)]["velmor"] = mcp_entry_json(client, entry);
  return document;
}

// Two spaces a level, one member or element a line.
std::string indented(const nlohmann::json& document) {
  return json_text(document, JsonStyle{.indent = 2});
}

// Adds the entry to the host's file in the folder, keeping every other member it holds. A file
// that cannot be read, is not JSON or has no object where the entry goes is left as it was.
Result<int> write_entry(const McpClientFacts& client, const McpServerEntry& entry,
                        const fs::path& folder) {
  const fs::path file = folder / utf8_path(client.location);
  const std::string shown = display_path(file);
  // Starts as an empty object, so a file that does not exist yet takes the same path as one
  // holding `{}`.
  nlohmann::json document = nlohmann::json::object();
  if (anything_at(file)) {
    // Unreadable bytes or text that is not UTF-8 would be lost in a rewrite: refused as read.
    VELMOR_TRY_ASSIGN(const std::string text, read_text_file(file));
    try {
      // The default parse accepts neither comments nor trailing commas, so a settings file that
      // uses them ends in the refusal below instead of losing its comments in the rewrite.
      document = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& fault) {
      return Error(shown + " is not JSON this can add to (" + json_reader_fault(fault.what()) +
                   "), so it was left alone. Fix it, or add the entry `velmor mcp --config " +
                   std::string(client.name) + "` prints by hand.");
    }
  }
  const std::string top(client.top_member);
  // A missing top member is fine, since the assignment below creates it. One that is present but
  // an array, a string or null is refused, because indexing an array or a string by key would
  // throw. The first test must stay first: it keeps `contains` and the indexing away from a
  // document that is not an object.
  if (!document.is_object() || (document.contains(top) && !document[top].is_object())) {
    return Error(shown + " has a `" + top + "` that is not an object, so it was left alone.");
  }
  // Replaces an earlier `velmor` entry whole, so running the command again updates it rather than
  // adding a second one. Other servers under the same member are kept.
  document[top]["velmor"] = mcp_entry_json(client, entry);

  std::error_code error;
  // A new inspections folder may have no `.cursor` or `.vscode` folder yet.
  os::create_directories(file.parent_path(), error);
  if (error) return os_error(error.value()).context("making " + display_path(file.parent_path()));
  VELMOR_CHECK(write_file_atomic(file, indented(document) + "\n"));
  print_stdout(shown + "\n");
  return 0;
}

}  // namespace

std::span<const McpClientFacts> mcp_clients() {
  return kClients;
}

std::string mcp_client_names() {
  std::vector<std::string_view> names;
  for (const McpClientFacts& client : kClients) names.push_back(client.name);
  return join_texts(names, ", ");
}

std::optional<McpClientFacts> find_mcp_client(std::string_view name) {
  for (const McpClientFacts& client : kClients) {
    if (client.name == name) return client;
  }
  return std::nullopt;
}

Result<McpServerEntry> mcp_server_entry(const fs::path& folder) {
  // The entry names this program by its path rather than as plain `velmor`, so it does not rely on
  // the host's PATH.
  Result<fs::path> program = platform::own_executable();
  if (!program.ok()) return std::move(program).error().context("finding this program's path");
  VELMOR_TRY_ASSIGN(const fs::path absolute, absolute_folder(folder));
  return McpServerEntry{path_utf8(*program), {"mcp", "--dir", path_utf8(absolute)}};
}

nlohmann::json mcp_entry_json(const McpClientFacts& client, const McpServerEntry& entry) {
  // nlohmann reads a braced list whose elements are all pairs beginning with a string as an
  // object, so this is {"args": [...], "command": "..."}. Adding an element of another shape would
  // turn the whole value into an array.
  nlohmann::json json = {{"args", entry.args}, {"command", entry.command}};
  // Only the VS Code form carries the transport; the other JSON clients get just the two members.
  if (client.client == McpClient::vscode) json["type"] = "stdio";
  return json;
}

std::string mcp_entry_toml(const McpServerEntry& entry) {
  // A Windows path stands unescaped between single quotes.
  auto string = [](std::string_view text) {
    return toml::quote_string_literal_for_backslashes(text, false);
  };
  std::vector<std::string> args;
  for (const std::string& arg : entry.args) args.push_back(string(arg));
  return "[mcp_servers.velmor]\ncommand = " + string(entry.command) + "\nargs = [" +
         join_texts(args, ", ") + "]\n";
}

Result<int> mcp_settings(std::string_view client_name, bool write, const fs::path& folder) {
  const std::optional<McpClientFacts> client = find_mcp_client(client_name);
  // Claude Code is left out of the table on purpose, so the lookup fails and this answer comes
  // before the general one for unknown names.
  if (!client && client_name == "claude-code") {
    return usage_error(
        "Claude Code has a shell, and the CLI serves it better than these tools do: it reads "
        "AGENTS.md in the inspection's folder, and `velmor assist` runs it from the editor. If you "
        "want the tools anyway: `claude mcp add velmor -- velmor mcp --dir <folder>`.");
  }
  if (!client) {
    return usage_error("`" + std::string(client_name) +
                       "` is not a client this knows. It knows: " + mcp_client_names() + ".");
  }
  // Computed only once the client is known, so a misspelled name is reported ahead of a trouble
  // with paths.
  VELMOR_TRY_ASSIGN(const McpServerEntry entry, mcp_server_entry(folder));
  const std::string location(client->location);

  // Has to come before the JSON branches: with an empty `top_member` they would put the entry
  // under a member with an empty name. A refused `--write` still shows the table, ready to paste.
  if (client->top_member.empty()) {
    const std::string toml = mcp_entry_toml(entry);
    if (write) {
      return usage_error("`--write` changes only files in the inspections folder, and " + location +
                         " is yours. Add this to it:\n\n" + toml);
    }
    print_stdout("# " + location + "\n" + toml + "\n");
    return 0;
  }
  if (!write) {
    // The leading `//` line tells the person where the entry goes. It makes the output as a whole
    // something to copy from, not a JSON file.
    print_stdout("// " + location + "\n" + indented(entry_document(*client, entry)) + "\n");
    return 0;
  }
  if (!client->in_folder) {
    return usage_error("`--write` changes only files in the inspections folder, and " + location +
                       " is yours. Run `velmor mcp --config " + std::string(client->name) +
                       "` and add what it prints.");
  }
  return write_entry(*client, entry, folder);
}

}  // namespace velmor::cli
