#include "base/fd_io.hpp"

#include "os/file.hpp"

namespace velmor {

int write_all_fd(int fd, std::string_view bytes) {
  return put_all(bytes,
                 [fd](const char* data, std::size_t size) { return os::write(fd, data, size); });
}

}  // namespace velmor
