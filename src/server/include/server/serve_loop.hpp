// The editor server's accept loop: a thread of its own for each connection, within a fixed number
// of places for trusted connections and another for strangers (connections whose first request's
// head has not yet passed the token check): strangers past theirs put out the oldest stranger, so
// they never keep a client with the token out.
#pragma once

#include <cstddef>
#include <memory>

#include "net/socket.hpp"
#include "net/threaded_accept.hpp"
#include "server/serve_state.hpp"

namespace velmor::server {

// How many trusted connections are served at once, and how many strangers are held.
// A connection whose first bytes are a whole head goes after those that sent a fragment, and is
// not put out while its head is judged.
inline constexpr net::PlaceLimits kServePlaces{.trusted = 256,
                                               .strangers = 128,
                                               .whole_start = net::whole_http_head,
                                               .judged_from_whole_start = true};

// The body of one connection's thread: handles its request and drops whatever fails.
void connection_thread(net::Socket stream, net::ConnectionPlace& place,
                       std::shared_ptr<const ServeState> state,
                       std::shared_ptr<const ServeServices> services);

// Accepts connections on `listener` for ever, each on a detached thread of its own, within
// `places`. A failed accept is ignored.
[[noreturn]] void serve_connections(const net::Listener& listener,
                                    const std::shared_ptr<const ServeState>& state,
                                    const std::shared_ptr<const ServeServices>& services,
                                    net::PlaceLimits places = kServePlaces);

}  // namespace velmor::server
