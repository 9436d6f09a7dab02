/*
 * Builds the JSON bodies with which the agent describes itself, its line and a request that
 * matches no route. The greeting and the line's state both embed the build info, and the line's
 * state joins the runtime's status with the end of its log. Values that may be absent are written
 * as null, so their keys are present in every answer.
 */
#include "agent/agent_answers.hpp"

#include <cstdint>

#include "agent/line_runtime.hpp"
#include "base/build_info.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/unix_clock.hpp"
#include "base/utf8.hpp"
#include "net/http_writer.hpp"
#include "package/desk_identity.hpp"

namespace velmor {

namespace {

// Lines of the log a /line answer carries.
constexpr std::size_t kLogLines = 20;

// Parsed back from its text so that it nests as a JSON value instead of as a quoted string.
nlohmann::json this_build() {
  return nlohmann::json::parse(build_info_to_json(build_info()));
}

template <typename T>
nlohmann::json or_null(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// The folder's last name, the separators at its end left out; none when it has none.
std::optional<std::string> last_name(const std::filesystem::path& folder) {
  std::filesystem::path name = folder.filename();
  // For "/srv/line/" filename() is empty and the parent "/srv/line" gives "line"; "/srv/line/."
  // ends the same way. For "/" the parent is "/" again, so the name stays empty and the result is
  // none.
  if (name.empty() || name == ".") name = folder.parent_path().filename();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  // A folder name may hold bytes that are not UTF-8, which JSON text cannot carry.
  return utf8_lossy(path_utf8(name));
}

}  // namespace

std::string json_error(std::string_view error, std::string_view how) {
  return net::json_error_body(error, how);
}

RouteAnswer no_route(std::string_view method, std::string_view path) {
  return {404, json_error("no route " + std::string(method) + " " + std::string(path), "")};
}

std::string agent_hello() {
  return json_text(nlohmann::json{{"agent", this_machine_name()},
                                  {"build", this_build()},
                                  {"clock_ms", now_unix_ms()},
                                  {"engine", kEngineVersion}});
}

std::string line_state_answer(const std::filesystem::path& line_folder) {
  // Read once, so the status fields below come from the same result; the log is read after it and
  // may already hold newer lines.
  const LineState status = line_status();
  return json_text(nlohmann::json{{"build", this_build()},
                                  {"folder", utf8_lossy(path_utf8(line_folder))},
                                  {"idle", or_null(status.idle)},
                                  {"last_exit", or_null(status.last_exit)},
                                  {"line", or_null(last_name(line_folder))},
                                  {"log", line_log_tail(line_folder, kLogLines)},
                                  {"running", status.running},
                                  {"since", or_null(status.since)},
                                  {"stopped", or_null(status.stopped)}});
}

}  // namespace velmor
