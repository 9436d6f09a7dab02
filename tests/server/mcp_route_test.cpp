// POST /mcp through the connection handler on loopback, with a stand-in MCP server that answers
// requests and keeps quiet on notifications: the 200 and 202 answers byte for byte, the 403 of a
// server reachable from the network without a call of the handler, and the built program's route.
#include "server/mcp_route.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "net/http_peers.hpp"
#include "net/http_writer.hpp"
#include "server/serve_exchange.hpp"
#include "server/serve_process.hpp"
#include "support/temp_folder.hpp"

namespace velmor::server {
namespace {

constexpr const char* kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})";
constexpr const char* kInitialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";

std::string mcp_request(const std::string& token, const std::string& body) {
  return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:7373\r\nAuthorization: Bearer " + token +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// A stand-in MCP server: the folder and the message back for a request, none for a notification.
struct CountingMcp {
  std::atomic<int> calls{0};
  McpHandler handler() {
    return [this](std::string_view message, const std::filesystem::path& folder,
                  const VerbChildRunner&) {
      ++calls;
      const nlohmann::json request = nlohmann::json::parse(message);
      if (!request.contains("id")) return std::optional<std::string>();
      return std::optional<std::string>(
          nlohmann::json{{"id", request["id"]}, {"result", {{"folder", folder.string()}}}}.dump());
    };
  }
};

std::string post(const std::string& body, bool loopback, CountingMcp& mcp) {
  ServeState state = test::fixture_state();
  state.loopback = loopback;
  ServeServices services = test::fixture_services();
  services.mcp = mcp.handler();
  return test::exchange(mcp_request(test::kToken, body), state, services);
}

TEST(McpRoute, ARequestIsAnsweredAndANotificationGets202) {
  CountingMcp mcp;
  const std::string answer = R"({"id":1,"result":{"folder":"/srv/inspections"}})";
  EXPECT_EQ(post(kInitialize, true, mcp),
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                std::to_string(answer.size()) +
                "\r\nX-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\n"
                "Connection: close\r\n\r\n" +
                answer);
  // The answer form's phrase for a status outside its table.
  EXPECT_EQ(post(kInitialized, true, mcp),
            "HTTP/1.1 202 Error\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
            "X-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\nConnection: close\r\n"
            "\r\n");
  EXPECT_EQ(mcp.calls, 2);
}

TEST(McpRoute, AServerReachableFromTheNetworkRefusesWithoutAsking) {
  CountingMcp mcp;
  const std::string refused =
      R"({"error":"MCP is not available on a server reachable from the network",)"
      R"("how":"Connect from this machine, or run `velmor mcp --dir <folder>` on it. MCP from )"
      R"(another machine is not offered yet."})";
  for (const char* body : {kInitialize, kInitialized}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(post(body, false, mcp),
              net::http_answer_head(403, "application/json", refused.size(), net::kNoStoreLine) +
                  refused);
  }
  EXPECT_EQ(mcp.calls, 0);
}

TEST(McpRoute, TheBuiltProgramHandsTheMessageToItsMcpServer) {
  velmor::test::TempFolder folder{"mcp-route"};
  velmor::test::ServeProcess serve{
      {"--port", "0", "--token", "t0k", "--dir", folder.path().string()}};
  const velmor::test::ServedAt at = velmor::test::served_at(serve.line());
  ASSERT_FALSE(at.address.empty());
  net::Socket socket = velmor::test::connect_served(at.address);
  ASSERT_TRUE(socket.write_all(mcp_request(at.token, kInitialized)).ok());
  EXPECT_TRUE(net::test::read_until_closed(socket).starts_with("HTTP/1.1 202 Error\r\n"));
}

}  // namespace
}  // namespace velmor::server
