// "POST /api/stream": a verb that goes on for long, run as a child of this program and answered
// as an event stream while it runs; the same route carried over the WebSocket endpoint.
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "net/socket.hpp"
#include "server/serve_state.hpp"
#include "server/ws_frames.hpp"

namespace velmor::server {

// The route over a plain connection: refuses a verb that is not streamed here (400) or that
// reaches other machines from a server reachable from the network (403), else streams the run.
// The failure that ended the writing comes back.
Status serve_stream_route(std::string_view body, const ServeState& state,
                          const net::Socket& connection);

// The same, written through the WebSocket writer of an upgraded connection.
Status serve_stream_route_ws(std::string_view body, const ServeState& state, WsWriter& writer);

}  // namespace velmor::server
