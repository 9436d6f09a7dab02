// The command interpreter of this computer, which runs a command line given as one text: the
// form in which the installer's steps run on a machine reached over SSH, and here on this
// computer itself.
#pragma once

#include <string_view>

#include "platform/child_process.hpp"

namespace velmor::platform {

// A child that runs `command` through this computer's command interpreter: `/bin/sh -c command`
// on POSIX systems; on Windows the system's cmd.exe with the command line "cmd /C " and the
// command text as it is, no quoting added, so that quotes the command carries (a service's
// `binPath= "..."`, `if not exist "..."`) reach the commands it runs unchanged. Its streams are
// the null device until the caller says otherwise.
ChildSpec command_shell_child(std::string_view command);

}  // namespace velmor::platform
