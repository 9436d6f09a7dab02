#include "platform/terminal_password.hpp"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace velmor {
namespace {

// The longest line taken; the buffer is reserved up front so that it never moves (and leaves no
// copy of the password behind) while the line is read.
constexpr std::size_t kMaxPasswordBytes = 1024;

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t wrote = ::write(fd, text.data(), text.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// Reads up to the line feed (or the end); false when reading failed.
bool read_line(int fd, std::string& line) {
  char byte = 0;
  while (line.size() < kMaxPasswordBytes) {
    const ssize_t got = ::read(fd, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0 || byte == '\n') break;
    line.push_back(byte);
  }
  while (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace

Result<SecretText> read_terminal_password(std::string_view prompt) {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return os_error(errno);
  termios shown{};
  if (::tcgetattr(fd, &shown) != 0) {
    const int error = errno;
    ::close(fd);
    return os_error(error);
  }
  termios hidden = shown;
  hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  hidden.c_lflag |= ECHONL;
  std::string line;
  line.reserve(kMaxPasswordBytes);
  const bool prompted = write_all(fd, prompt) && ::tcsetattr(fd, TCSAFLUSH, &hidden) == 0;
  const int prompt_error = errno;
  const bool read = prompted && read_line(fd, line);
  const int read_error = errno;
  ::tcsetattr(fd, TCSAFLUSH, &shown);
  ::close(fd);
  SecretText secret(std::move(line));
  if (!prompted) return os_error(prompt_error);
  if (!read) return os_error(read_error);
  return secret;
}

}  // namespace velmor
