// What the editor server decides from a request's head alone, before any byte of its body is
// read: the body limit, the access token, the Host header and the origin. A stranger that fails
// any of them is answered at once and costs the server no more than its head.
#pragma once

#include "net/http_request.hpp"
#include "net/request_gate.hpp"
#include "server/serve_state.hpp"

namespace velmor::server {

// Refuses a body over its limit (UPLOAD_LIMIT for an authorised upload, else BODY_LIMIT) as a bad
// request, a request without the token with 401, one for another name than this server's or
// from another site with 403; trusts the rest, with its body limit.
net::HeadVerdict serve_head_verdict(const net::HttpRequest& head, const ServeState& state);

// The pace every request must keep: the head within the services' head limits, the body at
// least 32 KiB a second after 10 s, no read waiting longer than the services' read time-out.
net::GatePace serve_gate_pace(const ServeServices& services);

}  // namespace velmor::server
