/*
 * Parses the words given to `velmor mcp` into options, refuses combinations that make no sense,
 * and hands over to one of three modes. Skill mode is decided first and never looks at the
 * inspections folder. The other two modes share a folder that has been checked to exist: without
 * `--config` the server runs on it, with `--config` the settings for it are printed or written.
 * Usage mistakes are reported before the file system is touched.
 */
#include "cli/mcp/mcp_command.hpp"

#include <filesystem>
#include <optional>
#include <system_error>

#include "base/error.hpp"
#include "base/path_text.hpp"
#include "cli/mcp/mcp_server.hpp"
#include "cli/mcp/mcp_settings.hpp"
#include "cli/mcp/mcp_skill.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "os/file_system.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

// An unset optional means the option was not given, which is not the same as an empty value:
// `--dir ""` sets `dir`.
struct McpOptions {
  std::optional<std::string> dir;
  std::optional<std::string> config;
  std::optional<std::string> skill;
  bool write = false;
};

// Reads the words left to right: an option's value is the next word whatever it is, and an
// option given twice keeps its last value.
Result<McpOptions> read_mcp_options(const std::vector<std::string>& words) {
  McpOptions options;
  for (std::size_t at = 0; at < words.size(); ++at) {
    const std::string& word = words[at];
    const bool has_value = at + 1 < words.size();
    if (word == "--dir") {
      if (!has_value) return usage_error("`--dir` needs a folder: `--dir C:\\inspections`");
      // The pre-increment steps over the value so the loop does not read it as an option. With
      // `--dir --write` the folder is "--write" and `write` stays false.
      options.dir = words[++at];
    } else if (word == "--config") {
      if (!has_value) return usage_error("`--config` needs a client: " + mcp_client_names() + ".");
      options.config = words[++at];
    } else if (word == "--skill") {
      if (!has_value) {
        return usage_error(
            "`--skill` needs the folder to write it in: `velmor mcp --skill skills`.");
      }
      options.skill = words[++at];
    } else if (word == "--write") {
      options.write = true;
    } else {
      return usage_error("unknown option '" + word +
                         "'. `velmor mcp` takes `--dir <folder>`, `--config <client> [--write]`, "
                         "and `--skill <folder>`.");
    }
  }
  return options;
}

// The folder the inspections are in: `--dir` as given, else the current folder.
Result<fs::path> inspections_folder(const std::optional<std::string>& dir) {
  fs::path folder;
  if (dir) {
    folder = utf8_path(*dir);
  } else {
    std::error_code error;
    // The error_code overload reports a working directory that cannot be read, for instance a
    // deleted one, as a Result instead of throwing.
    folder = fs::current_path(error);
    if (error) return os_error(error.value()).context("finding the working directory");
  }
  std::error_code error;
  if (!os::is_directory(folder, error)) {
    return Error(display_path(folder) +
                 " is not a folder. Name the folder the inspections are in: `velmor mcp --dir "
                 "<folder>`.");
  }
  return folder;
}

}  // namespace

Result<int> mcp_command(std::vector<std::string> words) {
  VELMOR_TRY_ASSIGN(const McpOptions options, read_mcp_options(words));
  if (options.skill) {
    if (options.dir || options.config || options.write) {
      return usage_error(
          "`--skill <folder>` goes on its own: the skill is the same for every inspections "
          "folder. `velmor mcp --skill skills`.");
    }
    return mcp_skill(utf8_path(*options.skill));
  }
  // Checked before the folder, so a stray `--write` is reported even when `--dir` is wrong as
  // well.
  if (options.write && !options.config) {
    return usage_error(
        "`--write` goes with `--config <client>`: `velmor mcp --config cursor --write`.");
  }
  VELMOR_TRY_ASSIGN(const fs::path folder, inspections_folder(options.dir));
  if (!options.config) return serve_stdio(folder);
  return mcp_settings(*options.config, options.write, folder);
}

}  // namespace velmor::cli
