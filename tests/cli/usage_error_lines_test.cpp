// Every command's usage error, as the program prints it: exit 64, "error: " and the message, a
// blank line, and the usage lines of the command word. One bad command line per command word.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/shell/dispatch.hpp"
#include "cli/shell/usage_text.hpp"
#include "run_program.hpp"

namespace velmor::test {
namespace {

struct BadUsage {
  std::vector<std::string> args;  // the command word first
  std::string message;
};

std::string not_an_option(const std::string& word) {
  return "`--bogus` is not an option `velmor " + word + "` takes, and no file here is called that";
}

const std::vector<BadUsage>& bad_usages() {
  static const std::vector<BadUsage> all = {
      {{"run", "--bogus"}, not_an_option("run")},
      {{"preview", "p", "cam", "--json", "--crop", "0,0,10,10"},
       "`--crop` cuts one picture out of one frame, and `--json` answers with every frame the run "
       "produced. Ask for the one: `preview <pipeline> <node> --crop x,y,w,h -o <file>`."},
      {{"locate"}, "locate needs <pipeline> <node>[.<port>]"},
      {{"validate", "--bogus"}, not_an_option("validate")},
      {{"resolve", "--bogus"}, not_an_option("resolve")},
      {{"counters", "--bogus"}, "unexpected argument '--bogus'"},
      {{"types", "--bogus"}, "unexpected argument '--bogus'"},
      {{"describe", "--bogus"}, "no node type '--bogus'. `velmor types` lists them"},
      {{"audit", "a", "b"}, "unexpected argument 'b'"},
      {{"ports", "--bogus"}, "ports needs a node id"},
      {{"graph", "--bogus"}, not_an_option("graph")},
      {{"source", "--bogus"}, "unknown option '--bogus'"},
      {{"comments", "--bogus"}, not_an_option("comments")},
      {{"layout", "--bogus"}, not_an_option("layout")},
      {{"draft", "--bogus"}, "unknown option '--bogus'"},
      {{"pipelines", "a", "b"}, "unexpected argument 'b'"},
      {{"examples", "a", "b"}, "unexpected argument 'b'"},
      {{"browse", "a", "b"}, "unexpected argument 'b'"},
      {{"results", "--bogus"}, not_an_option("results")},
      {{"show"}, "show needs <pipeline> <node>.<port>"},
      {{"explain"}, "explain needs <pipeline> <node>"},
      {{"fmt", "--bogus"}, "unknown option '--bogus'"},
      {{"add"}, "add needs <pipeline> <id> <type>"},
      {{"connect"}, "connect needs <pipeline> <from> <to>"},
      {{"disconnect"}, "disconnect needs <pipeline> <from>"},
      {{"set"}, "set needs <pipeline> <node> <param.path> <value>"},
      {{"unset"}, "unset needs <pipeline> <node> <param.path>"},
      {{"outputs"},
       "outputs needs <pipeline> <node>, then --set and the names to work out (or --all)"},
      {{"rename"}, "rename needs <pipeline> <old> <new>"},
      {{"rm"}, "rm needs <pipeline> <id>"},
      {{"disable"}, "disable needs <pipeline> <id>"},
      {{"enable"}, "enable needs <pipeline> <id>"},
      {{"trace"}, "trace needs <pipeline> <node>"},
      {{"check"}, "check needs <pipeline> <node> <param.path> [expression]"},
      {{"expression", "x"}, "unexpected argument 'x'"},
      {{"diff"}, "diff needs two pipeline paths"},
      {{"new", "--bogus"},
       "new does not take `--bogus`: give the inspection a name, such as `velmor new seat-check`"},
      {{"lock", "--bogus"}, not_an_option("lock")},
      {{"sign", "--bogus"}, "unexpected argument '--bogus'"},
      {{"push"}, "this needs <pipeline> <target-dir>"},
      {{"deploy", "p"}, "this needs <pipeline> <target-dir>"},
      {{"activate"}, "activate needs <target-dir>"},
      {{"rollback"}, "rollback needs <target-dir>"},
      {{"stop"}, "stop needs <target>: a machine reached through its agent"},
      {{"start", "a", "b"}, "unexpected argument 'b'"},
      {{"watch"}, "watch needs <target>"},
      {{"status"}, "status needs <target>: a machine's name, or a deploy folder"},
      {{"pack", "--bogus"}, not_an_option("pack")},
      {{"unpack", "--bogus"}, "unknown option '--bogus'"},
      {{"replay"}, "replay needs <pipeline> <frames-dir>"},
      {{"tune"}, "tune needs <pipeline> <node>.<param> <v1,v2,…> [--metric <node>.<port>]"},
      {{"bench", "--bogus"}, not_an_option("bench")},
      {{"serve", "--port", "x"}, "--port takes a number, not 'x'"},
      {{"agent", "--port", "x"}, "--port takes a number, not 'x'"},
      {{"mcp", "--bogus"},
       "unknown option '--bogus'. `velmor mcp` takes `--dir <folder>`, `--config <client> "
       "[--write]`, and `--skill <folder>`."},
      {{"assist", "--bogus"}, "`--bogus` is not an option of `assist`"},
      {{"node"}, "node needs a subcommand"},
      {{"operator", "frobnicate"},
       "unknown operator subcommand 'frobnicate'. The pipeline goes after the subcommand: `velmor "
       "operator list frobnicate`. Try `list`, `set <node>.<param> <value>` or `reset "
       "<node>.<param>`."},
      {{"variable"}, "variable needs the pipeline first"},
      {{"variant", "frobnicate"},
       "unknown variant subcommand 'frobnicate'. Try `list`, `show <id>`, `select <id>` or `diff "
       "<a> <b>`. Selecting is spelled out because it changes what the line is making."},
      {{"camera", "frobnicate"}, "camera has no subcommand 'frobnicate'"},
      {{"support", "frobnicate"}, "support has no subcommand 'frobnicate'"},
      {{"terms", "x"},
       "unknown argument 'x'. `velmor terms` prints the licence terms, `velmor terms --accept` "
       "records that you accept them, and either takes `--json`."},
      {{"comms", "frobnicate"}, "comms has no subcommand 'frobnicate'"},
      {{"hmi", "frobnicate"}, "hmi has no subcommand 'frobnicate'"},
      {{"gym", "frobnicate"}, "gym has no subcommand 'frobnicate'"},
      {{"model", "frobnicate"},
       "model needs `hash <file>`, `info <file>` or `cut <pipeline> --from <node>.<port>`"},
      {{"calibrate"}, "calibrate needs somewhere to write: -o calibration/cam.toml"},
      {{"licenses", "x"}, "unexpected argument 'x'"},
      {{"dataset", "frobnicate"}, "dataset has no subcommand 'frobnicate'"},
      {{"docs", "frobnicate"}, "docs has no subcommand 'frobnicate'"},
      {{"target", "ls", "-j"}, "target ls takes nothing more than --json"},
      {{"target", "trust"},
       "target trust <target> [--json], target desks <target> [--json], target forget-desk "
       "<target> <desk> [--json]"},
      {{"--version", "x"}, "--version takes --json and nothing else, not 'x'"},
  };
  return all;
}

TEST(UsageErrorLines, EveryCommandShowsItsUsageLines) {
  for (const BadUsage& bad : bad_usages()) {
    const std::string& word = bad.args.front();
    SCOPED_TRACE(word);
    const std::string lines = cli::usage_lines_of(word);
    ASSERT_EQ(lines.rfind("usage: velmor ", 0), 0u) << "no usage line names " << word;
    const ProgramOutput out = run_program(bad.args);
    EXPECT_EQ(out.exit_code, 64);
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(out.err, "error: " + bad.message + "\n\n" + lines + "\n");
  }
}

// A command word without a row above is one this build does not have yet, or one with no usage
// line of its own, so that a new command cannot be left out of the table.
TEST(UsageErrorLines, EveryBuiltCommandHasARow) {
  for (const cli::CommandEntry& entry : cli::command_table()) {
    const std::string word(entry.word);
    const bool has_row = std::any_of(bad_usages().begin(), bad_usages().end(),
                                     [&](const BadUsage& bad) { return bad.args.front() == word; });
    if (has_row || cli::usage_lines_of(word).empty()) continue;
    const ProgramOutput out = run_program({word});
    EXPECT_EQ(out.err, "error: `velmor " + word + "` is not in this build yet.\n")
        << word << " is built and has no row";
  }
}

}  // namespace
}  // namespace velmor::test
