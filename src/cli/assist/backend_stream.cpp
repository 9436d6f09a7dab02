/*
 * Picks the stream reader that matches the back end and hands it the watched files; the
 * one-argument assist_run passes this choice as the factory to the two-argument overload.
 */
#include "cli/assist/assist_turn.hpp"
#include "cli/assist/claude_stream.hpp"
#include "cli/assist/codex_stream.hpp"

namespace velmor::cli {

std::unique_ptr<BackendStream> make_backend_stream(AssistBackend backend,
                                                   std::vector<WatchedFile> watched) {
  if (backend == AssistBackend::codex)
    return std::make_unique<CodexStreamState>(std::move(watched));
  return std::make_unique<ClaudeStreamState>(std::move(watched));
}

Result<int> assist_run(const AssistTurn& turn) {
  return assist_run(turn, make_backend_stream);
}

}  // namespace velmor::cli
