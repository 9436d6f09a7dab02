#include "os/environment.hpp"

#include <cerrno>
#include <cstdlib>

namespace velmor::os {

#ifdef _WIN32

// The C library's copy is the one getenv reads; it passes each change on to the system's own
// block, which programs started later inherit. An empty value removes a name there.
int set_variable(const char* name, const char* value) {
  return ::_putenv_s(name, value);
}

int unset_variable(const char* name) {
  return ::_putenv_s(name, "");
}

#else

int set_variable(const char* name, const char* value) {
  return ::setenv(name, value, 1) == 0 ? 0 : errno;
}

int unset_variable(const char* name) {
  return ::unsetenv(name) == 0 ? 0 : errno;
}

#endif

}  // namespace velmor::os
