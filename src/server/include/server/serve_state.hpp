// What every connection of the editor server shares. It is made once, after the socket is bound,
// and never changed, so the connections read it without a lock.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "net/address.hpp"
#include "net/http_reader.hpp"
#include "server/asset_table.hpp"
#include "server/verb_services.hpp"
#include "server/work_places.hpp"
#include "server/ws_message_memory.hpp"

namespace velmor::server {

struct ServeState {
  std::string token;           // the access token every request must carry
  std::filesystem::path root;  // the served folder
  bool loopback = false;       // the server listens on a loopback address
  std::string bound;           // the address it listens on ("127.0.0.1", "::", ...); empty: none
  // The cookie its token travels in (token_cookie_name of its port).
  std::string cookie = "velmor_token";
};

// Whether an address is a loopback one: IPv4 with 127 first, or IPv6 ::1 exactly.
bool is_loopback(const net::SocketAddress& address);

// The program's MCP server: the answer to one JSON-RPC message for the tools working in `folder`,
// or none for a notification. Its tools run their children with `run`, which stops a child once
// the client that sent the message has gone.
using McpHandler = std::function<std::optional<std::string>(
    std::string_view message, const std::filesystem::path& folder, const VerbChildRunner& run)>;

// What the program hands the server besides the state: the files it serves, the versions and the
// release notice of the health answer, and the bounds of one connection.
struct ServeServices {
  std::span<const Asset> assets;
  std::string engine;   // the engine's version
  std::string release;  // this build's release version
  // The newer-release notice, or null; it never fails.
  std::function<nlohmann::json()> latest;
  // Each read of a request waits at most this long.
  std::chrono::nanoseconds read_timeout = std::chrono::seconds(30);
  net::HttpHeadLimits head_limits;
  // What POST /api/verb runs its children with.
  VerbRouteServices verbs;
  // What POST /mcp answers with; none: the route is not served.
  McpHandler mcp;
  // The room the first messages of the WebSocket route are read in, shared by all connections.
  WsMemoryBudget* ws_messages = &ws_message_budget();
  // The places GET /api/thumb makes thumbnails in; a thumbnail from the cache needs none.
  std::shared_ptr<WorkPlaces> thumbnail_places = std::make_shared<WorkPlaces>(WorkPlacesBounds{});
};

}  // namespace velmor::server
