#include "agent/agent_screen.hpp"

#include "agent/agent_answers.hpp"
#include "net/http_writer.hpp"

namespace velmor {

Status agent_hmi(const net::HttpRequest& request, net::HttpWriter& writer,
                 const AgentContext& context) {
  (void)context;
  const RouteAnswer answer = no_route(request.method, request.path);
  VELMOR_CHECK(net::serve_respond(writer, answer.status, "application/json", answer.body,
                                  net::kNoStoreLine));
  return writer.flush();
}

bool screen_watch_args_ok(const std::vector<std::string>& words) {
  (void)words;
  return false;
}

}  // namespace velmor
