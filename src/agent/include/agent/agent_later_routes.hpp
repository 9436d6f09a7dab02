// The agent's routes whose work is not in this build: the line screen and its paths, verbs run
// for a desk, and deploy push and pull. The connection routes to them as it always will; until
// their handlers land each answers as a route the agent does not carry, 404 "no route {} {}".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/pairing.hpp"  // RouteAnswer
#include "base/result.hpp"
#include "net/http_request.hpp"
#include "net/http_stream.hpp"

namespace velmor {

// The line screen ("/hmi.html", "/api/verb", "/api/stream", "/assets/..."), whatever the method:
// it writes its own answer on `writer` and checks its own screen token.
Status agent_hmi(const net::HttpRequest& request, net::HttpWriter& writer,
                 const std::filesystem::path& line_folder, const std::filesystem::path& work);

// POST /verb with the request's text.
RouteAnswer agent_run_verb(const net::HttpRequest& request, const std::filesystem::path& work,
                           const std::filesystem::path& line_folder);

// POST /deploy/push with the request's body; the deployment name is its query value "name".
RouteAnswer agent_push(const net::HttpRequest& request, const std::filesystem::path& line_folder,
                       const std::filesystem::path& work);

// GET /deploy/pull of the slot asked for, if any; a 200 answer's body is the package's bytes.
RouteAnswer agent_pull_slot(const net::HttpRequest& request,
                            const std::filesystem::path& line_folder,
                            const std::filesystem::path& work,
                            const std::optional<std::string>& slot);

// 404 with the body {"error":"no route {method} {path}","how":""}.
RouteAnswer no_route(const net::HttpRequest& request);

}  // namespace velmor
