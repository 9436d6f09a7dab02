// One turn of a coding assistant: started in the inspection folder, handed the prompt, its output
// read and relayed as events, its permission requests answered, and its whole process tree ended
// when the turn is over.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "cli/assist/assist_types.hpp"

namespace velmor::cli {

struct AssistTurn {
  AssistBackend backend = AssistBackend::claude;
  std::filesystem::path program;       // the assistant's program
  std::vector<std::string> arguments;  // its command line after the program
  std::filesystem::path folder;        // where it works: the inspection folder
  std::string prompt;
  std::optional<AssistImage> image;  // Claude Code only
  std::optional<std::filesystem::path> pipeline;
  std::optional<std::string> approved;  // the command approved for this resumed turn
  bool json = false;
};

// The reader of a back end's output, watching `watched`.
std::unique_ptr<BackendStream> make_backend_stream(AssistBackend backend,
                                                   std::vector<WatchedFile> watched);

// Makes the reader of a turn's output; make_backend_stream unless a test stands in.
using BackendStreamMaker =
    std::function<std::unique_ptr<BackendStream>(AssistBackend, std::vector<WatchedFile>)>;

// Runs the turn: exit code 0 when the last `done` was ok, 1 otherwise; an Unavailable error when
// the assistant cannot be started or takes no input.
Result<int> assist_run(const AssistTurn& turn);
Result<int> assist_run(const AssistTurn& turn, const BackendStreamMaker& make_stream);

}  // namespace velmor::cli
