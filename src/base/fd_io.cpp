#include "base/fd_io.hpp"

#include <unistd.h>

namespace velmor {

int write_all_fd(int fd, std::string_view bytes) {
  return put_all(bytes,
                 [fd](const char* data, std::size_t size) { return ::write(fd, data, size); });
}

}  // namespace velmor
