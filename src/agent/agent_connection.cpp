#include "agent/agent_connection.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "agent/agent_answers.hpp"
#include "agent/agent_deploy.hpp"
#include "agent/agent_screen.hpp"
#include "agent/agent_token.hpp"
#include "agent/agent_verbs.hpp"
#include "agent/pairing.hpp"
#include "base/build_info.hpp"
#include "net/http_reader.hpp"
#include "net/http_writer.hpp"
#include "platform/clock_request.hpp"

namespace velmor {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kJson = "application/json";
constexpr std::string_view kPackage = "application/octet-stream";
// The first byte of every TLS handshake record.
constexpr unsigned char kTlsHandshake = 0x16;

constexpr std::string_view kPlainHttp =
    "this agent speaks TLS only, and this request was plain HTTP; nothing in it was acted on";
constexpr std::string_view kPlainHttpHow =
    "Use a velmor from 2026-10-07 or later on the engineering machine, and pair again: velmor "
    "target pair <name> <address> --user <account>";
constexpr std::string_view kUnknownToken =
    "this agent does not know the token this request carried";
constexpr std::string_view kUnknownTokenHow =
    "Only a paired machine may ask it anything. Pair with this machine's administrator account: "
    "velmor target pair <name> <address> --user <account>";

// What a peer that is refused may still send after the answer, read and dropped, at most.
constexpr std::size_t kDrainBytes = std::size_t{64} * 1024;
constexpr std::chrono::seconds kDrainTime{1};

// The first byte the peer sent, left on the stream; none when it closed without sending any.
Result<std::optional<unsigned char>> peek_first_byte(const net::Socket& socket) {
  char byte = 0;
  VELMOR_TRY_ASSIGN(const std::size_t got, net::peek_some(socket.fd(), &byte, 1));
  if (got == 0) return std::optional<unsigned char>();
  return std::optional<unsigned char>(static_cast<unsigned char>(byte));
}

// Closing a socket whose peer's bytes were left unread resets the connection, which can destroy
// the answer before the peer reads it. So the sending side is shut first, and what the peer still
// sends is dropped for a short while before the socket closes.
void drain_before_close(const net::Socket& socket) {
  socket.shutdown(net::ShutdownSide::sending);
  const net::Clock::time_point until = net::Clock::now() + kDrainTime;
  std::array<char, 4096> sink{};
  std::size_t dropped = 0;
  while (dropped < kDrainBytes) {
    const net::Clock::time_point now = net::Clock::now();
    if (now >= until) return;
    const Result<std::size_t> got = socket.read_within(sink.data(), sink.size(), until - now);
    if (!got.ok() || *got == 0) return;
    dropped += *got;
  }
}

// A plain-HTTP peer: only the head of its request is read (never acted on, and no body taken in),
// and it is told that this port speaks TLS only.
Status refuse_plain_http(const net::Socket& socket) {
  net::SocketHttpStream stream(socket);
  (void)net::read_http_head(stream);
  VELMOR_CHECK(net::serve_respond(stream, 400, kJson, json_error(kPlainHttp, kPlainHttpHow),
                                  net::kNoStoreLine));
  drain_before_close(socket);
  return ok();
}

Status respond(net::TlsStream& stream, int status, std::string_view content_type,
               std::string_view body) {
  VELMOR_CHECK(net::serve_respond(stream, status, content_type, body, net::kNoStoreLine));
  return stream.flush();
}

// The paths of the line screen, routed before the table whatever the method.
bool is_screen_path(std::string_view path) {
  return path == "/hmi.html" || path == "/api/verb" || path == "/api/stream" ||
         (path.size() >= 8 && path.starts_with("/assets/"));
}

std::optional<std::string> query_value(const net::HttpRequest& request, std::string_view name) {
  const std::string* value = net::find_text(request.query, name);
  return value != nullptr ? std::optional<std::string>(*value) : std::nullopt;
}

RouteAnswer hello(const net::HttpRequest& /*request*/, const AgentContext& /*context*/) {
  return {200, agent_hello()};
}

RouteAnswer line(const net::HttpRequest& /*request*/, const AgentContext& context) {
  return {200, line_state_answer(context.line)};
}

RouteAnswer pull(const net::HttpRequest& request, const AgentContext& context) {
  return agent_pull_slot(context, query_value(request, "slot"));
}

RouteAnswer pair(const net::HttpRequest& request, const AgentContext& context) {
  return agent_pairing(request.text, *context.fingerprint, context.line);
}

RouteAnswer verb(const net::HttpRequest& request, const AgentContext& context) {
  return agent_run_verb(request.text, context);
}

RouteAnswer clock(const net::HttpRequest& request, const AgentContext& /*context*/) {
  platform::LinuxSystemClock system_clock;
  platform::ClockReply reply =
      platform::set_clock_request(request.body, build_info().built, system_clock);
  return {reply.status, std::move(reply.body)};
}

RouteAnswer push(const net::HttpRequest& request, const AgentContext& context) {
  return agent_push(request.body, query_value(request, "name").value_or(""), context);
}

struct Route {
  std::string_view method;
  std::string_view path;
  bool token;    // asked only of paired machines
  bool package;  // its answer of 200 carries a package, not JSON
  RouteAnswer (*answer)(const net::HttpRequest&, const AgentContext&);
};

// Every route after the line screen's paths; method and path match exactly.
constexpr Route kRoutes[] = {
    {"GET", "/hello", false, false, hello}, {"GET", "/health", true, false, hello},
    {"GET", "/line", true, false, line},    {"GET", "/deploy/pull", true, true, pull},
    {"POST", "/pair", false, false, pair},  {"POST", "/verb", true, false, verb},
    {"POST", "/clock", true, false, clock}, {"POST", "/deploy/push", true, false, push},
};

const Route* find_route(const net::HttpRequest& request) {
  for (const Route& route : kRoutes) {
    if (route.method == request.method && route.path == request.path) return &route;
  }
  return nullptr;
}

// Only a paired machine's push may carry a body up to the upload limit.
bool authorised_upload(const net::HttpRequest& request) {
  if (request.method != "POST" || request.path != "/deploy/push") return false;
  const Result<std::optional<std::string>> machine = agent_check_token(request);
  return machine.ok() && machine->has_value();
}

Status answer_request(net::TlsStream& stream, const AgentContext& context) {
  const Result<net::HttpRequest> read = net::read_http_request(stream, authorised_upload);
  if (!read.ok()) return respond(stream, 400, kJson, json_error("bad request", ""));
  const net::HttpRequest& request = *read;
  if (is_screen_path(request.path)) {
    return agent_hmi(request, stream, context);
  }
  const Route* route = find_route(request);
  if (route == nullptr) {
    const RouteAnswer answer = no_route(request.method, request.path);
    return respond(stream, answer.status, kJson, answer.body);
  }
  if (route->token) {
    // A paired.toml that cannot be read leaves the request unanswered.
    VELMOR_TRY_ASSIGN(const std::optional<std::string> machine, agent_check_token(request));
    if (!machine) return respond(stream, 401, kJson, json_error(kUnknownToken, kUnknownTokenHow));
  }
  const RouteAnswer answer = route->answer(request, context);
  const std::string_view type = route->package && answer.status == 200 ? kPackage : kJson;
  return respond(stream, answer.status, type, answer.body);
}

}  // namespace

Status agent_connection(net::Socket socket, const AgentContext& context) {
  (void)socket.set_timeouts(kAgentReadTimeout);
  socket.set_no_delay();
  VELMOR_TRY_ASSIGN(const std::optional<unsigned char> first, peek_first_byte(socket));
  if (!first) return ok();
  if (*first != kTlsHandshake) return refuse_plain_http(socket);
  // A failed handshake is answered with nothing.
  VELMOR_TRY_ASSIGN(net::TlsStream stream, net::tls_accept(context.tls, std::move(socket),
                                                           net::Clock::now() + kAgentReadTimeout));
  const Status answered = answer_request(stream, context);
  stream.close();
  return answered;
}

void agent_connection_thread(net::Socket socket, const AgentContext& context) {
  (void)agent_connection(std::move(socket), context);
}

}  // namespace velmor
