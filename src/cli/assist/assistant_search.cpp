/*
 * Finds an assistant's program by trying places in a fixed order and returning the first file that
 * exists. A set override variable settles the search alone; otherwise every program folder is
 * tried with every ending, and after that come the copies bundled with editors or the desktop app.
 * Environment and file system are read through the probe passed down to each helper, and the
 * platform value picks the rules, so the helpers keep no state between calls. Copies kept in
 * versioned folders go through version_folders, which puts the newest first.
 */
#include "cli/assist/assistant_search.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include "base/error.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "cli/assist/assistant_finder.hpp"
#include "os/build_target.hpp"
#include "os/file_system.hpp"
#include "os/folder_iterator.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;

// The editors whose extension folders may carry a copy of the assistant, in the order searched.
constexpr std::array<std::string_view, 4> kEditorFolders = {".vscode", ".vscode-insiders",
                                                            ".cursor", ".windsurf"};
// Windows' own list when PATHEXT is not set or not text.
constexpr std::string_view kDefaultPathExt = ".COM;.EXE;.BAT;.CMD";
// How deep inside an extension folder the program is looked for.
constexpr int kExtensionDepth = 4;

// The variable's value when it is set and not empty.
std::optional<std::string> non_empty(const SearchProbe& probe, std::string_view name) {
  std::optional<std::string> value = probe.variable(name);
  // An empty value counts as unset, because joining onto it would give a path relative to the
  // current folder, such as .local/bin.
  if (value && value->empty()) return std::nullopt;
  return value;
}

// The endings tried after the program name in each folder, in order ("" for none).
std::vector<std::string> program_endings(SearchPlatform platform, const SearchProbe& probe) {
  // One empty ending, not an empty list: the loop over endings must still run once to try the bare
  // name.
  if (platform != SearchPlatform::windows) return {""};
  std::optional<std::string> listed = probe.variable("PATHEXT");
  // The view may point into `listed`, which has to outlive the loop below.
  const std::string_view text =
      listed && utf8_valid(*listed) ? std::string_view(*listed) : kDefaultPathExt;
  std::vector<std::string> endings;
  // Order matters within a folder: the default list tries claude.com, then claude.exe, claude.bat
  // and claude.cmd.
  for (std::string_view piece : split_text(text, ';')) endings.push_back(to_lower(piece));
  return endings;
}

// The folders the program is looked for in, in order: PATH's entries, then the folders the
// installers use.
std::vector<fs::path> program_folders(const AssistantFacts& facts, SearchPlatform platform,
                                      const SearchProbe& probe) {
  const bool windows = platform == SearchPlatform::windows;
  std::vector<fs::path> folders;
  if (std::optional<std::string> path = probe.variable("PATH")) {
    for (std::string_view entry : split_text(*path, windows ? ';' : ':')) {
      // Windows lets an entry stand in double quotes, which are not part of its name.
      folders.emplace_back(windows ? replace_all(std::string(entry), "\"", "") : entry);
    }
  }
  // Installer folders follow PATH's entries, so a copy the person put on PATH wins over them.
  if (!windows) {
    if (std::optional<std::string> home = non_empty(probe, "HOME")) {
      folders.push_back(utf8_path(*home) / ".local" / "bin");
    }
    return folders;
  }
  if (std::optional<std::string> profile = non_empty(probe, "USERPROFILE")) {
    folders.push_back(utf8_path(*profile) / ".local" / "bin");
  }
  if (std::optional<std::string> roaming = non_empty(probe, "APPDATA")) {
    folders.push_back(utf8_path(*roaming) / "npm");
  }
  // For Codex this adds Programs\OpenAI\Codex\bin below LOCALAPPDATA; Claude Code names no
  // variable and adds nothing.
  if (!facts.extra_folder_variable.empty()) {
    if (std::optional<std::string> base = non_empty(probe, facts.extra_folder_variable)) {
      fs::path folder(utf8_path(*base));
      for (std::string_view part : facts.extra_folder) folder /= utf8_path(part);
      folders.push_back(folder);
    }
  }
  return folders;
}

// The copy inside the Claude desktop app: each app folder's claude-code versions, newest first.
std::optional<fs::path> desktop_app_copy(const SearchProbe& probe, std::string_view file) {
  std::vector<fs::path> app_folders;
  if (std::optional<std::string> roaming = non_empty(probe, "APPDATA")) {
    app_folders.push_back(utf8_path(*roaming) / "Claude");
  }
  if (std::optional<std::string> local = non_empty(probe, "LOCALAPPDATA")) {
    for (const fs::path& package :
         version_folders(probe, utf8_path(*local) / "Packages", "Claude_")) {
      app_folders.push_back(package / "LocalCache" / "Roaming" / "Claude");
    }
  }
  // Versions are compared only inside one app folder: any copy under APPDATA is taken before a
  // newer one in a package folder.
  for (const fs::path& app : app_folders) {
    // The empty prefix lets every sub-folder through, its version read from the start of its name.
    // A version folder without the program is passed over for the next older one.
    for (const fs::path& version : version_folders(probe, app / "claude-code", "")) {
      fs::path candidate = version / utf8_path(file);
      if (probe.is_file(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

// The copy inside an editor extension or, on Windows, the desktop app.
std::optional<fs::path> bundled_copy(const AssistantFacts& facts, SearchPlatform platform,
                                     const SearchProbe& probe) {
  const bool windows = platform == SearchPlatform::windows;
  std::optional<std::string> home = non_empty(probe, windows ? "USERPROFILE" : "HOME");
  // The desktop app is not tried either when the home variable is missing.
  if (!home) return std::nullopt;
  // PATHEXT plays no part here: a bundled copy on Windows is looked for as .exe alone.
  const std::string file = std::string(facts.program) + (windows ? ".exe" : "");
  for (std::string_view editor : kEditorFolders) {
    const fs::path extensions = utf8_path(*home) / utf8_path(editor) / "extensions";
    // Editor order outranks version: an older copy under .vscode is returned before a newer one
    // under .cursor.
    for (const fs::path& extension : version_folders(probe, extensions, facts.extension_prefix)) {
      if (auto found = find_file_within(probe, extension, file, kExtensionDepth)) return found;
    }
  }
  if (windows && facts.desktop_app) return desktop_app_copy(probe, file);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> SystemProbe::variable(std::string_view name) const {
  // getenv needs a terminating null, which a string_view does not promise, hence the temporary
  // string.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool SystemProbe::is_file(const fs::path& path) const {
  std::error_code error;
  return os::is_regular_file(path, error);
}

std::vector<std::string> SystemProbe::sub_folders(const fs::path& folder) const {
  std::vector<std::string> names;
  std::error_code error;
  os::FolderIterator entries(folder, error);
  if (error) return names;
  for (const os::FolderEntry& entry : entries) {
    std::error_code kind_error;
    if (entry.is_directory(kind_error)) names.push_back(path_utf8(entry.path().filename()));
  }
  return names;
}

SearchPlatform this_platform() {
  return os::built_for_windows() ? SearchPlatform::windows : SearchPlatform::posix;
}

std::vector<std::uint64_t> version_key(std::string_view name, std::string_view prefix) {
  // The prefix is cut off by length without being compared, so callers check it first. The min
  // keeps substr from throwing on a name shorter than the prefix.
  std::string_view rest = name.substr(std::min(prefix.size(), name.size()));
  // With prefix "openai.chatgpt-", the name "openai.chatgpt-0.4.12-win32" leaves "0.4.12" and
  // gives the key {0, 4, 12}.
  const std::size_t end = rest.find_first_not_of("0123456789.");
  rest = rest.substr(0, end);
  std::vector<std::uint64_t> key;
  for (std::string_view piece : split_text(rest, '.')) {
    std::uint64_t number = 0;
    const auto [stop, error] = std::from_chars(piece.data(), piece.data() + piece.size(), number);
    // A piece that cannot be read still takes its place as 0, so later numbers keep their
    // positions.
    key.push_back(error == std::errc() && stop == piece.data() + piece.size() ? number : 0);
  }
  return key;
}

std::vector<fs::path> version_folders(const SearchProbe& probe, const fs::path& folder,
                                      std::string_view prefix) {
  std::vector<std::pair<std::vector<std::uint64_t>, std::string>> found;
  for (std::string& name : probe.sub_folders(folder)) {
    if (!name.starts_with(prefix)) continue;
    // The key is taken before the name is moved into the list.
    std::vector<std::uint64_t> key = version_key(name, prefix);
    found.emplace_back(std::move(key), std::move(name));
  }
  // Keys compare number by number, so {2, 1, 10} comes before {2, 1, 9}, which plain text order
  // would reverse. When one key begins another, the longer counts as newer.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<fs::path> folders;
  folders.reserve(found.size());
  for (const auto& [key, name] : found) folders.push_back(folder / utf8_path(name));
  return folders;
}

std::optional<fs::path> find_file_within(const SearchProbe& probe, const fs::path& folder,
                                         std::string_view name, int depth) {
  fs::path candidate = folder / utf8_path(name);
  if (probe.is_file(candidate)) return candidate;
  // Depth 0 checks the folder itself and nothing below. The falling count also ends the walk if a
  // link leads back to a parent folder.
  if (depth <= 0) return std::nullopt;
  for (const std::string& sub : probe.sub_folders(folder)) {
    if (sub == "node_modules") continue;
    // One sub-folder is searched to its full depth before the next, so a deep match in an earlier
    // one beats a shallow match in a later one.
    if (auto found = find_file_within(probe, folder / utf8_path(sub), name, depth - 1))
      return found;
  }
  return std::nullopt;
}

Result<fs::path> search_assistant(const AssistantFacts& facts, SearchPlatform platform,
                                  const SearchProbe& probe) {
  // Read without non_empty: a variable set to nothing or to a wrong path gives the error instead
  // of quietly running another copy.
  if (std::optional<std::string> named = probe.variable(facts.override_variable)) {
    if (probe.is_file(utf8_path(*named))) return utf8_path(*named);
    return unavailable_error(
        fmt::format("{} names `{}`, and there is no file there.", facts.override_variable, *named));
  }
  const std::vector<std::string> endings = program_endings(platform, probe);
  const std::vector<fs::path> folders = program_folders(facts, platform, probe);
  // Folders are the outer loop, so claude.cmd in an earlier folder wins over claude.exe in a later
  // one.
  for (const fs::path& folder : folders) {
    for (const std::string& ending : endings) {
      fs::path candidate = folder / (utf8_path(std::string(facts.program) + ending));
      if (probe.is_file(candidate)) return candidate;
    }
  }
  if (std::optional<fs::path> copy = bundled_copy(facts, platform, probe)) return *copy;
  // The number reported counts PATH entries and installer folders, repeated or nonexistent ones
  // included, but not the extension folders.
  return unavailable_error(fmt::format(
      "no assistant found. `velmor assist` runs {}, and nothing named `{}` is on PATH, where its "
      "installer puts it, or inside an editor extension or desktop app that carries a copy -- {} "
      "directories and the extension folders were searched. Install it from {}, or set {} to the "
      "binary. Everything else in `velmor` works without it: the assistant is optional.",
      facts.label, facts.program, folders.size(), facts.homepage, facts.override_variable));
}

}  // namespace velmor::cli
