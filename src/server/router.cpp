#include "server/router.hpp"

#include <chrono>
#include <string>
#include <utility>

#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "net/drain_before_close.hpp"
#include "net/http_writer.hpp"
#include "net/request_gate.hpp"
#include "server/assist_routes.hpp"
#include "server/export_route.hpp"
#include "server/head_judge.hpp"
#include "server/mcp_route.hpp"
#include "server/stream_route.hpp"
#include "server/thumbnail_route.hpp"
#include "server/token_check.hpp"
#include "server/upload_route.hpp"
#include "server/verb_route.hpp"
#include "server/websocket.hpp"

namespace velmor::server {

namespace {

constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kJson = "application/json";
// A client that stops taking a stream's events fails its next write after this long.
constexpr std::chrono::seconds kStreamWriteTimeout{30};

// The asset a GET of `path` looks for: the path without its leading slashes, "index.html" for
// nothing, "docs/index.html" for "docs" and "docs/".
std::string_view asset_name_for(std::string_view path) {
  const std::size_t start = path.find_first_not_of('/');
  const std::string_view rest = start == std::string_view::npos ? "" : path.substr(start);
  if (rest.empty()) return "index.html";
  if (rest == "docs" || rest == "docs/") return "docs/index.html";
  return rest;
}

std::string health_body(const ServeState& state, const ServeServices& services) {
  std::string body;
  JsonStream json(body);
  json.begin_object().key("engine").string(services.engine).key("latest");
  json.value(services.latest ? services.latest() : nlohmann::json());
  json.key("release").string(services.release);
  json.key("root").string(utf8_lossy(path_utf8(state.root)));
  json.end_object();
  return body;
}

// An answer written, and whether the connection stays open for the client's next request.
struct Answered {
  Status written;
  bool kept = false;
};

// Answers the request. The answers made here from what the program holds (the assets, the API
// page, the health answer and the verb route's) keep the connection when `after` offers it; every
// route that writes its own answer, or takes the connection, closes it as before.
Answered answer_request(net::Socket& connection, net::HttpStream& stream,
                        const net::GatedRequest& gated, const ServeState& state,
                        const ServeServices& services, net::AfterAnswer after) {
  const bool kept = after == net::AfterAnswer::keep_alive;
  const net::HttpRequest& request = gated.request;
  std::string extra;
  if (net::find_text(request.query, "token") != nullptr) {
    extra = "Set-Cookie: " + state.cookie + "=" + state.token +
            "; Path=/; HttpOnly; SameSite=Strict\r\n";
  }

  const std::string_view method = request.method;
  const std::string_view path = request.path;
  if (method == "GET") {
    if (const Asset* asset = find_asset(services.assets, asset_name_for(path))) {
      const AssetBody body = asset_body(*asset, net::find_text(request.headers, "accept-encoding"));
      extra += asset_cache_line(*asset);
      extra += body.lines;
      return {net::serve_respond(stream, 200, asset->content_type, body.bytes, extra, after), kept};
    }
  }
  if (method == "GET" && path == "/") {
    extra += kNoCacheLine;
    return {net::serve_respond(stream, 200, kHtml, API_PAGE, extra, after), kept};
  }
  if ((method == "GET" || method == "DELETE") && path == "/mcp") {
    return {
        net::serve_respond(stream, 405, "text/plain", "POST JSON-RPC to /mcp", net::kNoStoreLine)};
  }
  if (method == "POST" && path == "/mcp" && services.mcp) {
    return {serve_mcp_http(request.body, state, services.mcp, connection, stream)};
  }
  if (method == "GET" && path == "/api/health") {
    return {net::serve_respond(stream, 200, kJson, health_body(state, services), net::kNoStoreLine,
                               after),
            kept};
  }
  if (method == "POST" && path == "/api/verb") {
    Result<std::string> answer = serve_run_verb(request.body, state, services.verbs);
    if (!answer.ok()) return {net::serve_bad_request(stream, answer.error().text())};
    return {net::serve_respond(stream, 200, kJson, *answer, net::kNoStoreLine, after), kept};
  }
  if (method == "GET" && path == "/api/ws") {
    return {serve_websocket(request, state, std::move(connection), carried_routes(),
                            *services.ws_messages)};
  }
  if (method == "POST" && path == "/api/stream") {
    (void)connection.set_write_timeout(kStreamWriteTimeout);
    return {serve_stream_route(request.body, state, connection)};
  }
  if (method == "POST" && (path == "/api/assist" || path == "/api/assist/setup")) {
    (void)connection.set_write_timeout(kStreamWriteTimeout);
    if (path == "/api/assist") return {serve_assist_route(request.body, state, connection)};
    return {serve_assist_setup(request.body, state, connection)};
  }
  if (method == "GET" && path == "/api/thumb") {
    return {serve_thumbnail(request, state.root, *services.thumbnail_places, stream)};
  }
  if (method == "POST" && path == "/api/export") {
    return {serve_export(request.text, state.root, stream)};
  }
  if (method == "POST" && path == "/api/upload") {
    // A body left in the stream by the head's judge goes to its file as it arrives.
    const std::string_view start =
        gated.left_body ? std::string_view(gated.left_body->start) : std::string_view();
    net::PrefixedHttpStream left(start, stream);
    Result<std::string> stored = gated.left_body
                                     ? serve_upload_streamed(request, left, gated.left_body->until)
                                     : serve_upload(request);
    if (!stored.ok()) {
      const Status answered = net::serve_bad_request(stream, stored.error().text());
      // What is left of a refused body is read off briefly, so the answer is not lost to a reset.
      if (gated.left_body) net::drain_before_close(connection);
      return {answered};
    }
    std::string body;
    JsonStream(body).begin_object().key("path").string(*stored).end_object();
    return {net::serve_respond(stream, 200, kJson, body, net::kNoStoreLine)};
  }
  if (method == "DELETE" && path == "/api/upload") {
    const std::string* stored = net::find_text(request.query, "path");
    const Status removed = remove_upload(stored == nullptr ? std::string() : *stored);
    if (!removed.ok()) return {net::serve_bad_request(stream, removed.error().text())};
    return {net::serve_respond(stream, 200, kJson, "{}", net::kNoStoreLine)};
  }
  return {
      net::serve_not_found(stream, "no route " + std::string(method) + " " + std::string(path))};
}

}  // namespace

Status serve_handle_request(net::Socket stream, const ServeState& state,
                            const ServeServices& services, net::ConnectionPlace& place) {
  (void)stream.set_read_timeout(services.read_timeout);
  net::SocketHttpStream http(stream);
  const net::HeadJudge judge = [&state](const net::HttpRequest& head) {
    return serve_head_verdict(head, state);
  };
  for (;;) {
    const Result<net::GatedRequest> gated =
        net::pass_request_gate(http, place, judge, serve_gate_pace(services));
    if (!gated.ok()) {
      return net::serve_respond(http, 400, "text/plain", "bad request", net::kNoStoreLine);
    }
    if (gated->outcome == net::GateOutcome::refused) net::drain_before_close(stream);
    if (gated->outcome != net::GateOutcome::admitted) return ok();
    const net::AfterAnswer offered = net::asks_keep_alive(gated->request) && !gated->read_ahead
                                         ? net::AfterAnswer::keep_alive
                                         : net::AfterAnswer::close;
    Answered answered = answer_request(stream, http, *gated, state, services, offered);
    if (!answered.written.ok() || !answered.kept) return std::move(answered.written);
    // Kept for the client's next request, within the place's bounds; closed when none comes.
    if (!place.await_next_request(stream)) return ok();
  }
}

Status serve_handle_request(net::Socket stream, const ServeState& state,
                            const ServeServices& services) {
  net::UncountedPlace place;
  return serve_handle_request(std::move(stream), state, services, place);
}

}  // namespace velmor::server
