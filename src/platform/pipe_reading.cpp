#include "platform/pipe_reading.hpp"

#include <cerrno>

#ifdef _WIN32
#include <thread>

#include "base/fd_io.hpp"
#include "os/file.hpp"
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace velmor::platform {

#ifdef _WIN32

namespace {

// Reads one pipe to its end and closes it.
void read_pipe_to_end(int fd, std::string& into) {
  read_to_end_fd(fd, into);
  (void)os::close(fd);
}

}  // namespace

void read_two_pipes(int output, int errors, std::string& out, std::string& err) {
  // Windows waits on no pipe, so the error pipe is read on a thread of its own.
  std::thread beside;
  try {
    beside = std::thread([errors, &err] { read_pipe_to_end(errors, err); });
  } catch (...) {
    // Without a thread the pipes are read one after the other: a child that fills the second
    // before the first ends waits until the first is read to its end.
    read_pipe_to_end(output, out);
    read_pipe_to_end(errors, err);
    return;
  }
  read_pipe_to_end(output, out);
  beside.join();
}

#else

void read_two_pipes(int output, int errors, std::string& out, std::string& err) {
  pollfd watched[2] = {{output, POLLIN, 0}, {errors, POLLIN, 0}};
  std::string* into[2] = {&out, &err};
  int open = 2;
  char chunk[16384];
  while (open > 0) {
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (watched[i].fd < 0 || watched[i].revents == 0) continue;
      const ssize_t got = ::read(watched[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        into[i]->append(chunk, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(watched[i].fd);
        watched[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& left : watched) {
    if (left.fd >= 0) ::close(left.fd);
  }
}

#endif

}  // namespace velmor::platform
