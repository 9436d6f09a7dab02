// One connection of the editor server: read its request through the gate that checks the token,
// the host and the origin from its head, answer from the asset table or one of the routes, and
// close; or, for a client that asks to keep the connection (as browsers do), answer the assets,
// the health and the verb route on it and read its next request there.
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "net/socket.hpp"
#include "net/threaded_accept.hpp"
#include "server/serve_state.hpp"

namespace velmor::server {

// The page that stands in for the editor when the asset table has no "index.html".
extern const std::string_view API_PAGE;

// Handles the requests of `stream` and closes it: each head judged first (see head_judge.hpp),
// its connection trusted in `place` once the head passed; a kept connection waits for its next
// request as `place` lets it (see threaded_accept.hpp). The failure of writing an answer comes
// back; the connection's thread drops it.
Status serve_handle_request(net::Socket stream, const ServeState& state,
                            const ServeServices& services, net::ConnectionPlace& place);
// The same for a connection outside any accept loop, trusted as soon as its head passes.
Status serve_handle_request(net::Socket stream, const ServeState& state,
                            const ServeServices& services);

}  // namespace velmor::server
