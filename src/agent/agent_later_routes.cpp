/*
 * Answers requests with a 404 that names their method and path. Each handler leaves the decision
 * to no_route, so the line folder, the work folder and the slot have no bearing on the result.
 * agent_hmi sends its answer through the writer itself, while the others return theirs for the
 * caller to send.
 */
#include "agent/agent_later_routes.hpp"

#include "agent/agent_answers.hpp"
#include "net/http_writer.hpp"

namespace velmor {

RouteAnswer no_route(const net::HttpRequest& request) {
  // A GET of /verb gives the message `no route GET /verb`.
  return {404, json_error("no route " + request.method + " " + request.path, "")};
}

Status agent_hmi(const net::HttpRequest& request, net::HttpWriter& writer,
                 const std::filesystem::path& line_folder, const std::filesystem::path& work) {
  (void)line_folder;
  (void)work;
  const RouteAnswer answer = no_route(request);
  VELMOR_CHECK(net::serve_respond(writer, answer.status, "application/json", answer.body,
                                  net::kNoStoreLine));
  // Reached only when the answer was written without an error; a failed write returns before it.
  return writer.flush();
}

RouteAnswer agent_run_verb(const net::HttpRequest& request, const std::filesystem::path& work,
                           const std::filesystem::path& line_folder) {
  (void)work;
  (void)line_folder;
  return no_route(request);
}

RouteAnswer agent_push(const net::HttpRequest& request, const std::filesystem::path& line_folder,
                       const std::filesystem::path& work) {
  (void)line_folder;
  (void)work;
  return no_route(request);
}

RouteAnswer agent_pull_slot(const net::HttpRequest& request,
                            const std::filesystem::path& line_folder,
                            const std::filesystem::path& work,
                            const std::optional<std::string>& slot) {
  (void)line_folder;
  (void)work;
  (void)slot;
  return no_route(request);
}

}  // namespace velmor
