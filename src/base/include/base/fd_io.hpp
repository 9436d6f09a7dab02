// Whole transfers on a descriptor: the loop that goes on after interruptions and short counts,
// kept once for files, serial ports and sockets alike. The caller gives the one system call
// that moves bytes (write, send, read, recv), which reports as they do: a count, or -1 with
// errno set.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

namespace velmor {

// Moves all of `bytes` with `step(data, size)`: 0, or the errno of the step that failed.
template <typename Step>
int put_all(std::string_view bytes, Step&& step) {
  while (!bytes.empty()) {
    const std::ptrdiff_t moved = step(bytes.data(), bytes.size());
    if (moved < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(moved));
  }
  return 0;
}

// How filling a buffer ended: `done` bytes arrived; `error` is 0 when all came or the stream
// ended first (then `done` is short), else the errno of the step that failed.
struct Filled {
  std::size_t done = 0;
  int error = 0;
};

// Fills `size` bytes at `data` with `step(data, size)`, going on after interruptions.
template <typename Step>
Filled fill_all(char* data, std::size_t size, Step&& step) {
  Filled filled;
  while (filled.done < size) {
    const std::ptrdiff_t got = step(data + filled.done, size - filled.done);
    if (got > 0) {
      filled.done += static_cast<std::size_t>(got);
      continue;
    }
    if (got == 0) return filled;
    if (errno == EINTR) continue;
    filled.error = errno;
    return filled;
  }
  return filled;
}

// Writes all of `bytes` to `fd`: 0, or the errno of the write that failed.
int write_all_fd(int fd, std::string_view bytes);

// Appends what `fd` gives until its end to `into`; a read error ends it as the end does. The
// descriptor stays open.
void read_to_end_fd(int fd, std::string& into);

}  // namespace velmor
