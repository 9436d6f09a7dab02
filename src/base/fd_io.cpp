/*
 * Carries whole strings to and from descriptors on top of the os layer's single reads and writes.
 */
#include "base/fd_io.hpp"

#include <cerrno>

#include "os/file.hpp"

namespace velmor {

int write_all_fd(int fd, std::string_view bytes) {
  return put_all(bytes,
                 [fd](const char* data, std::size_t size) { return os::write(fd, data, size); });
}

void read_to_end_fd(int fd, std::string& into) {
  char chunk[16384];
  for (;;) {
    const std::ptrdiff_t got = os::read(fd, chunk, sizeof chunk);
    if (got > 0) {
      into.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      // End of input or an error other than EINTR stops the loop; bytes already appended stay in
      // `into`.
      return;
    }
  }
}

}  // namespace velmor
