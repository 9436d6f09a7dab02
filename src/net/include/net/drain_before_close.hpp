// The end of a connection whose peer may still be sending: its answer must not be lost.
#pragma once

#include "net/socket.hpp"

namespace velmor::net {

// Closing a socket whose peer's bytes were left unread resets the connection, which can destroy
// an answer before the peer reads it. So the sending side is shut first, and what the peer still
// sends is read and dropped, at most 64 KiB within a second, before the socket closes.
void drain_before_close(const Socket& socket);

}  // namespace velmor::net
