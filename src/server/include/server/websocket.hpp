// "GET /api/ws": one connection turned into a WebSocket that carries exactly one streamed route.
// The bytes the route writes as its HTTP answer travel back cut into binary messages; the first
// message from the client names the route and its body.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "net/http_request.hpp"
#include "net/socket.hpp"
#include "server/serve_state.hpp"
#include "server/ws_frames.hpp"

namespace velmor::server {

// The Sec-WebSocket-Accept value for a client's key: the key without surrounding white space and
// the protocol's GUID, hashed with SHA-1, in Base64.
std::string ws_accept_value(std::string_view key);

// Whether a WebSocket may be opened from the request's origin: none, an empty one, or one whose
// part after its first "://" is byte for byte the host header.
bool ws_origin_allowed(const net::HttpRequest& request);

// A route the endpoint may carry: it gets the body text, the state and the connection's writer,
// and writes its whole answer through the writer.
using CarriedRoute = Status (*)(std::string_view body, const ServeState& state, WsWriter& writer);
struct CarriedEntry {
  std::string_view path;
  CarriedRoute route = nullptr;  // none: not carried in this build, answered as an unknown path
};

// The routes the endpoint carries: "/api/stream", "/api/assist" and "/api/assist/setup".
std::span<const CarriedEntry> carried_routes();

// What the first message asks for: its `path` (empty unless a string) and its `body` as compact
// JSON with the keys in byte order (empty when absent). A message that is not JSON asks for the
// empty path.
struct CarriedRequest {
  std::string path;
  std::string body;
};
CarriedRequest carried_request(std::string_view message);

// The endpoint: refuses a request that is no WebSocket opening or comes from another site,
// upgrades the connection, reads the first message and runs the route of `routes` it names. It
// owns the connection and closes it itself; the failure that ended the connection comes back. The
// first message is read within `budget`.
Status serve_websocket(const net::HttpRequest& request, const ServeState& state,
                       net::Socket connection,
                       std::span<const CarriedEntry> routes = carried_routes(),
                       WsMemoryBudget& budget = ws_message_budget());

}  // namespace velmor::server
