// The editor server's accept loop: a thread of its own for each connection, at most a fixed
// number at once; a connection beyond them waits in the listener's queue until one ends.
#pragma once

#include <cstddef>
#include <memory>

#include "net/socket.hpp"
#include "server/serve_state.hpp"

namespace velmor::server {

// How many connections are served at once.
inline constexpr std::size_t kMaxConnections = 256;

// The body of one connection's thread: handles its request and drops whatever fails.
void connection_thread(net::Socket stream, std::shared_ptr<const ServeState> state,
                       std::shared_ptr<const ServeServices> services);

// Accepts connections on `listener` for ever, each on a detached thread of its own, with at
// most `max_connections` threads at once. A failed accept is ignored.
[[noreturn]] void serve_connections(const net::Listener& listener,
                                    const std::shared_ptr<const ServeState>& state,
                                    const std::shared_ptr<const ServeServices>& services,
                                    std::size_t max_connections = kMaxConnections);

}  // namespace velmor::server
