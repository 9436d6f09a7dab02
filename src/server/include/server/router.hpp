// One connection of the editor server: read its request through the gate that checks the token,
// the host and the origin from its head, answer from the asset table or one of the routes, and
// close.
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "net/socket.hpp"
#include "net/threaded_accept.hpp"
#include "server/serve_state.hpp"

namespace velmor::server {

// The page that stands in for the editor when the asset table has no "index.html".
extern const std::string_view API_PAGE;

// Handles the one request of `stream` and closes it: its head judged first (see head_judge.hpp),
// its connection trusted in `place` once the head passed. The failure of writing the answer comes
// back; the connection's thread drops it.
Status serve_handle_request(net::Socket stream, const ServeState& state,
                            const ServeServices& services, net::ConnectionPlace& place);
// The same for a connection outside any accept loop, trusted as soon as its head passes.
Status serve_handle_request(net::Socket stream, const ServeState& state,
                            const ServeServices& services);

}  // namespace velmor::server
