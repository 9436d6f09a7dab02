#include "cli/assist/assist_child.hpp"

#include "cli/assist/assist_types.hpp"

#include <fmt/format.h>
#include <cstdlib>

#include "base/error.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"

namespace velmor::cli {
namespace {

// PATH with this program's own folder first, so the assistant's `velmor` is this one; none when
// this program's path or its folder cannot be found.
std::optional<std::string> turn_path_with_own_folder() {
  Result<std::filesystem::path> own = platform::own_executable();
  if (!own.ok() || !own->has_parent_path()) return std::nullopt;
  const char* inherited = std::getenv("PATH");
  std::string rest = inherited != nullptr ? inherited : "";
  if (!utf8_valid(rest)) rest.clear();
  return path_utf8(own->parent_path()) + ":" + rest;
}

std::string turn_system_error_text(const Error& error) {
  return error.root();
}

}  // namespace

Result<platform::ContainedChild> start_assistant(const AssistTurn& turn) {
  platform::ChildSpec spec;
  spec.argv.push_back(path_utf8(turn.program));
  spec.argv.insert(spec.argv.end(), turn.arguments.begin(), turn.arguments.end());
  spec.folder = turn.folder;
  spec.input = platform::ChildStream::pipe;
  spec.output = platform::ChildStream::pipe;
  spec.errors = platform::ChildStream::pipe;
  // The assistant is another program: it would not watch a tether, and its own children should
  // not be handed one.
  spec.tethered = false;
  if (turn.approved) {
    spec.environment.emplace_back(kAssistApprovedVariable, *turn.approved);
  } else {
    spec.removed_environment.emplace_back(kAssistApprovedVariable);
  }
  if (std::optional<std::string> path = turn_path_with_own_folder()) {
    spec.environment.emplace_back("PATH", std::move(*path));
  }
  Result<platform::ContainedChild> child = platform::ContainedChild::start(spec);
  if (!child.ok()) {
    const std::string_view name = backend_display_name(turn.backend);
    return unavailable_error(fmt::format(
        "could not start {}: {}. `velmor assist` runs {}; everything else in `velmor` works "
        "without it.",
        path_utf8(turn.program), turn_system_error_text(child.error()), name));
  }
  return child;
}

std::string turn_input(const AssistTurn& turn) {
  if (turn.backend == AssistBackend::codex) return turn.prompt + "\n";
  nlohmann::json content = turn.prompt;
  if (turn.image) {
    content = nlohmann::json::array({{{"source",
                                       {{"data", turn.image->data},
                                        {"media_type", turn.image->media_type},
                                        {"type", "base64"}}},
                                      {"type", "image"}},
                                     {{"text", turn.prompt}, {"type", "text"}}});
  }
  const nlohmann::json line = {{"message", {{"content", content}, {"role", "user"}}},
                               {"type", "user"}};
  return json_text(line) + "\n";
}

}  // namespace velmor::cli
