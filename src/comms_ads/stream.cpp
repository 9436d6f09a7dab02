#include "comms_ads/stream.hpp"

#include <string_view>

namespace velmor::ads {

namespace {

// A failure of the socket that is neither a time-out nor the end of the stream.
Error connection_failed(const Error& error) {
  return Error::caused_by("the connection failed", os_error(net::error_code_of(error)),
                          ErrorKind::Hardware);
}

}  // namespace

Status read_exact(const Socket& socket, std::span<std::uint8_t> into) {
  const Status read = socket.read_exact(reinterpret_cast<char*>(into.data()), into.size());
  if (read.ok()) return ok();
  switch (net::failure_of(read.error())) {
    case net::IoFailure::Ended:
      return hardware_error("the connection was closed by the other end");
    case net::IoFailure::TimedOut:
      return hardware_error("nothing arrived within the time-out");
    default:
      return connection_failed(read.error());
  }
}

Status write_all(const Socket& socket, std::span<const std::uint8_t> bytes) {
  const Status written =
      socket.write_all(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (written.ok()) return ok();
  if (net::failure_of(written.error()) == net::IoFailure::TimedOut) {
    return hardware_error("the other end took nothing within the time-out");
  }
  return connection_failed(written.error());
}

Status set_stream_options(const Socket& socket, std::chrono::nanoseconds timeout) {
  Status set = socket.set_timeouts(timeout);
  if (set.ok()) set = socket.require_no_delay();
  if (!set.ok()) return os_error(net::error_code_of(set.error()));
  return ok();
}

}  // namespace velmor::ads
