/*
 * Gives the descriptor for standard output, on Windows switched once to binary mode so that line
 * feeds pass unchanged.
 */
#include "os/standard_output.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <mutex>
#else
#include <unistd.h>
#endif

namespace velmor::os {

#ifdef _WIN32

int standard_output() {
  static std::once_flag binary;
  std::call_once(binary, [] { (void)::_setmode(1, _O_BINARY); });
  return 1;
}

#else

int standard_output() {
  return STDOUT_FILENO;
}

#endif

}  // namespace velmor::os
