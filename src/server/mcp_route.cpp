/*
 * Answers one MCP message sent over HTTP. A server that is not on loopback refuses with 403;
 * otherwise the handler gets the body, the root and a runner whose children are tied to this
 * client's connection. Text from the handler goes back as JSON, and no text becomes an empty 202.
 */
#include "server/mcp_route.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "net/http_writer.hpp"
#include "server/verb_children.hpp"

namespace velmor::server {

bool client_has_gone(const net::Socket& connection) {
  // With nothing to read the client counts as present. Once readable, a peek of 0 bytes means it
  // closed its end, while a waiting byte stays in the socket unread.
  if (!connection.readable_now()) return false;
  char byte = 0;
  const Result<std::size_t> peeked = net::peek_some(connection.fd(), &byte, 1);
  return !peeked.ok() || *peeked == 0;
}

Status serve_mcp_http(std::string_view body, const ServeState& state, const McpHandler& handler,
                      const net::Socket& connection, net::HttpWriter& writer) {
  if (!state.loopback) {
    return net::serve_respond(
        writer, 403, "application/json",
        net::json_error_body("MCP is not available on a server reachable from the network",
                             "Connect from this machine, or run `velmor mcp --dir <folder>` on "
                             "it. MCP from another machine is not offered yet."),
        net::kNoStoreLine);
  }
  // `run` refers to this local, so the handler must not keep `run` after it returns.
  const ClientGone gone = [&connection] { return client_has_gone(connection); };
  const VerbChildRunner run =
      [&gone](const std::filesystem::path& folder, const std::vector<std::string>& argv,
              const std::optional<std::string>& input_text, ChildBudget budget) {
        return serve_run_child_for_client(folder, argv, input_text, budget, gone);
      };
  const std::optional<std::string> answer = handler(body, state.root, run);
  if (!answer) return net::serve_respond(writer, 202, "text/plain", "", net::kNoStoreLine);
  return net::serve_respond(writer, 200, "application/json", *answer, net::kNoStoreLine);
}

}  // namespace velmor::server
