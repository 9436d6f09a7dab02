// The accept loop of a server that serves every connection on a thread of its own, with at most a
// fixed number of connections at once: a connection beyond them waits in the listener's queue
// until one ends, so a flood of peers cannot start threads without bound. A thread whose
// connection is done serves the next one, and ends after ten seconds without one.
#pragma once

#include <cstddef>
#include <functional>

#include "net/socket.hpp"

namespace velmor::net {

// What one connection's thread does with its socket; it must not throw.
using ServeConnection = std::function<void(Socket socket)>;

// Accepts connections on `listener` for ever, running `serve` for each on a thread (a new one, or
// one whose connection is done), at most `max_connections` at once. A failed accept is ignored; a
// connection no thread can be started for is closed unanswered.
[[noreturn]] void accept_on_threads(const Listener& listener, std::size_t max_connections,
                                    const ServeConnection& serve);

}  // namespace velmor::net
