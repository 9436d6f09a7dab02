#include "net/http_stream.hpp"

#include <algorithm>

namespace velmor::net {

Result<std::size_t> SocketHttpStream::read_some(char* data, std::size_t size,
                                                Clock::time_point until) {
  // A wait without an end of its own is bounded by the socket's read time-out alone.
  if (until != Clock::time_point::max() && !wait_readable(socket_.fd(), until)) {
    return deadline_error();
  }
  return socket_.read_some(data, size);
}

Result<std::size_t> PrefixedHttpStream::read_some(char* data, std::size_t size,
                                                  Clock::time_point until) {
  if (start_.empty()) return rest_.read_some(data, size, until);
  const std::size_t taken = std::min(size, start_.size());
  std::copy_n(start_.data(), taken, data);
  start_.remove_prefix(taken);
  return taken;
}

}  // namespace velmor::net
