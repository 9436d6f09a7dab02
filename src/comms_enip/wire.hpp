// The bytes of EtherNet/IP and CIP: little-endian numbers in and out of byte strings, and whole
// reads and writes on a TCP socket that say how they failed.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/socket_handle.hpp"

namespace velmor::enip {

inline std::uint8_t byte_at(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]);
}
inline std::uint16_t le16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(byte_at(bytes, at) | (byte_at(bytes, at + 1) << 8));
}
inline std::uint32_t le32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(le16(bytes, at)) |
         (static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16);
}
inline std::uint64_t le64(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint64_t>(le32(bytes, at)) |
         (static_cast<std::uint64_t>(le32(bytes, at + 4)) << 32);
}
inline void put_u8(std::string& out, std::uint8_t value) {
  out.push_back(static_cast<char>(value));
}
inline void put_le16(std::string& out, std::uint16_t value) {
  put_u8(out, static_cast<std::uint8_t>(value & 0xFF));
  put_u8(out, static_cast<std::uint8_t>(value >> 8));
}
inline void put_le32(std::string& out, std::uint32_t value) {
  put_le16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  put_le16(out, static_cast<std::uint16_t>(value >> 16));
}
inline void put_le64(std::string& out, std::uint64_t value) {
  put_le32(out, static_cast<std::uint32_t>(value & 0xFFFFFFFF));
  put_le32(out, static_cast<std::uint32_t>(value >> 32));
}

// A number as upper-case hexadecimal, at least `digits` wide ("0x" is the caller's).
std::string hex_upper(std::uint64_t value, int digits = 1);

// How a read or write on a socket failed: its read time-out passed, the peer closed the stream,
// or the system refused.
enum class IoFailure { TimedOut, Ended, Other };

struct IoError {
  IoFailure kind = IoFailure::Other;
  std::string text;
};

// The failure the system reported in `errno_value`.
IoError system_io_error(int errno_value);

// A socket descriptor, closed when dropped.
using Socket = SocketHandle;

// Reads exactly `size` bytes. With `keep_waiting`, a read time-out before the last byte asks it
// whether to go on waiting (a server watching its stop flag); without it, the time-out is the
// failure.
template <typename F>
std::optional<IoError> read_exact(int fd, char* data, std::size_t size, F&& keep_waiting);
std::optional<IoError> read_exact(int fd, char* data, std::size_t size);
// Writes all of `bytes`.
std::optional<IoError> write_all(int fd, std::string_view bytes);

// One read of at most `size` bytes: the count (0 at the end of the stream), or -1 with errno set.
long read_some(int fd, char* data, std::size_t size);

template <typename F>
std::optional<IoError> read_exact(int fd, char* data, std::size_t size, F&& keep_waiting) {
  std::size_t done = 0;
  while (done < size) {
    const long count = read_some(fd, data + done, size - done);
    if (count > 0) {
      done += static_cast<std::size_t>(count);
      continue;
    }
    if (count == 0) return IoError{IoFailure::Ended, "the other end closed the connection"};
    const int code = errno;
    if (code == EINTR) continue;
    IoError error = system_io_error(code);
    if (error.kind == IoFailure::TimedOut && keep_waiting()) continue;
    return error;
  }
  return std::nullopt;
}

// Sets the socket's receive time-out (at least 1 ms, so it never means "none"); the failure.
std::optional<IoError> set_receive_timeout(int fd, std::chrono::nanoseconds limit);
// Turns Nagle's algorithm off; a failure is ignored, as only latency depends on it.
void set_no_delay(int fd);

}  // namespace velmor::enip
