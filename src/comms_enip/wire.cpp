#include "comms_enip/wire.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

namespace velmor::enip {

std::string hex_upper(std::uint64_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  while (static_cast<int>(text.size()) < digits) text.insert(text.begin(), '0');
  return text;
}

IoError system_io_error(int errno_value) {
  const IoFailure kind =
      errno_value == EAGAIN || errno_value == EWOULDBLOCK || errno_value == ETIMEDOUT
          ? IoFailure::TimedOut
          : IoFailure::Other;
  return IoError{kind, std::strerror(errno_value)};
}

long read_some(int fd, char* data, std::size_t size) {
  return ::recv(fd, data, size, 0);
}

std::optional<IoError> read_exact(int fd, char* data, std::size_t size) {
  return read_exact(fd, data, size, [] { return false; });
}

std::optional<IoError> write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (count < 0) {
      if (errno == EINTR) continue;
      return system_io_error(errno);
    }
    done += static_cast<std::size_t>(count);
  }
  return std::nullopt;
}

std::optional<IoError> set_receive_timeout(int fd, std::chrono::nanoseconds limit) {
  auto micros = std::chrono::ceil<std::chrono::microseconds>(limit).count();
  if (micros < 1000) micros = 1000;
  timeval value{};
  value.tv_sec = static_cast<time_t>(micros / 1000000);
  value.tv_usec = static_cast<suseconds_t>(micros % 1000000);
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0) {
    return system_io_error(errno);
  }
  return std::nullopt;
}

void set_no_delay(int fd) {
  const int on = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace velmor::enip
