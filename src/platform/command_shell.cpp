#include "platform/command_shell.hpp"

#include <string>

#ifdef _WIN32
#include "platform/win32_text.hpp"
#endif

namespace velmor::platform {

ChildSpec command_shell_child(std::string_view command) {
  ChildSpec spec;
#ifdef _WIN32
  // cmd.exe reads what follows /C as one command line of its own, so it is handed over whole.
  spec.argv = {win32::utf8_of_wide(win32::command_interpreter().wstring())};
  spec.verbatim_command_line = "cmd /C " + std::string(command);
#else
  spec.argv = {"/bin/sh", "-c", std::string(command)};
#endif
  return spec;
}

}  // namespace velmor::platform
