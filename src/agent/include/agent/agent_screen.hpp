// The line's operator screen: `hmi.html` and its assets for a browser that carries the screen
// token, and the fixed set of screen verbs it runs on the inspection that is live in the line
// folder, answered whole on /api/verb or streamed on /api/stream.
#pragma once

#include <string>
#include <vector>

#include "agent/agent_connection.hpp"
#include "base/result.hpp"
#include "net/http_request.hpp"
#include "net/http_stream.hpp"

namespace velmor {

// Answers one request for "/hmi.html", "/api/verb", "/api/stream" or "/assets/...", whatever
// its method, on `writer`. The failure of finding the agent's folder (nothing is written then),
// or of writing the answer.
Status agent_hmi(const net::HttpRequest& request, net::HttpWriter& writer,
                 const AgentContext& context);

// Whether the request carries the screen token as the screen's routes take it (the cookie for a
// GET alone); the failure of finding the agent's folder.
Result<bool> screen_request_authorised(const net::HttpRequest& request);

// The refusal of a request without the screen token: 401 and its error body.
std::string screen_unknown_token_body();

// The words after `hmi watch live` a screen may send: "--once" alone, "--view" and "--frames"
// each with the word after it.
bool screen_watch_args_ok(const std::vector<std::string>& words);

}  // namespace velmor
