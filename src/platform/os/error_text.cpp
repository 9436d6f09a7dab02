#include "os/error_text.hpp"

#include <cerrno>
#include <cstring>

namespace velmor::os {

#ifdef _WIN32

// The Windows C library names only the numbers of C89 and a few more; the POSIX ones above 100
// that the floor and the network layer answer get their usual texts here.
std::string error_text(int errno_value) {
  switch (errno_value) {
    case ENOTSUP:
    case EOPNOTSUPP:
      return "Operation not supported";
    case ELOOP:
      return "Too many levels of symbolic links";
    case ETIMEDOUT:
      return "Connection timed out";
    case ECONNREFUSED:
      return "Connection refused";
    case ECONNRESET:
      return "Connection reset by peer";
    case EADDRINUSE:
      return "Address already in use";
    case EWOULDBLOCK:
      return "Resource temporarily unavailable";
    default:
      return std::strerror(errno_value);
  }
}

#else

std::string error_text(int errno_value) {
  return std::strerror(errno_value);
}

#endif

}  // namespace velmor::os
