#include "platform/environment_change.hpp"

#include <cerrno>
#include <cstdlib>

#ifdef _WIN32
#include "platform/win32_text.hpp"
#endif

namespace velmor::platform {

#ifdef _WIN32

// _wputenv_s changes the C library's copy, which env_text reads, and the system's, which a
// started program inherits.
int set_environment_variable(const std::string& name, const std::string& value) {
  return ::_wputenv_s(win32::wide_of(name).c_str(), win32::wide_of(value).c_str());
}

int unset_environment_variable(const std::string& name) {
  return ::_wputenv_s(win32::wide_of(name).c_str(), L"");
}

#else

int set_environment_variable(const std::string& name, const std::string& value) {
  return ::setenv(name.c_str(), value.c_str(), 1) == 0 ? 0 : errno;
}

int unset_environment_variable(const std::string& name) {
  return ::unsetenv(name.c_str()) == 0 ? 0 : errno;
}

#endif

}  // namespace velmor::platform
