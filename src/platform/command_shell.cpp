#include "platform/command_shell.hpp"

#ifdef _WIN32
#include "platform/win32_text.hpp"
#endif

namespace velmor::platform {

Result<std::vector<std::string>> command_shell_words(std::string_view command) {
#ifdef _WIN32
  // Its commands are written for a POSIX shell, or for cmd.exe behind Windows' SSH server, whose
  // quoting the command line of a child started here does not keep.
  static_cast<void>(command);
  return win32::not_in_windows_build("a shell on this computer for the installer's commands");
#else
  return std::vector<std::string>{"/bin/sh", "-c", std::string(command)};
#endif
}

}  // namespace velmor::platform
