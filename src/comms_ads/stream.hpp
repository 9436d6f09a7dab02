// The blocking TCP stream an ADS connection runs over: an owned socket, whole reads and writes,
// and time-outs on both directions.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "base/result.hpp"
#include "base/socket_handle.hpp"

namespace velmor::ads {

// A socket descriptor, closed when dropped.
using Socket = SocketHandle;

// Fills `into` from the socket. A time-out, the peer closing the connection and any other
// failure of the socket each say so in words.
Status read_exact(const Socket& socket, std::span<std::uint8_t> into);
// Writes all of `bytes` (one call of the system in the usual case).
Status write_all(const Socket& socket, std::span<const std::uint8_t> bytes);

// Sets the read and the write time-out (at least 1 ms: zero would mean none) and turns off
// Nagle's algorithm, so small requests leave at once.
Status set_stream_options(const Socket& socket, std::chrono::nanoseconds timeout);

}  // namespace velmor::ads
