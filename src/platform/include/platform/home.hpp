// The per-user folder and the folder new inspections are created in.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmor {

// The value of an environment variable when it is set and valid UTF-8 (an empty value counts);
// none otherwise.
std::optional<std::string> env_text(const char* name);

// The option's value when it was given, else the environment variable's value (env_text), else
// none.
std::optional<std::string> flag_or_env(const std::optional<std::string>& flag, const char* name);

// The per-user folder: VELMOR_HOME as it is, else HOME/.velmor, else USERPROFILE/.velmor; created
// with its missing parents, the folder itself with mode 0700 whatever the umask (on Windows with
// an access list for its owner alone). Fails with "no
// home directory; set VELMOR_HOME" when none is set.
Result<std::filesystem::path> home_dir();
// home_dir, or none when there is no per-user folder to be had (for what only gains from one).
std::optional<std::filesystem::path> home_dir_if_any();

// The per-user folder joined with `name` (the folder is created, the file is not touched).
Result<std::filesystem::path> home_file(std::string_view name);

// The folder new inspections go in: VELMOR_PROJECTS when set and not empty, else
// "Velmor Projects" in the user's documents folder; created, then made canonical when that works.
// On Windows the documents folder is the one the registry names (reg query, see below) when that
// is a folder; else, and on other systems, it is Documents in the user's folder (USERPROFILE on
// Windows, HOME elsewhere), or that folder itself when it has none.
Result<std::filesystem::path> projects_folder();

// The documents folder named in what `reg query "HKCU\...\Explorer\Shell Folders" /v Personal`
// printed: the text after "REG_SZ" on the first line that holds it, trimmed; none without such a
// line.
std::optional<std::string> documents_folder_in_reg_output(std::string_view output);

}  // namespace velmor
