/*
 * Builds the argument list that starts Claude Code or Codex for one turn, and the text of the hook
 * command that puts this program between Claude Code and the shell. backend_command_line picks one
 * of two builders: the Claude one has no failing path, while the Codex one refuses options it has
 * no flag for. The hook text is passed in as AssistOptions::hook_command and ends up inside the
 * `--settings` JSON. Each flag and each value is a list element of its own.
 */
#include "cli/assist/backend_command_line.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "cli/assist/assist_options.hpp"
#include "platform/child_process.hpp"

namespace velmor::cli {
namespace {

// Told to Claude Code whenever the gate stands between it and the shell: the gate's question is
// the person's yes, so the assistant explains the command instead of asking a second time.
constexpr std::string_view kGateInstruction =
    "Velmor stops every command that changes a running line (deploy, push, activate, rollback, "
    "stop, start, and the rest the velmor-deploy skill lists) before it runs, and asks the "
    "person, showing them the exact command. That question is their yes: say first, in a few "
    "lines, what the command will change on which machine, then run it, without asking with "
    "AskUserQuestion as well.";

// Picture files in the inspection stay closed to the assistant unless the person allows pixels.
constexpr std::string_view kPictureReads =
    "Read(**/*.png) Read(**/*.jpg) Read(**/*.jpeg) Read(**/*.bmp) Read(**/*.tif)";

void push_pair(std::vector<std::string>& args, std::string_view flag, std::string value) {
  args.emplace_back(flag);
  args.push_back(std::move(value));
}

// The `--settings` object: fast mode, and the gate as the hook before every shell command.
nlohmann::json claude_settings(const AssistOptions& options) {
  // Stays an empty object when neither fast mode nor a hook is asked for, and claude_command_line
  // then leaves `--settings` out.
  nlohmann::json settings = nlohmann::json::object();
  if (options.fast) settings["fastMode"] = true;
  if (options.hook_command) {
    const nlohmann::json hook = {{"command", *options.hook_command}, {"type", "command"}};
    // The array calls are spelled out because nlohmann::json may read bare braces around a single
    // value as that value and not as a one-element list.
    settings["hooks"] = {
        {"PreToolUse", nlohmann::json::array({{{"hooks", nlohmann::json::array({hook})},
                                               {"matcher", "Bash|PowerShell"}}})}};
  }
  return settings;
}

std::vector<std::string> claude_command_line(const AssistOptions& options) {
  std::vector<std::string> args = {"-p",
                                   "--output-format",
                                   "stream-json",
                                   "--verbose",
                                   "--include-partial-messages",
                                   "--input-format",
                                   "stream-json",
                                   "--permission-mode",
                                   "bypassPermissions",
                                   "--permission-prompt-tool",
                                   "stdio"};
  if (options.restricted) args.emplace_back("--restricted");
  if (!options.with_mcp) args.emplace_back("--strict-mcp-config");
  if (!options.allow_pixels) push_pair(args, "--disallowedTools", std::string(kPictureReads));
  const nlohmann::json settings = claude_settings(options);
  // The instruction goes along only with the hook: without it nothing would stop the commands, and
  // the text would be untrue.
  if (options.hook_command)
    push_pair(args, "--append-system-prompt", std::string(kGateInstruction));
  if (!settings.empty()) push_pair(args, "--settings", json_text(settings));
  if (options.resume) push_pair(args, "--resume", *options.resume);
  if (options.model) push_pair(args, "--model", *options.model);
  if (options.effort) push_pair(args, "--effort", *options.effort);
  if (options.max_turns) push_pair(args, "--max-turns", *options.max_turns);
  return args;
}

Result<std::vector<std::string>> codex_command_line(const AssistOptions& options) {
  // Both refusals come before the list is begun, so the caller gets either a usage error or a
  // complete list.
  if (options.fast) {
    return assist_usage_error(
        "`--fast` is Claude Code's fast mode, and Codex has no equivalent. Leave "
        "it off with `--backend codex`, or choose a faster model with `--model`.");
  }
  if (options.max_turns) {
    return assist_usage_error(
        "`--max-turns` has nothing to go to: `codex exec` has no turn limit. "
        "Leave it off with `--backend codex`.");
  }
  std::vector<std::string> args = {"exec", "--json", "--skip-git-repo-check"};
  if (options.restricted) {
    push_pair(args, "--sandbox", "read-only");
  } else {
    args.emplace_back("--dangerously-bypass-approvals-and-sandbox");
  }
  if (!options.allow_pixels) push_pair(args, "-c", "tools.view_image=false");
  if (options.model) push_pair(args, "--model", *options.model);
  // The inner quotes belong to the value, which Codex reads as TOML, and are not shell quoting:
  // effort `high` gives `model_reasoning_effort="high"`.
  if (options.effort) push_pair(args, "-c", "model_reasoning_effort=\"" + *options.effort + "\"");
  // `resume` is a subcommand of `codex exec`, so the general options above it have to be placed
  // before it.
  if (options.resume) push_pair(args, "resume", *options.resume);
  if (options.image_path) push_pair(args, "--image", *options.image_path);
  // A lone dash in the prompt's place makes `codex exec` read the prompt from standard input.
  args.emplace_back("-");
  return args;
}

}  // namespace

Result<std::vector<std::string>> backend_command_line(AssistBackend backend,
                                                      const AssistOptions& options) {
  if (backend == AssistBackend::codex) return codex_command_line(options);
  return claude_command_line(options);
}

std::optional<std::string> gate_hook_command() {
  Result<std::filesystem::path> own = platform::own_executable();
  if (!own.ok()) return std::nullopt;
  std::string path = path_utf8(*own);
  // A POSIX shell would take a backslash as an escape, and Windows accepts slashes too: `C:\My
  // Tools\velmor.exe` becomes `"C:/My Tools/velmor.exe" assist --gate`, with the quotes holding
  // the space.
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return "\"" + path + "\" assist --gate";
}

}  // namespace velmor::cli
