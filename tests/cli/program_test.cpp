/*
 * Checks the command line's rules at two levels: directly on the pieces it is built from (exit
 * codes of errors, the table of command words, the run flags) and on whole runs, by exit code,
 * standard output and standard error. Most whole runs go through `run_program`; the last test
 * spawns the built binary itself, because it needs standard output tied to a device that refuses
 * writes. Expected text is largely taken from the same usage and version functions the program
 * has, so rewording the usage breaks just the few literals spelled out here.
 */
#include "cli/shell/program.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/build_info.hpp"
#include "cli/run/run_flags.hpp"
#include "cli/run_program.hpp"
#include "cli/shell/dispatch.hpp"
#include "cli/shell/usage_text.hpp"

// POSIX leaves it to the program to declare this variable; it is handed to `posix_spawn` so that
// the child gets the test's own environment.
extern char** environ;

namespace velmor::cli {
namespace {

using velmor::test::run_program;
using Words = std::vector<std::string>;

// Initialised at namespace scope, normally before `main`, so `usage_text()` must not depend on
// anything set up later.
const std::string kUsage(usage_text());
const std::string kHint = "`velmor --help` lists every command.";

// Labels a failed case with its command line. The separator is left out while the result is still
// empty, so {"help", ""} becomes "help " with a trailing space.
std::string joined(const Words& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

TEST(ExitCode, ComesFromTheKindThroughAnyContext) {
  struct Case {
    Error failure;
    int code;
  };
  // The kind decides the code, and wrapping must keep it: a TomlRecord error gives 4 both under
  // `context` and as the cause inside `caused_by`. TomlDocument, a system error and an error with
  // no kind all end at 3.
  const std::vector<Case> cases = {
      {Error("typed wrong", ErrorKind::Usage), 64},
      {hardware_error("no answer").context("grabbing from cam1"), 7},
      {unavailable_error("claude is not installed"), 69},
      {Error("not signed", ErrorKind::Refused), 8},
      {Error("no format_version", ErrorKind::UnreadableFormat), 4},
      {Error("missing field `type`", ErrorKind::TomlRecord).context("parsing links in l.toml"), 4},
      {Error::caused_by("loading", Error("bad value", ErrorKind::TomlRecord)), 4},
      {Error("TOML parse error", ErrorKind::TomlDocument).context("x is not a capture sidecar"), 3},
      {os_error(2).context("reading a/pipeline.toml"), 3},
      {Error("something else"), 3},
  };
  for (const Case& c : cases) EXPECT_EQ(exit_code_of(c.failure), c.code) << c.failure.text();
}

TEST(Dispatch, KnowsExactlyTheCommandWords) {
  const std::set<std::string> expected = {
      "run",      "types",     "resolve",   "validate", "locate",  "push",       "activate",
      "deploy",   "stop",      "start",     "enable",   "disable", "connect",    "disconnect",
      "describe", "version",   "--version", "-V",       "variant", "variable",   "counters",
      "operator", "add",       "audit",     "bench",    "browse",  "check",      "comments",
      "dataset",  "diff",      "docs",      "draft",    "explain", "expression", "fmt",
      "graph",    "layout",    "licenses",  "lock",     "model",   "new",        "outputs",
      "pack",     "pipelines", "ports",     "preview",  "rename",  "replay",     "results",
      "rm",       "set",       "show",      "source",   "trace",   "tune",       "unpack",
      "unset",    "serve",     "agent",     "rollback", "status",  "target",     "watch",
      "camera",   "calibrate", "comms",     "hmi",      "assist",  "mcp",        "node",
      "gym",      "examples",  "sign",      "support",  "terms"};
  std::set<std::string> table;
  for (const CommandEntry& entry : command_table()) {
    // The set would swallow a repeated word and still compare equal below, so duplicates are
    // caught here, by `insert` reporting that nothing was added.
    EXPECT_TRUE(table.insert(std::string(entry.word)).second) << "twice: " << entry.word;
  }
  EXPECT_EQ(table, expected);
}

TEST(TakeRunFlags, RemovesEveryFramesAndPublishWhereverTheyStand) {
  // The flags are taken out of the vector in place: both `--frames` go, while the other words keep
  // their order.
  Words words = {"--frames", "p", "--json", "--publish", "--frames", "--follow"};
  RunFlags flags = take_run_flags(words);
  EXPECT_TRUE(flags.frames);
  EXPECT_TRUE(flags.publish);
  EXPECT_EQ(words, (Words{"p", "--json", "--follow"}));

  // Only the exact word counts as the flag; one that merely starts with it stays for the command.
  Words plain = {"p", "--framesx"};
  RunFlags none = take_run_flags(plain);
  EXPECT_FALSE(none.frames);
  EXPECT_FALSE(none.publish);
  EXPECT_EQ(plain, (Words{"p", "--framesx"}));
}

TEST(Program, WithoutACommandWordPrintsTheWholeUsageAsTheError) {
  auto r = run_program({});
  EXPECT_EQ(r.exit_code, 64);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "error: " + kUsage + "\n");
}

TEST(Program, HelpFormsPrintTheWholeUsage) {
  // In {"help", "-h", "run"} the help option straight after `help` wins over the command word
  // behind it, so the whole usage is printed and not the lines of `run`.
  const std::vector<Words> cases = {
      {"--help"}, {"-h"}, {"help"}, {"help", "--help"}, {"help", "-h", "run"}, {"-h", "-h"}};
  for (const Words& args : cases) {
    auto r = run_program(args);
    EXPECT_EQ(r.exit_code, 0) << joined(args);
    EXPECT_EQ(r.out, kUsage + "\n") << joined(args);
    EXPECT_EQ(r.err, "") << joined(args);
  }
}

TEST(Program, HelpOfOneCommandPrintsOnlyItsLines) {
  struct Case {
    Words args;
    std::string word;
  };
  // The words after the command are ignored, whether they follow `help run` or stand around a
  // later `--help`.
  const std::vector<Case> cases = {
      {{"help", "disable"}, "disable"}, {{"help", "run", "--json", "more"}, "run"},
      {{"--help", "camera"}, "camera"}, {{"run", "a/pipeline.toml", "--help"}, "run"},
      {{"lock", "-h", "p"}, "lock"},    {{"--version", "--help"}, "--version"},
  };
  for (const Case& c : cases) {
    auto r = run_program(c.args);
    EXPECT_EQ(r.exit_code, 0) << joined(c.args);
    EXPECT_EQ(r.out, usage_lines_of(c.word) + "\n") << joined(c.args);
    EXPECT_EQ(r.err, "") << joined(c.args);
  }
  // The loop compares with `usage_lines_of`, so this literal pins what that function yields:
  // `disable` and `enable` share one line.
  EXPECT_EQ(run_program({"help", "enable"}).out,
            "usage: velmor disable|enable <pipeline.toml> <id>\n");
}

TEST(Program, UnknownWordsFailWithTheWholeUsage) {
  struct Case {
    Words args;
    std::string named;
  };
  // After `help` the first word is the one looked up and named, even when a real command follows
  // it. `version` runs as a command but has no usage lines of its own, so `help version` is
  // refused like an unknown word. Case matters too, as "RUN" shows.
  const std::vector<Case> cases = {
      {{"x"}, "x"},
      {{"abcdefghijk"}, "abcdefghijk"},
      {{"valdate", "p"}, "valdate"},
      {{"RUN"}, "RUN"},
      {{"run2"}, "run2"},
      {{"velmor"}, "velmor"},
      {{"help", "nosuch", "run"}, "nosuch"},
      {{"help", "version"}, "version"},
      {{"help", ""}, ""},
  };
  for (const Case& c : cases) {
    auto r = run_program(c.args);
    EXPECT_EQ(r.exit_code, 64) << joined(c.args);
    EXPECT_EQ(r.out, "") << joined(c.args);
    EXPECT_EQ(r.err, "error: unknown command '" + c.named + "'\n\n" + kUsage + "\n")
        << joined(c.args);
  }
}

// The full commit the checkout's HEAD was at the UTC time `built`, read from HEAD's reflog; empty
// without git or a reflog.
std::string commit_at(const std::string& built) {
  std::string commit;
  // `built` lands inside single quotes in a shell command, so the caller must have checked its
  // form first; a quote in it would end the argument.
  const std::string command =
      "git -C " VELMOR_SOURCE_DIR " rev-parse --verify -q 'HEAD@{" + built + "}' 2>/dev/null";
  if (FILE* git = ::popen(command.c_str(), "r")) {
    // Large enough for a full SHA-1 or SHA-256 hash, 40 or 64 digits, with its newline. If git
    // prints nothing, `commit` stays empty.
    char line[128] = {};
    if (std::fgets(line, sizeof line, git) != nullptr) commit = line;
    ::pclose(git);
  }
  while (!commit.empty() && (commit.back() == '\n' || commit.back() == '\r')) commit.pop_back();
  return commit;
}

// The program names the release, the protocol and the commit it was built from: the stamp is
// made at every build, so it follows the sources without configuring again. It is compared with
// the commit checked out when the program was built, not with HEAD now: a commit made since,
// without a build, leaves a program that was truly built from the one before.
TEST(Program, VersionCommandInEachSpelling) {
  for (const char* spelling : {"version", "--version", "-V"}) {
    // A repeated `--json` is accepted and changes nothing.
    auto json = run_program({spelling, "--json", "--json"});
    EXPECT_EQ(json.exit_code, 0);
    // This has to stop the test, since calling `back()` on an empty string is undefined.
    ASSERT_FALSE(json.out.empty());
    EXPECT_EQ(json.out.back(), '\n');
    const auto info = build_info_from_json(nlohmann::json::parse(json.out));
    ASSERT_TRUE(info.has_value()) << json.out;
    EXPECT_EQ(info->version, "0.1.0-beta.2");
    EXPECT_EQ(info->protocol, 1U);
    // An ISO 8601 time in UTC to the second, which is also all that reaches the git command below.
    ASSERT_TRUE(std::regex_match(info->built, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
        << info->built;
    // With no commit found, only this comparison is skipped; the checks around it still run.
    if (const std::string built_from = commit_at(info->built); !built_from.empty()) {
      // Every string starts with the empty string, so the prefix check below needs a minimum
      // length to mean anything.
      EXPECT_GE(info->commit.size(), 7U) << info->commit;
      EXPECT_TRUE(built_from.starts_with(info->commit)) << info->commit << " " << built_from;
    }
    // Parsing and writing again must give the same bytes, so a field lost on reading or a change
    // of layout shows up here.
    EXPECT_EQ(json.out, build_info_to_json(*info) + "\n");

    auto text = run_program({spelling});
    EXPECT_EQ(text.exit_code, 0);
    EXPECT_EQ(text.out, version_text(*info) + "\n");
    EXPECT_EQ(text.err, "");
  }

  // "-V" has no usage lines, so "--help" reaches the command and is refused there.
  struct Case {
    Words args;
    std::string err;
  };
  // The ending depends on the spelling typed: `--version` has usage lines and shows them, while
  // `-V` and `version` fall back to the general hint.
  const std::vector<Case> refusals = {
      {{"-V", "--help"}, "--version takes --json and nothing else, not '--help'\n\n" + kHint},
      {{"version", "--json", "x"}, "--version takes --json and nothing else, not 'x'\n\n" + kHint},
      {{"--version", "-j"},
       "--version takes --json and nothing else, not '-j'\n\nusage: velmor --version [--json]"},
  };
  for (const Case& c : refusals) {
    auto r = run_program(c.args);
    EXPECT_EQ(r.exit_code, 64) << joined(c.args);
    EXPECT_EQ(r.out, "") << joined(c.args);
    EXPECT_EQ(r.err, "error: " + c.err + "\n") << joined(c.args);
  }
}

// Every command word is built; a word that only looks like an option is no command.
TEST(Program, AnOptionLikeWordIsNoCommand) {
  EXPECT_EQ(run_program({"-V2"}).exit_code, 64);
}

TEST(Program, ArgumentsThatAreNotUtf8AreUsageErrors) {
  // The byte 0xff cannot occur in UTF-8. Arguments are numbered from 1 with the command word
  // counted, and as that word is itself unreadable, the hint stands in for a command's usage.
  auto word = run_program({"lo\xffk"});
  EXPECT_EQ(word.exit_code, 64);
  EXPECT_EQ(word.err, "error: argument 1 is not valid UTF-8 text\n\n" + kHint + "\n");

  // 0xc3 opens a two-byte sequence that "(" cannot continue. The command word is readable here, so
  // its own usage lines follow the error.
  auto later = run_program({"lock", "p", "\xc3("});
  EXPECT_EQ(later.exit_code, 64);
  EXPECT_EQ(later.err,
            "error: argument 3 is not valid UTF-8 text\n\n" + usage_lines_of("lock") + "\n");

  EXPECT_EQ(run_program({"help", "r\xc3\xa9sum\xc3\xa9"}).exit_code, 64) << "valid UTF-8 passes";
}

// An answer that cannot be written (a full disk) is a failure, never the command's own exit code.
TEST(Program, AnAnswerThatCannotBeWrittenFails) {
  // `mkstemp` replaces the X's in place, so this must be a writable array and not a pointer to a
  // literal.
  char err_path[] = "/tmp/velmor-test-err-XXXXXX";
  const int err_fd = ::mkstemp(err_path);
  ASSERT_GE(err_fd, 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // On Linux each write to /dev/full fails with "no space left", which stands in for a full disk.
  // Standard error goes to the temporary file so the message can be read afterwards.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  const std::string program = VELMOR_BIN_DIR "/velmor";
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("version"), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // Waiting comes before reading the file, so that the child has written all of its message.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(err_fd);
  const std::string err = velmor::test::read_whole_file(err_path);
  ::unlink(err_path);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(err, "error: writing the answer to standard output: No space left on device\n");
}

}  // namespace
}  // namespace velmor::cli
