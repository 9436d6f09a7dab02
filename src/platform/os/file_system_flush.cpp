/*
 * Asks the system to write out what is pending for the file system holding a folder; on Windows it
 * does nothing and reports success.
 */
#include "os/file_system_flush.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace velmor::os {

#ifdef _WIN32

int flush_file_system(const std::filesystem::path& /*folder*/) {
  return 0;
}

#else

int flush_file_system(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // Saved before `close`, which may change `errno`.
  const int error = ::syncfs(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

#endif

}  // namespace velmor::os
