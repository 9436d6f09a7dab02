// One connection of the editor server: read its request, check the token and the origin, answer
// from the asset table or one of the routes, and close.
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "net/socket.hpp"
#include "server/serve_state.hpp"

namespace velmor::server {

// The page that stands in for the editor when the asset table has no "index.html".
extern const std::string_view API_PAGE;

// Handles the one request of `stream` and closes it. The failure of writing the answer comes
// back; the connection's thread drops it.
Status serve_handle_request(net::Socket stream, const ServeState& state,
                            const ServeServices& services);

}  // namespace velmor::server
