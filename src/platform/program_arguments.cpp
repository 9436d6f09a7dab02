#include "platform/program_arguments.hpp"

#ifdef _WIN32
#include "os/windows_api.hpp"
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include "platform/win32_text.hpp"
#endif

namespace velmor::platform {

#ifdef _WIN32

std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (words == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(win32::utf8_of_wide(words[i]));
  ::LocalFree(words);
  return out;
}

#else

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

#endif

}  // namespace velmor::platform
