/*
 * Takes one request from a connection up to the point where a route can handle it.
 * pass_request_gate reads the head, lets the judge decide on it alone, and only then reads the
 * body or leaves it for the route, so a refused request's body is never read here. The small
 * builders above it make the verdicts a judge returns.
 */
#include "net/request_gate.hpp"

#include <utility>

#include "net/http_writer.hpp"

namespace velmor::net {

HeadVerdict refuse_head(int status, std::string content_type, std::string body) {
  HeadVerdict verdict;
  verdict.kind = HeadVerdict::Kind::refuse;
  verdict.status = status;
  verdict.content_type = std::move(content_type);
  verdict.body = std::move(body);
  return verdict;
}

HeadVerdict admit_stranger(std::uint64_t body_limit) {
  HeadVerdict verdict;
  verdict.kind = HeadVerdict::Kind::stranger;
  verdict.body_limit = body_limit;
  return verdict;
}

HeadVerdict admit_trusted(std::uint64_t body_limit, bool upload) {
  HeadVerdict verdict;
  verdict.kind = HeadVerdict::Kind::trusted;
  verdict.body_limit = body_limit;
  verdict.upload = upload;
  return verdict;
}

// The gate looks at body_to_route first, so the upload flag set here does not affect how it treats
// the body.
HeadVerdict admit_trusted_body_to_route(std::uint64_t body_limit) {
  HeadVerdict verdict = admit_trusted(body_limit, true);
  verdict.body_to_route = true;
  return verdict;
}

Result<GatedRequest> pass_request_gate(HttpStream& stream, ConnectionPlace& place,
                                       const HeadJudge& judge, const GatePace& pace,
                                       Clock::time_point until) {
  HttpRequestReader reader(stream);
  GatedRequest gated;
  Result<HttpRequest> head = reader.read_head(pace.head, until);
  // A connection whose head never came whole is only being let go.
  if (!head.ok()) {
    place.refused();
    return std::move(head).error();
  }
  gated.request = std::move(head).value();
  const HeadVerdict verdict = judge(gated.request);
  switch (verdict.kind) {
    case HeadVerdict::Kind::refuse:
      VELMOR_CHECK(
          serve_respond(stream, verdict.status, verdict.content_type, verdict.body, kNoStoreLine));
      // The answer is flushed before the place is told of the refusal; a failed write or flush
      // returns its error instead.
      VELMOR_CHECK(stream.flush());
      gated.outcome = GateOutcome::refused;
      place.refused();
      return gated;
    case HeadVerdict::Kind::drop:
      place.refused();
      return gated;
    case HeadVerdict::Kind::trusted:
      // The place may decline, and the request then goes back without its body and without being
      // marked admitted.
      if (!place.trust()) return gated;
      break;
    case HeadVerdict::Kind::stranger:
      place.progressed();
      break;
  }
  if (verdict.body_to_route) {
    VELMOR_TRY_ASSIGN(gated.left_body,
                      reader.leave_body(gated.request, verdict.body_limit, pace.body));
  } else {
    VELMOR_CHECK(reader.read_body(gated.request, verdict.body_limit, pace.body, verdict.upload));
  }
  // The reader ends with this function, so the caller must learn here whether it had already taken
  // bytes beyond this request from the stream.
  gated.read_ahead = reader.holds_unread();
  gated.outcome = GateOutcome::admitted;
  return gated;
}

}  // namespace velmor::net
