#include "server/websocket.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/base64.hpp"
#include "base/json_write.hpp"
#include "base/text.hpp"
#include "net/http_writer.hpp"
#include "os/memory.hpp"
#include "server/assist_routes.hpp"
#include "server/stream_route.hpp"
#include "server/ws_frames.hpp"

namespace velmor::server {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kWsGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::string_view kPlainText = "text/plain";

// How long a write of a carried route may wait for the client to take its bytes.
constexpr auto kWsWriteTimeout = 30s;
// How long the server waits for the client's close frame after sending its own.
constexpr auto kWsCloseWait = 5s;
// A first message above this size has the heap's free memory handed back to the system once it
// has been read as JSON.
constexpr std::size_t kWsBigMessage = std::size_t{1} << 20;

constexpr std::array<CarriedEntry, 3> kCarriedRoutes{{
    {"/api/stream", serve_stream_route_ws},
    {"/api/assist", serve_assist_route_ws},
    {"/api/assist/setup", serve_assist_setup_ws},
}};

std::string not_carried_body(std::span<const CarriedEntry> routes, std::string_view path) {
  std::string names;
  for (const CarriedEntry& entry : routes) {
    if (!names.empty()) names += ", ";
    names += entry.path;
  }
  return net::json_error_body("`" + std::string(path) + "` is not a stream this carries",
                              "One of " + names + ".");
}

// Tells the connection's thread when the reader thread has let the connection go.
struct ReaderEnd {
  std::mutex mutex;
  std::condition_variable changed;
  bool ended = false;
};

// Fails the connection of a read that found the client breaking the protocol: the close frame
// with the breach's code goes out, and the connection is shut down.
void fail_on_breach(const Error& error, const WsWriter& closer, const net::Socket& handle) {
  const std::optional<std::uint16_t> code = ws_breach_code(error);
  if (code) (void)closer.write_close(*code);
  handle.shutdown(net::ShutdownSide::both);
}

// Reads and drops the client's messages until it closes or the connection fails, then shuts the
// connection down (its messages take no room, as they are never kept), so that the route's next
// write fails. A client's close frame is answered with one of the server's (unless the server sent
// its own already), after any frame being written.
void ws_reader_thread(net::Socket handle, const std::shared_ptr<WsSending>& sending,
                      const std::shared_ptr<ReaderEnd>& end) {
  const WsWriter closer(handle, sending);
  for (;;) {
    const Result<WsReceived> received = skip_ws_message(handle);
    if (!received.ok()) {
      fail_on_breach(received.error(), closer, handle);
      break;
    }
    if (received->closed) {
      (void)closer.write_close_frame(ws_close_reply(*received));
      break;
    }
  }
  handle.shutdown(net::ShutdownSide::both);
  handle.close();
  {
    const std::lock_guard lock(end->mutex);
    end->ended = true;
  }
  end->changed.notify_all();
}

Status refuse(net::Socket& connection, int status, std::string_view content_type,
              std::string_view body) {
  net::SocketHttpStream stream(connection);
  return net::serve_respond(stream, status, content_type, body, net::kNoStoreLine);
}

// Everything after the 101 answer.
Status carry_route(const ServeState& state, net::Socket& connection,
                   std::span<const CarriedEntry> routes, WsMemoryBudget& budget) {
  Result<WsReceived> first = read_ws_message(connection, kWsMessageLimit, budget);
  if (!first.ok()) {
    fail_on_breach(first.error(), WsWriter(connection), connection);
    return std::move(first).error();
  }
  if (first->closed) {
    (void)WsWriter(connection).write_close_frame(ws_close_reply(*first));
    return ok();
  }
  const CarriedRequest request = carried_request(first->message.bytes());
  // The message's own block goes back to the system here; what reading it as JSON took from the
  // heap is handed back too when it was big.
  const bool big_first = first->message.size() > kWsBigMessage;
  first->message = WsMessage();
  if (big_first) os::give_back_free_memory();
  VELMOR_TRY_ASSIGN(net::Socket writing, connection.duplicate());
  WsWriter writer(writing);
  const auto entry = std::find_if(routes.begin(), routes.end(),
                                  [&](const CarriedEntry& e) { return e.path == request.path; });
  if (entry == routes.end() || entry->route == nullptr) {
    VELMOR_CHECK(net::serve_respond_ws_side(writer, not_carried_body(routes, request.path)));
    (void)writer.write_close();
    return ok();
  }

  (void)connection.clear_read_timeout();
  (void)connection.set_write_timeout(kWsWriteTimeout);
  VELMOR_TRY_ASSIGN(net::Socket reading, connection.duplicate());
  const auto reader_end = std::make_shared<ReaderEnd>();
  try {
    std::thread(ws_reader_thread, std::move(reading), writer.sending(), reader_end).detach();
  } catch (const std::system_error& error) {
    return Error(error.what(), ErrorKind::Io);
  }

  Status result = entry->route(request.body, state, writer);
  (void)writer.write_close();
  // A client that never answers the close frame would keep its reader thread for ever.
  std::unique_lock lock(reader_end->mutex);
  if (!reader_end->changed.wait_for(lock, kWsCloseWait, [&] { return reader_end->ended; })) {
    connection.shutdown(net::ShutdownSide::both);
  }
  return result;
}

}  // namespace

std::span<const CarriedEntry> carried_routes() {
  return kCarriedRoutes;
}

CarriedRequest carried_request(std::string_view message) {
  const nlohmann::json parsed = nlohmann::json::parse(message, nullptr, false);
  CarriedRequest request;
  if (!parsed.is_object()) return request;
  if (const auto path = parsed.find("path"); path != parsed.end() && path->is_string()) {
    request.path = path->get<std::string>();
  }
  if (const auto body = parsed.find("body"); body != parsed.end()) request.body = json_text(*body);
  return request;
}

std::string ws_accept_value(std::string_view key) {
  const std::string keyed = std::string(trim_ascii_space(key)) + std::string(kWsGuid);
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_Digest(keyed.data(), keyed.size(), digest.data(), &size, EVP_sha1(), nullptr);
  return base64_encode(std::span<const std::uint8_t>(digest.data(), size));
}

bool ws_origin_allowed(const net::HttpRequest& request) {
  const std::string* origin = net::find_text(request.headers, "origin");
  if (origin == nullptr || origin->empty()) return true;
  const std::size_t scheme_end = origin->find("://");
  if (scheme_end == std::string::npos) return false;
  const std::string* host = net::find_text(request.headers, "host");
  return std::string_view(*origin).substr(scheme_end + 3) == (host ? *host : std::string());
}

Status serve_websocket(const net::HttpRequest& request, const ServeState& state,
                       net::Socket connection, std::span<const CarriedEntry> routes,
                       WsMemoryBudget& budget) {
  const std::string* key = net::find_text(request.headers, "sec-websocket-key");
  if (key == nullptr) {
    return refuse(connection, 400, "application/json",
                  net::json_error_body("`/api/ws` is a WebSocket",
                                       "Open it with `new WebSocket(...)`; for a plain request "
                                       "use `POST /api/stream`."));
  }
  const std::string* upgrade = net::find_text(request.headers, "upgrade");
  if (upgrade == nullptr || !ascii_equal_ignoring_case(*upgrade, "websocket")) {
    return refuse(connection, 400, kPlainText, "expected `Upgrade: websocket`");
  }
  if (!ws_origin_allowed(request)) {
    return refuse(connection, 403, kPlainText, "a WebSocket from another site");
  }
  VELMOR_CHECK(
      connection.write_all("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                           "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                           ws_accept_value(*key) + "\r\n\r\n"));
  return carry_route(state, connection, routes, budget);
}

}  // namespace velmor::server
