// The search for an assistant's program: the override variable, the program's folders (PATH and
// where its installers put it), and the copies inside editor extensions and the Claude desktop
// app. The search reads the computer only through a probe, and takes the platform's rules as a
// parameter, so the Windows rules are the same code as the Linux ones.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

struct AssistantFacts;

// What the search reads of the computer.
class SearchProbe {
 public:
  virtual ~SearchProbe() = default;
  // The variable's value, byte for byte, when it is set (an empty value counts).
  virtual std::optional<std::string> variable(std::string_view name) const = 0;
  // Whether the path names a file (following links).
  virtual bool is_file(const std::filesystem::path& path) const = 0;
  // The names of the folder's sub-folders in listing order: none when it cannot be listed, and
  // an entry that cannot be read is left out.
  virtual std::vector<std::string> sub_folders(const std::filesystem::path& folder) const = 0;
};

// The computer this program runs on.
class SystemProbe : public SearchProbe {
 public:
  std::optional<std::string> variable(std::string_view name) const override;
  bool is_file(const std::filesystem::path& path) const override;
  std::vector<std::string> sub_folders(const std::filesystem::path& folder) const override;
};

// Whose rules the search follows: where the program's folders are, how PATH is split and
// whether program files carry an extension.
enum class SearchPlatform {
  posix,    // PATH split at ':', then ~/.local/bin; the bare program name; editors under HOME
  windows,  // PATH split at ';', PATHEXT, the npm and Codex folders; editors under USERPROFILE
};

// The platform this program is built for.
SearchPlatform this_platform();

// The program of the assistant `facts` describes, as the search finds it; an Unavailable error
// when the override variable names no file or nothing is found.
Result<std::filesystem::path> search_assistant(const AssistantFacts& facts, SearchPlatform platform,
                                               const SearchProbe& probe);

// The sub-folders of `folder` whose names start with `prefix`, newest version first (the digits
// and full stops right after the prefix), keeping the listing order between equal versions.
std::vector<std::filesystem::path> version_folders(const SearchProbe& probe,
                                                   const std::filesystem::path& folder,
                                                   std::string_view prefix);

// The version key of a folder name that starts with `prefix`: the numbers between the full
// stops of the digits and full stops right after it, 0 for an empty or oversized piece.
std::vector<std::uint64_t> version_key(std::string_view name, std::string_view prefix);

// `folder`/`name` when it is a file; else the first such file in the sub-folders, in listing
// order, down to `depth` levels, never inside a `node_modules` folder.
std::optional<std::filesystem::path> find_file_within(const SearchProbe& probe,
                                                      const std::filesystem::path& folder,
                                                      std::string_view name, int depth);

}  // namespace velmor::cli
