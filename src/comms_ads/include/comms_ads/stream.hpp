// The blocking TCP stream an ADS connection runs over, the network library's socket: whole reads
// and writes whose failures say so in ADS's words, and time-outs on both directions.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "base/result.hpp"
#include "net/socket.hpp"

namespace velmor::ads {

using net::Socket;

// Fills `into` from the socket. A time-out, the peer closing the connection and any other
// failure of the socket each say so in words.
Status read_exact(const Socket& socket, std::span<std::uint8_t> into);
// Writes all of `bytes` (one call of the system in the usual case).
Status write_all(const Socket& socket, std::span<const std::uint8_t> bytes);

// Sets the read and the write time-out (at least 1 ms: zero would mean none) and turns off
// Nagle's algorithm, so small requests leave at once.
Status set_stream_options(const Socket& socket, std::chrono::nanoseconds timeout);

}  // namespace velmor::ads
