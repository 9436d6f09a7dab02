// The gate every request of the editor server and the agent passes: its head is read under a
// deadline, the server's judge says from the head alone whether the request may send its body, a
// refused request is answered there and then without a byte of its body taken in, and an
// admitted body is read at a minimum pace, its buffer growing only as its bytes come.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "net/http_reader.hpp"
#include "net/http_request.hpp"
#include "net/http_stream.hpp"
#include "net/threaded_accept.hpp"

namespace velmor::net {

// What a server's judge says of a request's head.
struct HeadVerdict {
  enum class Kind {
    refuse,    // answered with `status`, `content_type` and `body`; its body is never read
    drop,      // closed unanswered
    stranger,  // its body is read, the connection still in a stranger's place
    trusted,   // the connection moves to a trusted place, then its body is read
  };
  Kind kind = Kind::drop;
  std::uint64_t body_limit = 0;  // the most bytes an admitted body may announce
  bool upload = false;           // an admitted body that is kept as bytes alone, not as text
  bool body_to_route = false;    // an admitted body left in the stream for the route to take
  int status = 0;
  std::string content_type;
  std::string body;
};

// A refusal answered with the no-store line.
HeadVerdict refuse_head(int status, std::string content_type, std::string body);
HeadVerdict admit_stranger(std::uint64_t body_limit);
HeadVerdict admit_trusted(std::uint64_t body_limit, bool upload = false);
// A trusted request whose route takes its body as it arrives (an upload stored as it comes).
HeadVerdict admit_trusted_body_to_route(std::uint64_t body_limit);

using HeadJudge = std::function<HeadVerdict(const HttpRequest& head)>;

// How long a request may take: its head all told, and its body at a minimum pace.
struct GatePace {
  HttpHeadLimits head;
  BodyPace body;
};

enum class GateOutcome {
  admitted,  // the request, body and all, is read
  refused,   // the judge's answer was written
  dropped,   // nothing was written: the judge dropped it, or its place was given to another
};

struct GatedRequest {
  GateOutcome outcome = GateOutcome::dropped;
  HttpRequest request;  // the head alone unless admitted
  // An admitted body the judge left to the route: the request has its head alone.
  std::optional<LeftBody> left_body;
  // Bytes past the admitted request were read with it: they are lost with the reader, so the
  // connection cannot be kept for a next request.
  bool read_ahead = false;
};

// Reads one request from `stream` through the gate: the head, by `until` at the latest and
// within `pace.head`; the judge's verdict; then the body at `pace.body`. The failure of a read, or
// of writing a refusal.
Result<GatedRequest> pass_request_gate(HttpStream& stream, ConnectionPlace& place,
                                       const HeadJudge& judge, const GatePace& pace,
                                       Clock::time_point until = Clock::time_point::max());

}  // namespace velmor::net
