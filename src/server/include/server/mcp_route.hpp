// "POST /mcp": one JSON-RPC message of the Model Context Protocol per request, answered by the
// program's MCP server for the served folder. Refused on a server reachable from the network.
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "net/http_stream.hpp"
#include "server/serve_state.hpp"

namespace velmor::server {

// Answers one message with `handler` (which runs on this thread): 200 with the answer, 202 with
// an empty body for a notification, and 403 without asking the handler when the server is
// reachable from the network. The failure of the write comes back.
Status serve_mcp_http(std::string_view body, const ServeState& state, const McpHandler& handler,
                      net::HttpWriter& writer);

}  // namespace velmor::server
