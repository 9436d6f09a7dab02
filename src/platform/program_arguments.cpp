#include "platform/program_arguments.hpp"

#ifdef _WIN32
#include "os/windows_api.hpp"
#include "platform/win32_text.hpp"
#endif

namespace velmor::platform {

#ifdef _WIN32

std::vector<std::string> program_arguments(int argc, char** argv) {
  Result<std::vector<std::string>> words = win32::command_line_words(::GetCommandLineW());
  if (!words.ok()) return std::vector<std::string>(argv, argv + argc);
  return std::move(*words);
}

#else

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

#endif

}  // namespace velmor::platform
