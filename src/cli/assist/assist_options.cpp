#include "cli/assist/assist_options.hpp"

#include <array>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/command_words.hpp"
#include "cli/assist/assistant_pages.hpp"
#include "cli/shell/usage_errors.hpp"

namespace velmor::cli {
namespace {

constexpr std::array<std::string_view, 5> kEffortLevels = {"low", "medium", "high", "xhigh", "max"};

Result<AssistBackend> backend_named(const std::string& name) {
  if (name == "claude") return AssistBackend::claude;
  if (name == "codex") return AssistBackend::codex;
  return assist_usage_error(fmt::format("`{}` is not an assistant. One of: claude, codex.", name));
}

Result<std::string> effort_level(std::string level) {
  for (std::string_view known : kEffortLevels) {
    if (level == known) return level;
  }
  return assist_usage_error(
      fmt::format("`{}` is not an effort level. One of: low, medium, high, xhigh, max.", level));
}

Status setup_step(const std::string& step) {
  if (step == "login") return ok();
  if (step == "install") {
    return assist_usage_error(fmt::format(
        "Velmor does not install an assistant. Install Claude Code from {} or Codex from {}, and "
        "`velmor assist --check` finds it. The setup step there is: login.",
        kClaudeCodeDownloadPage, kCodexDownloadPage));
  }
  return assist_usage_error(fmt::format("`{}` is not a setup step. One of: login.", step));
}

// An option followed by its argument: the text that names what is missing, and where the
// argument goes once it has passed its check.
struct ValueOption {
  std::string_view flag;
  std::string_view needs;
  Status (*take)(AssistWords& words, std::string value);
};

// Values kept as typed, in the words or in the options of the turn.
template <std::optional<std::string> AssistWords::*field>
Status keep_word(AssistWords& words, std::string value) {
  words.*field = std::move(value);
  return ok();
}
template <std::optional<std::string> AssistOptions::*field>
Status keep_option(AssistWords& words, std::string value) {
  words.options.*field = std::move(value);
  return ok();
}

Status take_backend(AssistWords& words, std::string value) {
  VELMOR_TRY_ASSIGN(words.backend, backend_named(value));
  return ok();
}
Status take_effort(AssistWords& words, std::string value) {
  VELMOR_TRY_ASSIGN(words.options.effort, effort_level(std::move(value)));
  return ok();
}
Status take_setup(AssistWords& words, std::string value) {
  VELMOR_CHECK(setup_step(value));
  words.setup_login = true;
  return ok();
}

constexpr ValueOption kValueOptions[] = {
    {"--backend", "--backend needs a name", take_backend},
    {"--pipeline", "--pipeline needs a path", keep_word<&AssistWords::pipeline>},
    {"--resume", "--resume needs a session id", keep_option<&AssistOptions::resume>},
    {"--model", "--model needs a name", keep_option<&AssistOptions::model>},
    {"--effort", "--effort needs a level", take_effort},
    {"--max-turns", "--max-turns needs a number", keep_option<&AssistOptions::max_turns>},
    {"--image", "--image needs a path", keep_option<&AssistOptions::image_path>},
    {"--approve", "--approve needs the command, exactly as the session wrote it",
     keep_word<&AssistWords::approve>},
    {"--setup", "--setup needs login", take_setup},
};

// The flags, each a switch in the words.
bool* flag_named(AssistWords& w, std::string_view word) {
  if (word == "--fast") return &w.options.fast;
  if (word == "--restricted") return &w.options.restricted;
  if (word == "--allow-pixels") return &w.options.allow_pixels;
  if (word == "--with-mcp") return &w.options.with_mcp;
  if (word == "--print-command") return &w.print_command;
  if (word == "--check") return &w.check;
  if (word == "--skills") return &w.skills;
  return nullptr;
}

const ValueOption* value_option_named(std::string_view word) {
  for (const ValueOption& option : kValueOptions) {
    if (option.flag == word) return &option;
  }
  return nullptr;
}

}  // namespace

Error assist_usage_error(std::string message) {
  return usage_error_of("assist", std::move(message));
}

Result<AssistWords> read_assist_words(std::vector<std::string> words) {
  AssistWords read;
  read.json = take_json_flag(words);
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string& word = words[i];
    if (word == "--gate") {
      read.gate = true;
      return read;
    }
    if (const ValueOption* option = value_option_named(word)) {
      if (i + 1 == words.size()) return assist_usage_error(std::string(option->needs));
      VELMOR_CHECK(option->take(read, std::move(words[++i])));
      continue;
    }
    if (bool* flag = flag_named(read, word)) {
      *flag = true;
      continue;
    }
    if (word.size() >= 2 && word.starts_with("--")) {
      return assist_usage_error(fmt::format("`{}` is not an option of `assist`", word));
    }
    if (read.prompt) {
      return assist_usage_error(
          "assist takes one prompt. Quote it: velmor assist \"widen the tolerance on seat_gap\"");
    }
    read.prompt = std::move(word);
  }
  return read;
}

}  // namespace velmor::cli
