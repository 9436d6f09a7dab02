#include "cli/assist/assistant_finder.hpp"

#include <string>
#include <system_error>

#include "base/path_text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "cli/assist/assist_events.hpp"
#include "cli/assist/assistant_pages.hpp"
#include "cli/assist/assistant_search.hpp"
#include "platform/child_process.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const AssistantFacts kClaudeFacts = {
    .program = "claude",
    .label = "Claude Code",
    .override_variable = "VELMOR_ASSIST_BIN",
    .extension_prefix = "anthropic.claude-code-",
    .status_arguments = {"auth", "status"},
    .login_arguments = {"auth", "login"},
    .login = "claude auth login",
    .passes = {"compact", "context"},
    .briefing = "CLAUDE.md",
    .tested = true,
    .homepage = kClaudeCodeDownloadPage,
    .extra_folder_variable = {},
    .extra_folder = {},
    .desktop_app = true,
};

const AssistantFacts kCodexFacts = {
    .program = "codex",
    .label = "Codex",
    .override_variable = "VELMOR_CODEX_BIN",
    .extension_prefix = "openai.chatgpt-",
    .status_arguments = {"login", "status"},
    .login_arguments = {"login"},
    .login = "codex login",
    .passes = {},
    .briefing = "AGENTS.md",
    .tested = false,
    .homepage = kCodexDownloadPage,
    .extra_folder_variable = "LOCALAPPDATA",
    .extra_folder = {"Programs", "OpenAI", "Codex", "bin"},
    .desktop_app = false,
};

// Text an assistant printed, as it is read: invalid UTF-8 replaced, white space trimmed.
std::string printed_text(std::string_view bytes) {
  return trim(utf8_lossy(bytes));
}

// What an assistant's login-status command told: `signed_in` and `method`, each null when it
// could not be told.
struct SignInState {
  json signed_in;
  json method;
};

// Claude Code prints a JSON object with `loggedIn` and `authMethod`; its exit code says nothing.
SignInState claude_sign_in(const platform::CapturedRun& run) {
  SignInState state;
  const json printed = json::parse(printed_text(run.output), nullptr, false);
  if (const json& logged = event_field(printed, "loggedIn"); logged.is_boolean()) {
    state.signed_in = logged;
  }
  if (const json& method = event_field(printed, "authMethod"); method.is_string()) {
    state.method = method;
  }
  return state;
}

// The first line of `bytes` that is not blank, trimmed.
std::optional<std::string> first_output_line(std::string_view bytes) {
  const std::string text = utf8_lossy(bytes);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = trim(std::string_view(text).substr(start, end - start));
    if (!line.empty()) return line;
    start = end + 1;
  }
  return std::nullopt;
}

// Codex exits 0 when signed in, and names the method on its first line of output.
SignInState codex_sign_in(const platform::CapturedRun& run) {
  SignInState state;
  state.signed_in = run.end.succeeded();
  if (!run.end.succeeded()) return state;
  std::optional<std::string> method = first_output_line(run.output);
  if (!method) method = first_output_line(run.errors);
  if (method) state.method = *method;
  return state;
}

SignInState ask_sign_in(AssistBackend backend, const fs::path& program,
                        std::chrono::milliseconds limit) {
  const platform::CapturedRun run = platform::run_child_capturing(
      assistant_argv(program, assistant_facts(backend).status_arguments), limit);
  // A command that could not start, or that ran out of time, told nothing.
  if (run.end.kind == platform::ChildEnd::Kind::not_started ||
      run.end.kind == platform::ChildEnd::Kind::timed_out) {
    return {};
  }
  return backend == AssistBackend::claude ? claude_sign_in(run) : codex_sign_in(run);
}

}  // namespace

const AssistantFacts& assistant_facts(AssistBackend backend) {
  return backend == AssistBackend::claude ? kClaudeFacts : kCodexFacts;
}

std::vector<std::string> assistant_argv(const fs::path& program,
                                        const std::vector<std::string_view>& words) {
  std::vector<std::string> argv = {path_utf8(program)};
  argv.insert(argv.end(), words.begin(), words.end());
  return argv;
}

Result<fs::path> find_assistant(AssistBackend backend) {
  Result<fs::path> found =
      search_assistant(assistant_facts(backend), this_platform(), SystemProbe());
  if (!found.ok()) return found;
  // The assistant is started in another folder than this one: a relative path would miss it.
  std::error_code error;
  fs::path absolute = fs::absolute(*found, error);
  return error ? *found : absolute;
}

json assistant_status(AssistBackend backend) {
  return assistant_status(backend, kStatusLimit);
}

json assistant_status(AssistBackend backend, std::chrono::milliseconds limit) {
  const AssistantFacts& facts = assistant_facts(backend);
  json status = {
      {"backend", facts.program},  // the program's name is the back end's word
      {"briefing", facts.briefing}, {"homepage", facts.homepage},
      {"label", facts.label},       {"login", facts.login},
      {"passes", facts.passes},     {"tested", facts.tested},
      {"installed", false},         {"path", nullptr},
      {"signed_in", nullptr},       {"method", nullptr},
      {"why_not", nullptr},
  };
  Result<fs::path> found = find_assistant(backend);
  if (!found.ok()) {
    status["why_not"] = found.error().message();
    return status;
  }
  status["installed"] = true;
  status["path"] = path_utf8(*found);
  SignInState state = ask_sign_in(backend, *found, limit);
  status["signed_in"] = std::move(state.signed_in);
  status["method"] = std::move(state.method);
  return status;
}

}  // namespace velmor::cli
