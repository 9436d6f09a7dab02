#include "net/http_stream.hpp"

namespace velmor::net {

Result<std::size_t> SocketHttpStream::read_some(char* data, std::size_t size,
                                                Clock::time_point until) {
  // A wait without an end of its own is bounded by the socket's read time-out alone.
  if (until != Clock::time_point::max() && !wait_readable(socket_.fd(), until)) {
    return deadline_error();
  }
  return socket_.read_some(data, size);
}

}  // namespace velmor::net
