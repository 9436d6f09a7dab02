/*
 * Compares the argument lists that backend_command_line builds from an AssistOptions with whole
 * expected lists, so a missing, extra or reordered argument fails. No assistant is started. The
 * Claude Code rows share one fixed head, while the Codex rows are written out in full. Separate
 * tests cover the two options Codex refuses and the quoted command that the permission hook runs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "cli/assist/backend_command_line.hpp"

namespace velmor::cli {
namespace {

using Args = std::vector<std::string>;

// These eleven arguments open each Claude Code list below, whatever the options are; options only
// add to the end.
const Args kClaudeBase = {"-p",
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
// One argument holding five patterns separated by spaces, not five arguments.
const std::string kPictures =
    "Read(**/*.png) Read(**/*.jpg) Read(**/*.jpeg) Read(**/*.bmp) Read(**/*.tif)";
// Expected after `--append-system-prompt` in the rows that have a hook command, and absent from
// the others.
const std::string kInstruction =
    "Velmor stops every command that changes a running line (deploy, push, activate, rollback, "
    "stop, start, and the rest the velmor-deploy skill lists) before it runs, and asks the "
    "person, showing them the exact command. That question is their yes: say first, in a few "
    "lines, what the command will change on which machine, then run it, without asking with "
    "AskUserQuestion as well.";
// The folder name holds a space, so the path needs its quotes to stay one word in a shell.
const std::string kHook = "\"/opt/velmor app/velmor\" assist --gate";
// The quotes of the hook command are escaped inside the JSON string. The settings are compared as
// text, so the order of the keys counts: `hooks` before `matcher`, `command` before `type`.
const std::string kHookSettings =
    R"({"hooks":{"PreToolUse":[{"hooks":[{"command":"\"/opt/velmor app/velmor\" assist --gate","type":"command"}],"matcher":"Bash|PowerShell"}]}})";

// Takes `head` by value, so the shared base list stays unchanged while a row extends its copy.
Args concat(Args head, const Args& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// One row of a table of command lines: the options of a turn and the whole list they give.
struct Case {
  const char* name;
  AssistOptions options;
  Args expected;
};

// A refusal is recorded as a failure and gives an empty list, so the table goes on to its next
// row. ASSERT would not compile here, because it returns without a value.
Args command_line(AssistBackend backend, const AssistOptions& options) {
  Result<Args> args = backend_command_line(backend, options);
  EXPECT_TRUE(args.ok()) << args.error().text();
  return args.ok() ? *args : Args{};
}

TEST(AssistCmdCommandLine, ClaudeCodeArgumentsForEveryOption) {
  AssistOptions hook;
  hook.hook_command = kHook;
  AssistOptions fast;
  fast.fast = true;
  AssistOptions fast_hook = hook;
  fast_hook.fast = true;
  AssistOptions open;
  open.allow_pixels = true;
  open.with_mcp = true;
  open.restricted = true;
  // The expected list shows no trace of this path: for Claude Code the picture is not a
  // command-line argument.
  open.image_path = "part.png";
  AssistOptions values;
  values.allow_pixels = true;
  values.with_mcp = true;
  values.resume = "s-1";
  // Set but empty differs from unset: the row expects `--model` followed by an empty argument.
  values.model = "";
  values.effort = "xhigh";
  // Passed on as typed; building the list does not check that it is a number.
  values.max_turns = "three";

  // Two switches take arguments away: `with_mcp` drops `--strict-mcp-config`, and `allow_pixels`
  // drops `--disallowedTools` with its patterns. Fast mode and the hook share one `--settings`
  // object.
  const std::vector<Case> cases = {
      {"none", {}, concat(kClaudeBase, {"--strict-mcp-config", "--disallowedTools", kPictures})},
      {"hook", hook,
       concat(kClaudeBase, {"--strict-mcp-config", "--disallowedTools", kPictures,
                            "--append-system-prompt", kInstruction, "--settings", kHookSettings})},
      {"fast", fast,
       concat(kClaudeBase, {"--strict-mcp-config", "--disallowedTools", kPictures, "--settings",
                            R"({"fastMode":true})"})},
      {"fast and hook", fast_hook,
       concat(
           kClaudeBase,
           {"--strict-mcp-config", "--disallowedTools", kPictures, "--append-system-prompt",
            kInstruction, "--settings",
            R"({"fastMode":true,"hooks":{"PreToolUse":[{"hooks":[{"command":"\"/opt/velmor app/velmor\" assist --gate","type":"command"}],"matcher":"Bash|PowerShell"}]}})"})},
      {"restricted, pixels, mcp, image", open, concat(kClaudeBase, {"--restricted"})},
      {"values", values,
       concat(kClaudeBase,
              {"--resume", "s-1", "--model", "", "--effort", "xhigh", "--max-turns", "three"})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(command_line(AssistBackend::claude, c.options), c.expected) << c.name;
  }
  // The 11 fixed arguments and the 3 that default options add: `--strict-mcp-config`,
  // `--disallowedTools` and its patterns.
  EXPECT_EQ(command_line(AssistBackend::claude, {}).size(), 14u);
  EXPECT_EQ(utf8_length(kInstruction), 375u);
}

TEST(AssistCmdCommandLine, CodexArgumentsForEveryOption) {
  AssistOptions open;
  open.allow_pixels = true;
  open.with_mcp = true;
  open.hook_command = kHook;
  AssistOptions all;
  all.restricted = true;
  all.model = "gpt-5";
  all.effort = "high";
  all.resume = "t-9";
  all.image_path = "dir/part.png";

  // `-` stays last in each row, after `resume` and `--image`. `restricted` replaces the bypass
  // flag with `--sandbox read-only`, and the hook command and `with_mcp` leave no trace in the
  // list.
  const std::vector<Case> cases = {
      {"none",
       {},
       {"exec", "--json", "--skip-git-repo-check", "--dangerously-bypass-approvals-and-sandbox",
        "-c", "tools.view_image=false", "-"}},
      {"pixels, mcp, hook",
       open,
       {"exec", "--json", "--skip-git-repo-check", "--dangerously-bypass-approvals-and-sandbox",
        "-"}},
      {"all values",
       all,
       {"exec", "--json", "--skip-git-repo-check", "--sandbox", "read-only", "-c",
        "tools.view_image=false", "--model", "gpt-5", "-c", "model_reasoning_effort=\"high\"",
        "resume", "t-9", "--image", "dir/part.png", "-"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(command_line(AssistBackend::codex, c.options), c.expected) << c.name;
  }
}

TEST(AssistCmdCommandLine, CodexRefusesFastFirstThenATurnLimit) {
  const std::string fast_message =
      "`--fast` is Claude Code's fast mode, and Codex has no equivalent. Leave it off with "
      "`--backend codex`, or choose a faster model with `--model`.";
  const std::string turns_message =
      "`--max-turns` has nothing to go to: `codex exec` has no turn limit. Leave it off with "
      "`--backend codex`.";
  // Both refusals apply to these options, so the message that comes back shows which check runs
  // first.
  AssistOptions both;
  both.fast = true;
  both.max_turns = "4";
  AssistOptions turns;
  turns.max_turns = "4";
  struct Refusal {
    AssistOptions options;
    std::string message;
  };
  for (const Refusal& c : std::vector<Refusal>{{both, fast_message}, {turns, turns_message}}) {
    Result<Args> args = backend_command_line(AssistBackend::codex, c.options);
    ASSERT_FALSE(args.ok());
    EXPECT_EQ(args.error().kind(), ErrorKind::Usage);
    // Only the start is compared: after the blank line the error goes on with further text.
    EXPECT_TRUE(args.error().root().starts_with(c.message + "\n\n")) << args.error().root();
  }
}

TEST(AssistCmdCommandLine, TheHookCommandIsThisProgramQuoted) {
  const std::optional<std::string> hook = gate_hook_command();
  ASSERT_TRUE(hook);
  // The link names the running executable, which here is the test program itself, because
  // gate_hook_command is called in this process.
  const std::string own = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(*hook, "\"" + own + "\" assist --gate");
}

}  // namespace
}  // namespace velmor::cli
