// Who owns a file or folder. An owner may always change who else may reach what it owns, so a
// folder a program runs from with the system's rights must not belong to an ordinary user.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace velmor::platform {

struct FileOwner {
  // On Windows the owner's security identifier ("S-1-5-32-544"); elsewhere the user's number.
  std::string id;
  // The account's name as the system shows it ("BUILTIN\Administrators"); empty when it has none.
  std::string name;
  // Whether the owner is the account this process runs as.
  bool this_account = false;
};

// The owner of what `path` names (links followed); none when nothing is there.
Result<std::optional<FileOwner>> file_owner(const std::filesystem::path& path);

}  // namespace velmor::platform
