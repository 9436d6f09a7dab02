// The command interpreter of this computer, which runs a command line given as one text: the
// form in which the installer's steps run on a machine reached over SSH, and here on this
// computer itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor::platform {

// The words that run `command` through this computer's command interpreter: `/bin/sh -c` on
// POSIX systems. The Windows build does not yet run such a command here (an Unavailable error
// saying so).
Result<std::vector<std::string>> command_shell_words(std::string_view command);

}  // namespace velmor::platform
