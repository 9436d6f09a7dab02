// "POST /mcp": one JSON-RPC message of the Model Context Protocol per request, answered by the
// program's MCP server for the served folder. Refused on a server reachable from the network.
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "net/http_stream.hpp"
#include "net/socket.hpp"
#include "server/serve_state.hpp"

namespace velmor::server {

// Answers one message with `handler` (which runs on this thread): 200 with the answer, 202 with
// an empty body for a notification, and 403 without asking the handler when the server is
// reachable from the network. While the handler runs a child, `connection` is watched: once the
// client has closed it, the child is stopped, since nobody is left to take its answer. The
// failure of the write comes back.
Status serve_mcp_http(std::string_view body, const ServeState& state, const McpHandler& handler,
                      const net::Socket& connection, net::HttpWriter& writer);

// Whether the peer of `connection` has closed it (or it failed): the connection reads as ended
// with nothing left to read. Bytes the peer sent and that wait unread mean it is still there.
bool client_has_gone(const net::Socket& connection);

}  // namespace velmor::server
