#include "agent/agent_connection.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>

#include "agent/agent_answers.hpp"
#include "agent/agent_deploy.hpp"
#include "agent/agent_screen.hpp"
#include "agent/agent_token.hpp"
#include "agent/agent_verbs.hpp"
#include "agent/pairing.hpp"
#include "base/build_info.hpp"
#include "net/drain_before_close.hpp"
#include "net/http_reader.hpp"
#include "net/http_writer.hpp"
#include "net/request_gate.hpp"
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

// A request on a route open to strangers announces at most this many bytes of body.
constexpr std::uint64_t kOpenRouteBody = std::uint64_t{64} * 1024;
// A body comes at least this fast, after a grace period.
constexpr std::uint64_t kMinBodyRate = std::uint64_t{32} * 1024;
constexpr std::chrono::seconds kBodyGrace{10};

// The first byte the peer sent, left on the stream, waiting no later than `until`; none when it
// closed without sending any.
Result<std::optional<unsigned char>> peek_first_byte(const net::Socket& socket,
                                                     net::Clock::time_point until) {
  if (!net::wait_readable(socket.fd(), until)) return net::deadline_error();
  char byte = 0;
  VELMOR_TRY_ASSIGN(const std::size_t got, net::peek_some(socket.fd(), &byte, 1));
  if (got == 0) return std::optional<unsigned char>();
  return std::optional<unsigned char>(static_cast<unsigned char>(byte));
}

// A plain-HTTP peer: only the head of its request is read (never acted on, and no body taken in),
// and it is told that this port speaks TLS only.
Status refuse_plain_http(const net::Socket& socket, net::Clock::time_point until) {
  net::SocketHttpStream stream(socket);
  net::HttpRequestReader reader(stream);
  (void)reader.read_head(net::HttpHeadLimits{}, until);
  VELMOR_CHECK(net::serve_respond(stream, 400, kJson, json_error(kPlainHttp, kPlainHttpHow),
                                  net::kNoStoreLine));
  net::drain_before_close(socket);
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
  const std::unique_ptr<platform::SystemClock> system_clock = platform::this_computer_clock();
  platform::ClockReply reply =
      platform::set_clock_request(request.body, build_info().built, *system_clock);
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

// What the agent decides from a head alone: a body over the limit is a bad request; the line
// screen's paths and the routes that need a token let in only a request that carries a token the
// agent knows, trusted then; a path no route has is answered at once; the routes open to
// strangers take a small body, and the connection stays a stranger's.
net::HeadVerdict agent_head_verdict(const net::HttpRequest& head) {
  const bool upload = authorised_upload(head);
  const std::uint64_t limit = upload ? net::UPLOAD_LIMIT : net::BODY_LIMIT;
  const std::uint64_t length = net::content_length(head);
  if (length > limit) {
    return net::refuse_head(400, std::string(kJson), json_error("bad request", ""));
  }
  if (is_screen_path(head.path)) {
    const Result<bool> known = screen_request_authorised(head);
    if (!known.ok()) return {};
    if (!*known) return net::refuse_head(401, std::string(kJson), screen_unknown_token_body());
    return net::admit_trusted(limit);
  }
  const Route* route = find_route(head);
  if (route == nullptr) {
    RouteAnswer answer = no_route(head.method, head.path);
    return net::refuse_head(answer.status, std::string(kJson), std::move(answer.body));
  }
  if (!route->token) {
    if (length > kOpenRouteBody) {
      return net::refuse_head(413, std::string(kJson),
                              json_error(net::body_over_limit_error(length).text(), ""));
    }
    return net::admit_stranger(kOpenRouteBody);
  }
  // A paired.toml that cannot be read leaves the request unanswered.
  const Result<std::optional<std::string>> machine = agent_check_token(head);
  if (!machine.ok()) return {};
  if (!*machine) {
    return net::refuse_head(401, std::string(kJson), json_error(kUnknownToken, kUnknownTokenHow));
  }
  // A push's body is left to its route, which takes the package in while it arrives.
  if (upload) return net::admit_trusted_body_to_route(limit);
  return net::admit_trusted(limit);
}

net::GatePace agent_gate_pace() {
  net::GatePace pace;
  pace.body.grace = kBodyGrace;
  pace.body.min_bytes_per_second = kMinBodyRate;
  pace.body.idle = kAgentReadTimeout;
  return pace;
}

// A push whose body the gate left in the stream: the route reads it; a body that does not
// arrive whole is a bad request.
Status answer_push(net::TlsStream& stream, const net::HttpRequest& request,
                   const net::LeftBody& left, const AgentContext& context) {
  net::PrefixedHttpStream body(left.start, stream);
  const Result<RouteAnswer> answer =
      agent_push_arriving(body, net::content_length(request), left.until,
                          query_value(request, "name").value_or(""), context);
  if (!answer.ok()) return respond(stream, 400, kJson, json_error("bad request", ""));
  return respond(stream, answer->status, kJson, answer->body);
}

// Answers a request the gate let through.
Status answer_request(net::TlsStream& stream, const net::GatedRequest& gated,
                      const AgentContext& context) {
  const net::HttpRequest& request = gated.request;
  if (is_screen_path(request.path)) return agent_hmi(request, stream, context);
  if (gated.left_body) return answer_push(stream, request, *gated.left_body, context);
  const Route* route = find_route(request);
  if (route == nullptr) {
    const RouteAnswer answer = no_route(request.method, request.path);
    return respond(stream, answer.status, kJson, answer.body);
  }
  const RouteAnswer answer = route->answer(request, context);
  const std::string_view type = route->package && answer.status == 200 ? kPackage : kJson;
  return respond(stream, answer.status, type, answer.body);
}

}  // namespace

Status agent_connection(net::Socket socket, const AgentContext& context,
                        net::ConnectionPlace& place) {
  // The handshake and the head, all told, are in by then.
  const net::Clock::time_point until = net::Clock::now() + kAgentRequestTime;
  (void)socket.set_timeouts(kAgentReadTimeout);
  socket.set_no_delay();
  VELMOR_TRY_ASSIGN(const std::optional<unsigned char> first, peek_first_byte(socket, until));
  if (!first) return ok();
  if (*first != kTlsHandshake) {
    place.refused();
    return refuse_plain_http(socket, until);
  }
  // A failed handshake is answered with nothing.
  const net::Clock::time_point handshake_until =
      std::min(until, net::Clock::now() + kAgentHandshakeTime);
  VELMOR_TRY_ASSIGN(net::TlsStream stream,
                    net::tls_accept(context.tls, std::move(socket), handshake_until));
  // A peer that resumed a session from this agent's ticket is one it knows.
  if (stream.resumed()) {
    place.known();
  } else {
    place.progressed();
  }
  const Result<net::GatedRequest> gated =
      net::pass_request_gate(stream, place, agent_head_verdict, agent_gate_pace(), until);
  Status answered = ok();
  if (!gated.ok()) {
    answered = respond(stream, 400, kJson, json_error("bad request", ""));
  } else if (gated->outcome == net::GateOutcome::admitted) {
    answered = answer_request(stream, *gated, context);
  }
  // A refused request's body was never read: it is drained, so that the answer is not reset.
  if (gated.ok() && gated->outcome == net::GateOutcome::refused) {
    stream.close_draining();
  } else {
    stream.close();
  }
  return answered;
}

Status agent_connection(net::Socket socket, const AgentContext& context) {
  net::UncountedPlace place;
  return agent_connection(std::move(socket), context, place);
}

void agent_connection_thread(net::Socket socket, const AgentContext& context,
                             net::ConnectionPlace& place) {
  (void)agent_connection(std::move(socket), context, place);
}

}  // namespace velmor
