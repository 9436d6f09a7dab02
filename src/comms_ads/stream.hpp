// The blocking TCP stream an ADS connection runs over: an owned socket, whole reads and writes,
// and time-outs on both directions.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "base/result.hpp"

namespace velmor::ads {

// One connected socket, closed when dropped.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { close(); }

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  void close();
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Fills `into` from the socket. A time-out, the peer closing the connection and any other
// failure of the socket each say so in words.
Status read_exact(const Socket& socket, std::span<std::uint8_t> into);
// Writes all of `bytes` (one call of the system in the usual case).
Status write_all(const Socket& socket, std::span<const std::uint8_t> bytes);

// Sets the read and the write time-out (at least 1 ms: zero would mean none) and turns off
// Nagle's algorithm, so small requests leave at once.
Status set_stream_options(const Socket& socket, std::chrono::nanoseconds timeout);

}  // namespace velmor::ads
