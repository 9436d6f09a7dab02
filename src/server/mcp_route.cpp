#include "server/mcp_route.hpp"

#include <optional>
#include <string>

#include "net/http_writer.hpp"

namespace velmor::server {

Status serve_mcp_http(std::string_view body, const ServeState& state, const McpHandler& handler,
                      net::HttpWriter& writer) {
  if (!state.loopback) {
    return net::serve_respond(
        writer, 403, "application/json",
        net::json_error_body("MCP is not available on a server reachable from the network",
                             "Connect from this machine, or run `velmor mcp --dir <folder>` on "
                             "it. MCP from another machine is not offered yet."),
        net::kNoStoreLine);
  }
  const std::optional<std::string> answer = handler(body, state.root);
  if (!answer) return net::serve_respond(writer, 202, "text/plain", "", net::kNoStoreLine);
  return net::serve_respond(writer, 200, "application/json", *answer, net::kNoStoreLine);
}

}  // namespace velmor::server
