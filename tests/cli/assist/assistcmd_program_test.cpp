/*
 * Runs the built velmor program as a child process and checks its exit code, output and the files
 * it leaves behind. The fixture makes a work folder and a Python script that takes the place of
 * both assistants, so a turn runs from the command line through the permission hook and back
 * without a real assistant. The script's replies come out as JSON events, from which the tests
 * read what the gate answered, which pictures arrived and which session was resumed. Tests with
 * `--print-command` look at the command that would be run instead.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/assist/backend_command_line.hpp"
#include "cli/shell/usage_text.hpp"
#include "server/verb_children.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// A stand-in for Claude Code. It reads the user message from its input, finds the PreToolUse hook
// in `--settings` and runs it as Claude Code would before a `Bash` call of `velmor deploy line3`,
// the hook input on the hook's standard input; then it reports what the hook printed, the picture
// it was sent and whether it was resumed, as text, and ends the turn.
constexpr std::string_view kStandInClaude = R"(#!/usr/bin/env python3
import json, subprocess, sys
args = sys.argv[1:]
message = json.loads(sys.stdin.readline())
content = message["message"]["content"]
images = [b["source"]["media_type"] for b in content if b.get("type") == "image"] if isinstance(content, list) else []
settings = json.loads(args[args.index("--settings") + 1]) if "--settings" in args else {}
hooks = settings.get("hooks", {}).get("PreToolUse", [])
said = "no hook"
if hooks:
    hook_input = json.dumps({"tool_name": "Bash", "tool_input": {"command": "velmor deploy line3"}})
    ran = subprocess.run(hooks[0]["hooks"][0]["command"], shell=True, input=hook_input,
                         capture_output=True, text=True)
    said = "exit %d: %s" % (ran.returncode, ran.stdout.strip())
resumed = args[args.index("--resume") + 1] if "--resume" in args else "-"
def say(line):
    print(json.dumps(line), flush=True)
say({"type": "system", "subtype": "init", "session_id": "s1"})
for text in ["gate " + said, "images " + ",".join(images), "resumed " + resumed]:
    say({"type": "assistant", "message": {"content": [{"type": "text", "text": text}]}})
say({"type": "result", "subtype": "success", "is_error": False, "num_turns": 1,
     "duration_ms": 5, "session_id": "s1"})
)";

// Holds the folders and the script that a test works with. GoogleTest builds a new fixture for
// each test, so a briefing file written by one is not found by another.
class AssistCmdProgram : public ::testing::Test {
 protected:
  // The script is started as a program, so it needs its execute bit. The folder is made canonical
  // before `seat` is added, because canonical needs a path that exists and `seat` is only created
  // afterwards; the tests compare work_ with paths the program prints.
  AssistCmdProgram() {
    stand_in_ = folder_.write("bin/claude", kStandInClaude);
    ::chmod(stand_in_.c_str(), 0755);
    work_ = fs::canonical(folder_.path()) / "seat";
    fs::create_directories(work_);
  }

  // Runs `velmor assist` with the words in the work folder and waits up to 60 seconds. Without
  // `input` the child's standard input is the null device. A child that could not be run is
  // recorded as a failure and gives a default output, so the checks after it still execute.
  server::ChildOutput assist(const Words& words, const std::optional<std::string>& input = {},
                             server::ChildEnvironment environment = {}) {
    Words argv = {"assist"};
    argv.insert(argv.end(), words.begin(), words.end());
    // Both variables name the same script, so the choice of backend cannot start an installed
    // assistant.
    environment.emplace_back("VELMOR_ASSIST_BIN", stand_in_.string());
    environment.emplace_back("VELMOR_CODEX_BIN", stand_in_.string());
    Result<server::ChildOutput> ran = server::run_verb_child(
        VELMOR_BIN_DIR "/velmor", work_, argv, input, std::chrono::seconds(60), environment);
    EXPECT_TRUE(ran.ok()) << ran.error().text();
    return ran.ok() ? *ran : server::ChildOutput{};
  }

  // The texts of the "text" events among the JSON lines.
  static std::vector<std::string> texts(const std::string& out) {
    std::vector<std::string> found;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      // With exceptions turned off, a line that is not JSON gives a discarded value. That is no
      // object, so the line is skipped.
      const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
      if (event.is_object() && event.value("event", "") == "text") {
        found.push_back(event.value("text", ""));
      }
    }
    return found;
  }

  // The whole error output of a usage refusal. usage_lines_of ends without a line break, so the
  // last one is added here.
  static std::string usage_failure(const std::string& message) {
    return "error: " + message + "\n\n" + usage_lines_of("assist") + "\n";
  }

  // The hook command the child is expected to build from its own path. Calling gate_hook_command
  // here would name the test program instead. The path is canonical because the program learns its
  // own with links resolved.
  static std::string own_hook() {
    return "\"" + fs::canonical(VELMOR_BIN_DIR "/velmor").string() + "\" assist --gate";
  }

  // Declared first, so the folder exists before the constructor body writes the script into it.
  test::TempFolder folder_{"assistcmd"};
  fs::path stand_in_;
  fs::path work_;
};

// Three turns in a row: the deploy is stopped, then approved, then tried again without approval.
TEST_F(AssistCmdProgram, AStoppedDeployIsShownAndPassesOnceApproved) {
  const server::ChildOutput first = assist({"deploy it", "--json"});
  EXPECT_EQ(first.exit, 0) << first.err_text;
  // The gate still exits with 0 when it stops a command; the decision is in the JSON it prints.
  // The same text is expected again in the third turn.
  const std::string ask =
      R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"ask",)"
      R"("permissionDecisionReason":"`velmor deploy` changes a running line, and the )"
      R"(person has not said yes to it"}})";
  EXPECT_EQ(texts(first.out_text), (Words{"gate exit 0: " + ask, "images ", "resumed -"}))
      << first.out_text;

  // The approval has a space before it and a line break after it, while the hook sees `velmor
  // deploy line3`. They still match, and the gate then prints nothing, which leaves the text after
  // `exit 0: ` empty.
  const server::ChildOutput approved =
      assist({"go ahead", "--resume", "s1", "--approve", " velmor deploy line3\n", "--json"});
  EXPECT_EQ(approved.exit, 0) << approved.err_text;
  EXPECT_EQ(texts(approved.out_text), (Words{"gate exit 0: ", "images ", "resumed s1"}))
      << approved.out_text;

  // The approval reaches only the turn it was given to.
  const server::ChildOutput later = assist({"and again", "--resume", "s1", "--json"});
  EXPECT_EQ(texts(later.out_text).front(), "gate exit 0: " + ask);
}

TEST_F(AssistCmdProgram, APictureTravelsWithThePromptByItsExtension) {
  // A refused picture leaves the folder as it was: no briefing files are written.
  folder_.write("seat/shots/scan.BMP", "BM");
  // The path is relative to the work folder the child runs in, and the message repeats it as
  // typed.
  const server::ChildOutput refused = assist({"--image", "shots/scan.BMP", "look"});
  EXPECT_EQ(refused.exit, 64);
  EXPECT_EQ(refused.err_text,
            usage_failure("`shots/scan.BMP` is a bmp and the session reads png, jpeg, gif and "
                          "webp. Refusing rather than sending it as one of those and having it "
                          "come back as a question about nothing."));
  EXPECT_FALSE(fs::exists(work_ / "AGENTS.md"));

  folder_.write("seat/shots/Part.JPG", "\xff\xd8\xff");
  const server::ChildOutput sent = assist({"--image", "shots/Part.JPG", "look", "--json"});
  EXPECT_EQ(sent.exit, 0) << sent.err_text;
  // The script's second text lists the media types it received, so this shows that the picture
  // reached the assistant inside the message on its input.
  EXPECT_EQ(texts(sent.out_text).at(1), "images image/jpeg");
}

TEST_F(AssistCmdProgram, ThePromptComesFromStandardInputWhenNotGiven) {
  const std::string blank_message =
      "assist needs something to do. `velmor assist \"why does this fail on good parts\"`, or "
      "pipe the question in on stdin.";
  // No input and input of nothing but white space are refused alike, with exit code 64 for wrong
  // usage.
  for (const std::optional<std::string>& input :
       std::vector<std::optional<std::string>>{std::nullopt, " \n\t\r\n"}) {
    const server::ChildOutput blank = assist({}, input);
    EXPECT_EQ(blank.exit, 64);
    EXPECT_EQ(blank.err_text, usage_failure(blank_message));
  }
  EXPECT_FALSE(fs::exists(work_ / "AGENTS.md"));

  // The byte FF cannot occur in UTF-8. This counts as a failed read and not as wrong usage, so the
  // code is 3 and no usage lines follow.
  const server::ChildOutput bad = assist({}, std::string("wh\xff"));
  EXPECT_EQ(bad.exit, 3);
  EXPECT_EQ(bad.err_text, "error: stream did not contain valid UTF-8\n");

  const server::ChildOutput piped = assist({"--json"}, std::string("  why?\n"));
  EXPECT_EQ(piped.exit, 0) << piped.err_text;
  // The script's three texts show that the piped question led to a complete turn.
  EXPECT_EQ(texts(piped.out_text).size(), 3u);
}

TEST_F(AssistCmdProgram, PrintCommandWritesTheBriefingAndReadsNoInput) {
  // An empty file is enough for the work folder to be reported with a pipeline, although
  // `--pipeline` is not given.
  folder_.write("seat/pipeline.toml", "");
  // Standard input is the null device: reading it would give the blank-prompt refusal.
  const server::ChildOutput text = assist({"--print-command"});
  EXPECT_EQ(text.exit, 0) << text.err_text;
  // Default options plus the hook are what the program should arrive at by itself. The expected
  // list comes from the same builder, whose exact arguments have their own tests.
  AssistOptions options;
  options.hook_command = own_hook();
  Result<Words> argv = backend_command_line(AssistBackend::claude, options);
  ASSERT_TRUE(argv.ok());
  std::string line = stand_in_.string();
  // The printed line joins the arguments with plain spaces and adds no quoting.
  for (const std::string& argument : *argv) line += " " + argument;
  EXPECT_EQ(text.out_text, line + "\nin " + work_.string() + "\n");
  EXPECT_TRUE(fs::exists(work_ / "CLAUDE.md"));
  EXPECT_TRUE(fs::exists(work_ / "AGENTS.md"));

  // The first run has already written the briefing files, so this one reports `wrote_briefing` as
  // false.
  const server::ChildOutput again = assist({"--print-command", "--json"});
  EXPECT_EQ(again.exit, 0) << again.err_text;
  const nlohmann::json expected = {{"argv", *argv},
                                   {"backend", "claude"},
                                   {"bin", stand_in_.string()},
                                   {"briefing", (work_ / "CLAUDE.md").string()},
                                   {"cwd", work_.string()},
                                   {"event", "command"},
                                   {"pipeline", (work_ / "pipeline.toml").string()},
                                   {"wrote_briefing", false}};
  // nlohmann::json sorts its keys, so the dump has a fixed order and can be compared as text.
  EXPECT_EQ(again.out_text, expected.dump() + "\n");
}

TEST_F(AssistCmdProgram, PrintCommandForCodexWithAPipelineThatIsNotThere) {
  // A pipeline that cannot be found does not stop the command from being printed: the pipeline is
  // null and the work folder is used.
  const server::ChildOutput codex = assist(
      {"--backend", "codex", "--print-command", "--pipeline", "gone", "--effort", "low", "--json"});
  EXPECT_EQ(codex.exit, 0) << codex.err_text;
  const nlohmann::json printed = nlohmann::json::parse(codex.out_text, nullptr, false);
  EXPECT_EQ(printed["argv"],
            (Words{"exec", "--json", "--skip-git-repo-check",
                   "--dangerously-bypass-approvals-and-sandbox", "-c", "tools.view_image=false",
                   "-c", "model_reasoning_effort=\"low\"", "-"}));
  EXPECT_EQ(printed["backend"], "codex");
  EXPECT_EQ(printed["briefing"], (work_ / "AGENTS.md").string());
  EXPECT_EQ(printed["cwd"], work_.string());
  EXPECT_EQ(printed["pipeline"], nullptr);
  EXPECT_EQ(printed["wrote_briefing"], true);
  // For Codex only `AGENTS.md` is written, whereas the Claude Code run above leaves both files.
  EXPECT_FALSE(fs::exists(work_ / "CLAUDE.md"));

  // Codex opens the picture itself, in the inspection folder: a path typed relative to the
  // current folder reaches it made whole.
  folder_.write("line/pipeline.toml", "");
  folder_.write("seat/shots/part.png", "\x89PNG");
  const server::ChildOutput elsewhere =
      assist({"--backend", "codex", "--print-command", "--pipeline", "../line", "--image",
              "shots/part.png", "--json"});
  EXPECT_EQ(elsewhere.exit, 0) << elsewhere.err_text;
  const nlohmann::json other = nlohmann::json::parse(elsewhere.out_text, nullptr, false);
  const Words other_argv = other.value("argv", Words{});
  // The next check steps back three places from the end, which needs at least three arguments.
  ASSERT_GE(other_argv.size(), 3u);
  EXPECT_EQ(Words(other_argv.end() - 3, other_argv.end()),
            (Words{"--image", (work_ / "shots/part.png").string(), "-"}));
  // The folder and the pipeline stay as typed; only the picture's path is made whole.
  EXPECT_EQ(other["cwd"], "../line");
  EXPECT_EQ(other["pipeline"], "../line/pipeline.toml");

  // The refusal comes before anything is printed, so standard output stays empty even with
  // `--print-command`.
  const server::ChildOutput fast = assist({"--backend", "codex", "--fast", "--print-command"});
  EXPECT_EQ(fast.exit, 64);
  EXPECT_EQ(fast.out_text, "");
}

TEST_F(AssistCmdProgram, TheGateRunsAsSoonAsItIsRead) {
  const std::string hook_input =
      R"({"tool_name":"Bash","tool_input":{"command":"velmor deploy line3"}})";
  // Words after `--gate` are ignored and a prompt before it does no harm: both lists answer the
  // hook input with `ask`.
  for (const Words& words :
       std::vector<Words>{{"--gate", "--bogus", "--model"}, {"a prompt", "--gate"}}) {
    const server::ChildOutput gate = assist(words, hook_input);
    EXPECT_EQ(gate.exit, 0) << gate.err_text;
    EXPECT_NE(gate.out_text.find("\"permissionDecision\":\"ask\""), std::string::npos);
  }
  // Words are read from left to right, so an unknown option in front of `--gate` is refused before
  // the gate is reached.
  const server::ChildOutput before = assist({"--bogus", "--gate"}, hook_input);
  EXPECT_EQ(before.exit, 64);
  EXPECT_EQ(before.err_text, usage_failure("`--bogus` is not an option of `assist`"));
}

}  // namespace
}  // namespace velmor::cli
