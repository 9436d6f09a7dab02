// "POST /api/assist" (one turn of the editor's assistant) and "POST /api/assist/setup" (signing an
// assistant in). Neither talks to an assistant itself: each runs this program's `assist` command
// with `--json` as a streamed child, whose lines reach the client as events. Both routes are also
// carried over the WebSocket endpoint, and both are refused on a server reachable from the
// network.
#pragma once

#include <functional>
#include <string_view>

#include "base/result.hpp"
#include "net/http_stream.hpp"
#include "net/socket.hpp"
#include "server/serve_state.hpp"
#include "server/stream_events.hpp"
#include "server/ws_frames.hpp"

namespace velmor::server {

// What a route hands its run to: the event-stream runner, or a stand-in that records the run.
using StreamRunner = std::function<Status(const StreamRun& run, net::HttpWriter& writer)>;

// A turn: the prompt on the child's standard input, the attached picture as a temporary file
// (removed when the turn is over), the options in a fixed order. A picture that is no PNG ends
// the stream at once with "bad image" and starts nothing.
Status assist_turn(std::string_view body, const ServeState& state, net::HttpWriter& writer,
                   const StreamRunner& runner = serve_stream_events);

// A sign-in: `assist --json --setup {step} --backend {backend}`, with no input, in a child that
// may outlive the server.
Status assist_setup(std::string_view body, const ServeState& state, net::HttpWriter& writer,
                    const StreamRunner& runner = serve_stream_events);

// The routes over a plain connection and over the WebSocket endpoint's writer. The failure that
// ended the writing comes back.
Status serve_assist_route(std::string_view body, const ServeState& state,
                          const net::Socket& connection);
Status serve_assist_route_ws(std::string_view body, const ServeState& state, WsWriter& writer);
Status serve_assist_setup(std::string_view body, const ServeState& state,
                          const net::Socket& connection);
Status serve_assist_setup_ws(std::string_view body, const ServeState& state, WsWriter& writer);

}  // namespace velmor::server
