/*
 * Checks the program's usage text, the lines cut out of it for one command, and the errors that
 * carry those lines. Each command form starts at a fixed column and runs on over deeper-indented
 * lines, which lets a cut keep a form whole. The cutting tests compare such cuts with expected
 * text, and a further test covers finding a word among brackets and alternatives. The error tests
 * rest on state held for the whole process, the recorded command word, so they record the same
 * word first.
 */
#include "cli/shell/usage_text.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/shell/dispatch.hpp"
#include "cli/shell/usage_errors.hpp"

namespace velmor::cli {
namespace {

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lead is 7 characters and "velmor " 7 more, so a form has at least 14. The length test must
// come first: std::string::compare throws when its start is past the end.
bool is_form_line(const std::string& line) {
  return line.size() >= 14 && line.compare(7, 7, "velmor ") == 0;
}

// Starts with two line breaks, so cutting it off the text also takes the blank line and leaves the
// last form without a break.
constexpr std::string_view kNotes =
    "\n\nA pipeline argument may be the directory or the pipeline.toml inside it; with\n"
    "none, the nearest ancestor holding one is used.\n"
    "\n"
    "  --links <file>    links to the line, for a trigger and Send results (VELMOR_LINKS);\n"
    "                    otherwise links.toml beside cameras.toml\n"
    "  --online          wait for the line's trigger and answer it; without it a run\n"
    "                    talks to nobody\n"
    "  --state <file>    cross-frame state: counters that survive a deploy (VELMOR_STATE)\n"
    "  --author          tuning, not running: counters and tallies do not accumulate";

TEST(UsageText, KeepsTheLayoutThatCuttingDependsOn) {
  std::string_view text = usage_text();
  ASSERT_TRUE(text.starts_with("usage: velmor run <pipeline.toml> "));
  EXPECT_TRUE(text.ends_with(kNotes)) << "the notes close the text, with no line break after";
  EXPECT_TRUE(
      text.ends_with(std::string("       velmor --version [--json]") + std::string(kNotes)));

  // Up to the notes every line is a form (7-space lead except the first) or a continuation.
  std::string_view forms = text.substr(0, text.size() - kNotes.size());
  std::vector<std::string> lines = lines_of(forms);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    SCOPED_TRACE(line);
    if (is_form_line(line)) {
      // "usage: " is as wide as the seven spaces, so "velmor" stands in the same column on the
      // first line and on later ones.
      EXPECT_EQ(line.substr(0, 7), i == 0 ? "usage: " : "       ");
    } else {
      // A continuation needs a form before it, so it cannot be the first line. Eight spaces or
      // more set it apart from the seven of a form, and a blank line fails here too.
      EXPECT_GT(i, 0u);
      EXPECT_EQ(line.substr(0, 8), "        ");
      EXPECT_NE(line.find_first_not_of(' '), std::string::npos);
    }
    EXPECT_EQ(line.find('\t'), std::string::npos);
    EXPECT_FALSE(line.ends_with(" "));
  }
}

TEST(UsageText, EveryCommandWordButTheVersionSpellingsHasLines) {
  for (const CommandEntry& entry : command_table()) {
    std::string lines = usage_lines_of(entry.word);
    if (entry.word == "version" || entry.word == "-V") {
      EXPECT_EQ(lines, "") << entry.word;
    } else {
      EXPECT_TRUE(lines.starts_with("usage: velmor ")) << entry.word;
    }
  }
}

TEST(UsageLinesOf, CutsTheFormsOfOneCommand) {
  struct Case {
    std::string word;
    std::string lines;
  };
  // In the full text only the first line leads with "usage: ", so a cut that begins further down,
  // as for connect, gets that lead in place of its seven spaces. A form written for several words,
  // such as disable|enable, is given for each of them. Matching takes the whole word and its case:
  // "ru" and "Run" find nothing.
  const std::vector<Case> cases = {
      {"run",
       "usage: velmor run <pipeline.toml> [--input <file>] [--json [--frames]] [--follow [n]] "
       "[--author]\n"
       "                 [--publish] [--state <file>] [--variant <id>]\n"
       "                 [--online] [--links <file>] [--cameras-on <target>]"},
      {"enable", "usage: velmor disable|enable <pipeline.toml> <id>"},
      {"disable", "usage: velmor disable|enable <pipeline.toml> <id>"},
      {"connect",
       "usage: velmor connect <pipeline.toml> <from> <to> [--branch <name>]\n"
       "       velmor connect <pipeline.toml> --start <to>"},
      {"variable",
       "usage: velmor variable <pipeline> [ls | get <name> | set <name> <value> | reset [<name>]]\n"
       "                       [--state <file>]\n"
       "       velmor variable <pipeline> declare <name> [--type float|int|bool|string]\n"
       "                       [--initial <value>] [--persistent true|false]\n"
       "       velmor variable <pipeline> undeclare <name>"},
      {"dataset",
       "usage: velmor target|dataset|camera add|ls|rm ...\n"
       "       velmor dataset show <folder> | label <folder> <capture> <class>"},
      {"--version", "usage: velmor --version [--json]"},
      {"help", ""},
      {"-h", ""},
      {"-V", ""},
      {"version", ""},
      {"", ""},
      {"velmor", ""},
      {"Run", ""},
      {"ru", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(usage_lines_of(c.word), c.lines) << "word: " << c.word;
}

TEST(UsageLinesOf, CameraGivesTheRegistryLineThenEveryCameraForm) {
  std::vector<std::string> lines = lines_of(usage_lines_of("camera"));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "usage: velmor target|dataset|camera add|ls|rm ...");
  EXPECT_EQ(lines[1], "       velmor camera scan [--json] [--on <target>]");
  EXPECT_TRUE(lines.back().starts_with("       velmor camera doctor "));
  std::vector<std::string> subcommands;
  int tune_forms = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (!is_form_line(lines[i])) {
      EXPECT_EQ(lines[i].substr(0, 8), "        ") << lines[i];
      continue;
    }
    ASSERT_TRUE(lines[i].starts_with("       velmor camera ")) << lines[i];
    // Seven spaces, "velmor " and "camera " make 21 characters, so the subcommand starts at 21. On
    // the scan line the next space is at 25, which gives the 4 characters "scan".
    std::string sub = lines[i].substr(21, lines[i].find(' ', 21) - 21);
    if (sub == "tune") ++tune_forms;
    // Neighbouring forms of one subcommand count once, so the eight tune forms add one entry.
    // Forms of one subcommand that stood apart would add it twice and fail the comparison.
    if (subcommands.empty() || subcommands.back() != sub) subcommands.push_back(sub);
  }
  EXPECT_EQ(subcommands, (std::vector<std::string>{"scan", "info", "try", "grab", "trigger", "save",
                                                   "tune", "force-ip", "doctor"}));
  EXPECT_EQ(tune_forms, 8);
}

TEST(UsageLinesOf, TargetKeepsContinuationsAndSkipsOtherCommands) {
  std::string lines = usage_lines_of("target");
  EXPECT_TRUE(
      lines.starts_with("usage: velmor target|dataset|camera add|ls|rm ...\n"
                        "       velmor target here [<name>]\n"
                        "       velmor target pair "));
  EXPECT_NE(lines.find("\n                          [--json]\n"), std::string::npos);
  EXPECT_EQ(lines.find("velmor dataset show"), std::string::npos);
  EXPECT_EQ(lines.find("velmor camera"), std::string::npos);
  EXPECT_TRUE(
      lines.ends_with("       velmor target firewall <target> list [--user <account>] [--json]"));
}

TEST(NamesWord, SplitsAtSpaceStripsBracketEndsAndSplitsAlternatives) {
  struct Case {
    std::string_view text;
    std::string_view word;
    bool named;
  };
  // "[--theme dark|light]" splits at the space into "[--theme" and "dark|light]"; the closing
  // bracket goes, and the bar then gives "dark" and "light". In "[x]y" only the first bracket is
  // at an end, so "x]y" is left and "x" is not found.
  const Case cases[] = {
      {"[links | check <link> | symbols <link>", "links", true},
      {"new <pipeline> <name> [--title t] [--theme dark|light]", "dark", true},
      {"new <pipeline> <name> [--title t] [--theme dark|light]", "light", true},
      {"(<class> | --nothing | --clear)", "--clear", true},
      {"  ls \t  rm  ", "rm", true},
      {"export|code <pipeline>", "code", true},
      {"[x]y", "x", false},       // brackets go only from the two ends
      {"<link>", "link", false},  // angle brackets stay
      {"symbols", "symbol", false},
      {"Links", "links", false},
      {"", "links", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names_word(c.text, c.word), c.named) << c.text << " / " << c.word;
  }
}

// This test program records "hmi" as the command word, so usage errors carry the hmi lines.
void record_hmi() {
  // The answer is not checked: when both tests that call this run in one process, the second call
  // finds the word already recorded.
  set_command_word("hmi");
}

TEST(SubcommandUsageError, SaysWhatWasWrongWithTheFirstWord) {
  record_hmi();
  const std::string hmi_lines = usage_lines_of("hmi");
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, "hmi needs a subcommand"},
      {{"frob"}, "hmi has no subcommand 'frob'"},
      {{"kinds", "extra"}, "`velmor hmi kinds extra` is not one of the forms below"},
      {{"ls"}, "`velmor hmi ls` is not one of the forms below"},
      // A word anywhere in a form counts, not only the subcommand word.
      {{"dark", "x"}, "`velmor hmi dark x` is not one of the forms below"},
  };
  for (const Case& c : cases) {
    // The first word decides the message: none at all, one that stands in no form, or one that
    // does although the words together fit no form.
    Error e = subcommand_usage_error("hmi", c.words);
    EXPECT_EQ(e.kind(), ErrorKind::Usage);
    EXPECT_EQ(e.text(), c.message + "\n\n" + hmi_lines);
  }
  // The bracket of "[links" does not hide the word.
  EXPECT_TRUE(subcommand_usage_error("comms", {"links", "x"})
                  .text()
                  .starts_with("`velmor comms links x` is not one of the forms below\n\n"));
  EXPECT_TRUE(subcommand_usage_error("comms", {"linkz"})
                  .text()
                  .starts_with("comms has no subcommand 'linkz'\n\n"));
}

TEST(CommandWord, IsRecordedOnceAndChoosesTheUsageLines) {
  record_hmi();
  // The first word recorded stays, and usage_error takes its lines from that word without being
  // told it.
  EXPECT_FALSE(set_command_word("lock"));
  EXPECT_EQ(command_word(), "hmi");
  EXPECT_EQ(usage_error("bad").text(), "bad\n\n" + usage_lines_of("hmi"));
}

}  // namespace
}  // namespace velmor::cli
