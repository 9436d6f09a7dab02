// The bodies the agent answers with itself: its error body, the answer to a route it does not
// carry, its identity (/hello and /health) and the state of its line (/line).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmor {

// A route's answer: the status and the body the connection writes.
struct RouteAnswer {
  int status = 0;
  std::string body;
};

// {"error":error,"how":how}, both members always, compact.
std::string json_error(std::string_view error, std::string_view how);

// 404 with the body {"error":"no route {method} {path}","how":""}.
RouteAnswer no_route(std::string_view method, std::string_view path);

// {"agent","build","clock_ms","engine"}: this machine's name, this build, the clock in
// milliseconds since 1970 (0 before), the engine's version.
std::string agent_hello();

// The line's state: its build, folder, idle reason, last exit code, name, log tail, whether it
// runs, since when, and the stop marker's value.
std::string line_state_answer(const std::filesystem::path& line_folder);

}  // namespace velmor
