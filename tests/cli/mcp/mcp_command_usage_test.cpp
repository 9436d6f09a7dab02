// `velmor mcp`: how its words are read and which mode they choose, the usage errors with the
// command's usage lines, and the skill folder it writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/assist/assistant_pages.hpp"
#include "cli/mcp/authoring_guide.hpp"
#include "cli/mcp/mcp_command_run.hpp"
#include "cli/mcp/mcp_tools.hpp"
#include "cli/shell/usage_text.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using test::mcp_in;
using test::ProgramOutput;

// The returned text has no newline at its end, which is why the tests that expect it after an
// error add one. The chat address comes from the shared constant, so the usage lines and the skill
// text cannot name different ones.
TEST(McpCommandUsage, TheUsageLinesNameClaudesChatService) {
  EXPECT_EQ(usage_lines_of("mcp"),
            "usage: velmor mcp [--dir path]            (MCP over stdio, for chat hosts with no "
            "shell)\n"
            "       velmor mcp --config claude-desktop|cursor|vscode|windsurf|gemini|codex "
            "[--write]\n"
            "       velmor mcp --skill <out-dir>       (writes <out-dir>/velmor/SKILL.md: " +
                std::string(kClaudeChatAddress) + ", Codex)");
}

// Each case pairs a list of words with its exit code and exact message. Code 64 is for words that
// are wrong in themselves and brings the usage lines; code 3 is for well-formed words that name a
// folder which is not there, where the usage would not help.
TEST(McpCommandUsage, WrongWordsAreRefusedWithTheirMessage) {
  test::TempFolder folder("mcp-usage");
  struct Case {
    std::vector<std::string> words;
    int exit_code;
    std::string message;  // the usage lines follow it for exit 64
  };
  const std::string clients = "claude-desktop, cursor, vscode, windsurf, gemini, codex";
  const std::string skill_alone =
      "`--skill <folder>` goes on its own: the skill is the same for every inspections folder. "
      "`velmor mcp --skill skills`.";
  const std::string unknown =
      "'. `velmor mcp` takes `--dir <folder>`, `--config <client> [--write]`, and `--skill "
      "<folder>`.";
  // This path is never created. It is absolute, while another case gives a plain `missing`: the
  // message repeats the folder as it was typed in both.
  const std::string missing = (folder / "missing").string();
  const Case cases[] = {
      {{"--dir"}, 64, "`--dir` needs a folder: `--dir C:\\inspections`"},
      {{"--config"}, 64, "`--config` needs a client: " + clients + "."},
      {{"--skill"}, 64, "`--skill` needs the folder to write it in: `velmor mcp --skill skills`."},
      {{"--json"}, 64, "unknown option '--json" + unknown},
      // Read left to right: the first wrong word is the one named.
      {{"--bogus", "--dir"}, 64, "unknown option '--bogus" + unknown},
      {{"--dir", ".", "extra"}, 64, "unknown option 'extra" + unknown},
      {{"--skill", "s", "--dir", "."}, 64, skill_alone},
      {{"--write", "--skill", "s"}, 64, skill_alone},
      {{"--config", "cursor", "--skill", "s"}, 64, skill_alone},
      {{"--write"},
       64,
       "`--write` goes with `--config <client>`: `velmor mcp --config cursor --write`."},
      {{"--config", "claude"},
       64,
       "`claude` is not a client this knows. It knows: " + clients + "."},
      {{"--config", "claude-code"},
       64,
       "Claude Code has a shell, and the CLI serves it better than these tools do: it reads "
       "AGENTS.md in the inspection's folder, and `velmor assist` runs it from the editor. If you "
       "want the tools anyway: `claude mcp add velmor -- velmor mcp --dir <folder>`."},
      // An option's value is the next word, whatever it is.
      {{"--dir", "--write"},
       3,
       "--write is not a folder. Name the folder the inspections are in: `velmor mcp --dir "
       "<folder>`."},
      {{"--dir", "missing"},
       3,
       "missing is not a folder. Name the folder the inspections are in: `velmor mcp --dir "
       "<folder>`."},
      // The folder is checked before the client is looked at.
      {{"--config", "nope", "--dir", missing},
       3,
       missing + " is not a folder. Name the folder the inspections are in: `velmor mcp --dir "
                 "<folder>`."},
  };
  // After the message come a blank line, the usage lines and a final newline. Messages with exit
  // code 3 get a single newline instead.
  const std::string usage = "\n\n" + usage_lines_of("mcp") + "\n";
  for (const Case& c : cases) {
    std::string shown;
    // The words are joined into a label, so a failure shows the command line that caused it.
    for (const std::string& word : c.words) shown += word + " ";
    SCOPED_TRACE(shown);
    const ProgramOutput run = mcp_in(folder, c.words);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, "");
    // The whole of standard error is compared, so a second complaint about the same words would
    // fail too: `--bogus --dir` has two faults and reports one.
    EXPECT_EQ(run.err, "error: " + c.message + (c.exit_code == 64 ? usage : "\n"));
  }
  // No refused run may leave anything behind, which matters most for the `--skill s` cases, where
  // a folder `s` could have been made before the words were all read.
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

// A `--dir` that is replaced by a later one is not checked: `missing` alone exits with 3, as the
// table above shows, but followed by `.` it does no harm.
TEST(McpCommandUsage, ServesUntilItsInputEndsWithTheLastDirGiven) {
  test::TempFolder folder("mcp-serve");
  const ProgramOutput run = mcp_in(folder, {"--dir", "missing", "--dir", "."});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // Standard output carries the protocol's messages, so a greeting or log line there would break a
  // host's reading. With no request there must be no output.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

TEST(McpCommandSkill, WritesTheGuideAsASkillFolderAndSaysHowToInstallIt) {
  test::TempFolder folder("mcp-skill");
  // Neither `out` nor `out/skills` exists yet, so the run has to make the parent folders as well.
  const ProgramOutput run = mcp_in(folder, {"--skill", "out/skills"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string chat(kClaudeChatAddress);
  // The folder as typed, joined with the skill's own parts in the system's form.
  EXPECT_EQ(run.out, "out/skills" +
                         std::filesystem::path("/velmor/SKILL.md").make_preferred().string() +
                         "\nFor " + chat +
                         ", zip the `velmor` folder and upload it under Settings > Features, then "
                         "add Velmor's MCP connector (`velmor mcp --config claude-desktop`) to run "
                         "anything. For Codex, put the folder in its skills folder.\n");

  const std::string skill = folder.read("out/skills/velmor/SKILL.md");
  // The skill starts with a YAML header between two `---` lines. The description is quoted because
  // it contains a colon followed by a space ("inspections: flowcharts"), which a plain YAML value
  // cannot hold. The version appears both in the header and in the opening paragraph, so a change
  // of version has to be made in both places here.
  const std::string head =
      "---\nname: velmor\ndescription: \"Authoring, checking and explaining Velmor "
      "machine-vision inspections: flowcharts written as a TOML document (pipeline.toml) and run "
      "by the velmor engine on a factory line. Use when someone asks to build, change, validate, "
      "run or explain a Velmor inspection or pipeline, a node such as camera_source, edge_finder, "
      "blob_analysis or tolerance, a region, a tolerance limit, or why a part was rejected or "
      "could not be judged.\"\ncompatibility: \"Runs velmor commands where a shell has the velmor "
      "binary on its PATH (Codex, terminal agents). On " +
      chat +
      " and other chat hosts it is knowledge only and pairs with Velmor's MCP connector (velmor "
      "mcp) to run anything.\"\nmetadata:\n  velmor-version: \"0.1.0\"\n  generated-by: \"velmor "
      "mcp --skill\"\n---\n\n# Velmor, as a skill\n\nThis is Velmor's guide to authoring "
      "machine-vision inspections, written by `velmor mcp --skill` (velmor 0.1.0) from the same "
      "text an inspection folder's `AGENTS.md` holds.";
  // On failure the file's text is cut to the length of the expected head, so the two can be
  // compared side by side without the whole guide.
  EXPECT_TRUE(skill.starts_with(head)) << skill.substr(0, head.size());
  // The tail is built from the same constants and guide text the program shares, so edits to the
  // guide need no change here. What lies between the head and this tail is not compared.
  const std::string preface_end =
      "- **On " + chat +
      " or another chat host**: this skill pairs with Velmor's MCP connector (`velmor mcp`, on the "
      "person's own computer). With it connected, read the guide this way. " +
      std::string(kMcpToolsNote) +
      "\n- **With neither**, nothing can be run, validated or looked at. Say so, write the TOML "
      "for the person to check with `velmor validate`, and never present a number as measured "
      "when nothing measured it.\n\n" +
      authoring_guide();
  EXPECT_TRUE(skill.ends_with(preface_end));

  // A second run replaces the file with the same text.
  ASSERT_EQ(mcp_in(folder, {"--skill", "out/skills"}).exit_code, 0);
  // Equality with the first run's text shows that the file is replaced and not appended to.
  EXPECT_EQ(folder.read("out/skills/velmor/SKILL.md"), skill);
}

// A regular file stands where the skill's parent folder should be, so making `taken/velmor` fails
// with the system's "Not a directory". The message gives the path relative, as typed, followed by
// the system's reason.
TEST(McpCommandSkill, AFolderThatCannotBeMadeIsNamed) {
  test::TempFolder folder("mcp-skill-blocked");
  folder.write("taken", "a file, not a folder");
  const ProgramOutput run = mcp_in(folder, {"--skill", "taken"});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.err, "error: could not make " +
                         (std::filesystem::path("taken") / "velmor").string() +
                         ": Not a directory\n");
  // The file in the way must survive: the program may not clear it to make room for the folder.
  EXPECT_EQ(folder.read("taken"), "a file, not a folder");
}

}  // namespace
}  // namespace velmor::cli
