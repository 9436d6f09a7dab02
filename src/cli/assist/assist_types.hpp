// The pieces of one `velmor assist` turn that its parts hand each other: which assistant runs,
// the picture a prompt may carry, the events a turn reports, the files it watches and the reader
// of an assistant's output.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmor::cli {

// The variable that carries the command the person approved to a resumed turn's assistant, where
// the gate finds it.
inline constexpr const char* kAssistApprovedVariable = "VELMOR_ASSIST_APPROVED";

// The coding assistant a turn drives.
enum class AssistBackend {
  claude,  // Claude Code, the default
  codex,   // OpenAI's Codex CLI
};

// "Claude Code" or "Codex", as messages name them.
std::string_view backend_display_name(AssistBackend backend);

// A picture attached to a prompt: the file's bytes in standard Base64 with padding, and one of
// "image/png", "image/jpeg", "image/gif", "image/webp".
struct AssistImage {
  std::string data;
  std::string media_type;
};

// One event of a turn: a JSON object whose "event" names its kind. nlohmann::json keeps object
// keys in byte order, which is the order every event is written in (through json_text).
using AssistEvent = nlohmann::json;

// A file whose change a turn reports, with the fingerprint it had when last looked at
// ("sha256:" and 64 lower-case hex digits; none when it could not be read).
struct WatchedFile {
  std::filesystem::path path;
  std::optional<std::string> fingerprint;
};

// The reader of one assistant's standard output, one per turn. For every output line the turn
// asks `answer_control_request` first, writes a given answer back to the assistant's input, then
// asks `parse_event`.
class BackendStream {
 public:
  virtual ~BackendStream() = default;
  // The events one output line (without its line feed) gives, in the order they are reported.
  virtual std::vector<AssistEvent> parse_event(std::string_view line) = 0;
  // The assistant's session id, once known.
  virtual std::optional<std::string> current_session() const = 0;
  // The line to write back to the assistant's standard input for this output line, if any.
  virtual std::optional<std::string> answer_control_request(std::string_view line) const = 0;
};

}  // namespace velmor::cli
