// `browse`: one folder of this machine for the editor's folder and file chooser: its subfolders,
// the pictures a folder-reading camera steps through and, on request, files of given extensions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// The extensions of an `--ext` word: split at commas, each piece trimmed of white space and of
// every leading ".", empty pieces dropped, ASCII letters lower-cased.
std::vector<std::string> parse_extension_list(std::string_view word);

Result<int> browse_command(std::vector<std::string> words);

}  // namespace velmor::cli
