// The words of `velmor assist` read into what the command does: the mode, the prompt and the
// options of a turn.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "cli/assist/assist_types.hpp"
#include "cli/assist/backend_command_line.hpp"

namespace velmor::cli {

struct AssistWords {
  std::optional<std::string> prompt;
  std::optional<AssistBackend> backend;  // none without `--backend`
  std::optional<std::string> pipeline;
  std::optional<std::string> approve;
  AssistOptions options;  // everything but the hook command
  bool gate = false;      // `--gate` was read; the words after it were not
  bool check = false;
  bool skills = false;
  bool setup_login = false;
  bool print_command = false;
  bool json = false;
};

// Reads the words left to right (every `--json` taken out first); the first wrong word ends the
// reading with its usage error. Reading stops at `--gate`.
Result<AssistWords> read_assist_words(std::vector<std::string> words);

// A usage error of `assist`: the message, a blank line and the command's usage lines.
Error assist_usage_error(std::string message);

}  // namespace velmor::cli
