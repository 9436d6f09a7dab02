// `velmor mcp --config`: the entry each known host starts the server with, printed, and added to
// the two hosts' files that live in the inspections folder without losing what they hold.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "cli/mcp/mcp_command_run.hpp"
#include "cli/shell/usage_text.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using test::mcp_in;
using test::ProgramOutput;

// The path the program learns of itself, which is the one every entry names.
std::string program_path() {
  // canonical() resolves links and throws when the path does not exist, so an unbuilt program ends
  // the test here rather than as a puzzling text mismatch. The result is absolute even when the
  // build folder is reached through a link.
  return fs::canonical(VELMOR_BIN_DIR "/velmor").string();
}

// The document every JSON host is given, as `--config` prints it and `--write` writes it.
std::string json_document(std::string_view top, const std::string& folder, bool stdio) {
  // Members stand in alphabetical order (args, command, type), since the comparison is of text and
  // not of parsed JSON. With `stdio` a comma and the `type` member follow `command`; without it
  // `command` closes the object. The folder and program path go in unescaped, so this suits paths
  // without quotes or backslashes. There is no final newline: callers add it.
  return R"({
  ")" + std::string(top) +
         R"(": {
    "velmor": {
      "args": [
        "mcp",
        "--dir",
        ")" +
         folder +
         R"("
      ],
      "command": ")" +
         program_path() + "\"" + (stdio ? ",\n      \"type\": \"stdio\"" : "") + R"(
    }
  }
})";
}

// Each expected output is a comment line naming the host's file, then the entry, compared whole so
// that a stray line or changed indent fails. Afterwards the folders are searched for files a plain
// `--config` must not leave.
TEST(McpCommandConfig, PrintsTheEntryOfEachKnownHostAndWritesNothing) {
  test::TempFolder folder("mcp-config");
  // The folders must exist before the runs, because `--dir` refuses a path that is not a folder.
  // On POSIX a backslash is an ordinary character in a name, so `a\b` is one folder directly under
  // `site`, which this call makes too.
  fs::create_directories(folder / "site/a\\b");
  fs::create_directories(folder / "site/it's\\here");
  // The cases pass `site` as a relative path, yet expect this absolute one: a host may start the
  // server from some other working folder.
  const std::string site = (folder / "site").string();
  struct Case {
    std::vector<std::string> words;
    std::string out;
  };
  const std::string command = program_path();
  const Case cases[] = {
      {{"--config", "claude-desktop", "--dir", "site"},
       "// %APPDATA%\\Claude\\claude_desktop_config.json (Settings > Developer > Edit Config)\n" +
           json_document("mcpServers", site, false) + "\n"},
      // "." and ".." steps and a trailing slash go; the folder is absolute.
      {{"--config", "cursor", "--dir", "site/../site/./"},
       "// .cursor/mcp.json\n" + json_document("mcpServers", site, false) + "\n"},
      {{"--dir", "site", "--config", "vscode"},
       "// .vscode/mcp.json\n" + json_document("servers", site, true) + "\n"},
      {{"--config", "windsurf", "--dir", "site"},
       "// ~/.codeium/windsurf/mcp_config.json\n" + json_document("mcpServers", site, false) +
           "\n"},
      // The last of two values counts.
      {{"--config", "cursor", "--config", "gemini", "--dir", "site"},
       "// ~/.gemini/settings.json\n" + json_document("mcpServers", site, false) + "\n"},
      {{"--config", "codex", "--dir", "site"},
       "# ~/.codex/config.toml\n[mcp_servers.velmor]\ncommand = \"" + command +
           "\"\nargs = [\"mcp\", \"--dir\", \"" + site + "\"]\n\n"},
      // A backslash reads as it is between single quotes...
      {{"--config", "codex", "--dir", "site/a\\b"},
       "# ~/.codex/config.toml\n[mcp_servers.velmor]\ncommand = \"" + command +
           "\"\nargs = [\"mcp\", \"--dir\", '" + site + "/a\\b']\n\n"},
      // ...unless the text holds a single quote, which a literal string cannot.
      {{"--config", "codex", "--dir", "site/it's\\here"},
       "# ~/.codex/config.toml\n[mcp_servers.velmor]\ncommand = \"" + command +
           "\"\nargs = [\"mcp\", \"--dir\", \"" + site + "/it's\\\\here\"]\n\n"},
  };
  for (const Case& c : cases) {
    // The label is the second word and the last, so the case that begins with `--dir` shows as
    // "site vscode", and the one giving cursor and then gemini shows as "cursor site".
    SCOPED_TRACE(c.words[1] + " " + c.words.back());
    const ProgramOutput run = mcp_in(folder, c.words);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
  }
  // Both the folder named by `--dir` and the one the program ran in are checked, as either could
  // be taken for the place to write.
  EXPECT_FALSE(fs::exists(folder / "site/.cursor"));
  EXPECT_FALSE(fs::exists(folder / "site/.vscode"));
  EXPECT_FALSE(fs::exists(folder / ".cursor"));
}

TEST(McpCommandConfig, WriteMakesTheCursorFileAndARunAgainLeavesItTheSame) {
  test::TempFolder folder("mcp-write");
  // With no `--dir` the entry names the folder the program runs in, which is the temporary folder
  // here.
  const ProgramOutput first = mcp_in(folder, {"--config", "cursor", "--write"});
  const fs::path file = folder / ".cursor/mcp.json";
  ASSERT_EQ(first.exit_code, 0) << first.err;
  // Standard output holds the path written and nothing else; the entry itself is in the file.
  EXPECT_EQ(first.out, file.string() + "\n");
  const std::string written = folder.read(file);
  EXPECT_EQ(written, json_document("mcpServers", folder.path().string(), false) + "\n");

  // The two options are swapped to show that their order does not matter. Equal bytes afterwards
  // mean the existing entry was replaced by an identical one, neither doubled nor laid out
  // differently.
  const ProgramOutput again = mcp_in(folder, {"--write", "--config", "cursor"});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(folder.read(file), written);
}

TEST(McpCommandConfig, WriteKeepsTheOtherServersAndMembersOfTheVscodeFile) {
  test::TempFolder folder("mcp-write-keep");
  // The file already has a `velmor` entry with an old command and empty args, so the run has to
  // replace that entry as a whole while `other`, `inputs` and `note` survive. The numbers, null,
  // nested object and escaped letter check that values of each kind come through the rewrite.
  const fs::path file = folder.write(".vscode/mcp.json", R"({
    "servers": {"velmor": {"command": "old", "args": []}, "other": {"command": "x", "env": {"K": "v"}}},
    "inputs": [1, 2.5, {"z": null, "a": true}], "note": "h\u00e9"
})");
  const ProgramOutput run = mcp_in(folder, {"--config", "vscode", "--write"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, file.string() + "\n");

  const nlohmann::json expected = {{"servers",
                                    {{"other", {{"command", "x"}, {"env", {{"K", "v"}}}}},
                                     {"velmor",
                                      {{"args", {"mcp", "--dir", folder.path().string()}},
                                       {"command", program_path()},
                                       {"type", "stdio"}}}}},
                                   {"inputs", {1, 2.5, {{"a", true}, {"z", nullptr}}}},
                                   {"note", "h\xc3\xa9"}};
  EXPECT_EQ(folder.read(file), json_text(expected, JsonStyle{.indent = 2}) + "\n");
}

TEST(McpCommandConfig, WriteLeavesAFileItCannotAddToAsItWas) {
  test::TempFolder folder("mcp-write-refused");
  const std::string file = (folder / ".vscode/mcp.json").string();
  struct Case {
    const char* what;
    std::string content;
    std::string err_start;
    std::string err_end;
  };
  const std::string left =
      "), so it was left alone. Fix it, or add the entry `velmor mcp --config "
      "vscode` prints by hand.\n";
  // Where `err_end` is empty, `err_start` already holds the whole message. The parse errors leave
  // out the parser's own words in the middle. In `{"servers": {},}` the comma is column 15 and the
  // closing brace column 16, where a member name was due. The byte FF cannot occur in UTF-8, so
  // that file is refused while being read, before any parsing.
  const Case cases[] = {
      {"an array", "[{\"servers\": {}}]\n",
       "error: " + file + " has a `servers` that is not an object, so it was left alone.\n", ""},
      {"servers as a list", "{\"servers\": [{\"name\": \"velmor\"}]}",
       "error: " + file + " has a `servers` that is not an object, so it was left alone.\n", ""},
      {"a trailing comma", "{\"servers\": {},}",
       "error: " + file + " is not JSON this can add to (parse error at line 1, column 16: ", left},
      {"an empty file", "", "error: " + file + " is not JSON this can add to (parse error", left},
      {"bytes that are not UTF-8", "{\"servers\": {}, \"n\": \"\xff\"}",
       "error: reading " + file + ": stream did not contain valid UTF-8\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case overwrites the same file, so it starts from its own content whatever the case
    // before it did.
    folder.write(".vscode/mcp.json", c.content);
    const ProgramOutput run = mcp_in(folder, {"--config", "vscode", "--write"});
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with(c.err_start)) << run.err;
    EXPECT_TRUE(run.err.ends_with(c.err_end)) << run.err;
    // The bytes must match exactly: a file written back with the same meaning but new spacing
    // would also count as touched.
    EXPECT_EQ(folder.read(".vscode/mcp.json"), c.content);
  }
}

TEST(McpCommandConfig, WriteRefusesAFileThatCannotBeRead) {
  test::TempFolder folder("mcp-write-unreadable");
  // A folder in the file's place.
  fs::create_directories(folder / ".cursor/mcp.json");
  const ProgramOutput in_place = mcp_in(folder, {"--config", "cursor", "--write"});
  EXPECT_EQ(in_place.exit_code, 3);
  EXPECT_EQ(in_place.err,
            "error: reading " + (folder / ".cursor/mcp.json").string() + ": Is a directory\n");
  EXPECT_TRUE(fs::is_directory(folder / ".cursor/mcp.json"));

  const fs::path file = folder.write(".vscode/mcp.json", "{\"servers\": {\"mine\": {}}}");
  ASSERT_EQ(::chmod(file.c_str(), 0), 0);
  // Mode 000 does not stop a privileged user such as root, so the file is opened here first to
  // learn whether the refusal can be provoked at all. The skip ends the test at that point, after
  // the folder case has been checked.
  const int readable = ::open(file.c_str(), O_RDONLY);
  if (readable >= 0) {
    ::close(readable);
    GTEST_SKIP() << "this user reads a file of mode 000 anyway";
  }
  const ProgramOutput run = mcp_in(folder, {"--config", "vscode", "--write"});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.err, "error: reading " + file.string() + ": Permission denied\n");
  // Reading rights have to come back before the test itself can compare the content.
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  EXPECT_EQ(folder.read(file), "{\"servers\": {\"mine\": {}}}");
}

TEST(McpCommandConfig, HostsWhoseFileIsThePersonsOwnAreNotWritten) {
  test::TempFolder folder("mcp-write-theirs");
  // The error text has no newline of its own, so these two newlines leave one blank line between
  // it and the usage lines.
  const std::string usage = "\n\n" + usage_lines_of("mcp") + "\n";
  const ProgramOutput gemini = mcp_in(folder, {"--config", "gemini", "--write"});
  EXPECT_EQ(gemini.exit_code, 64);
  EXPECT_EQ(gemini.err,
            "error: `--write` changes only files in the inspections folder, and "
            "~/.gemini/settings.json is yours. Run `velmor mcp --config gemini` and add what it "
            "prints." +
                usage);

  // Unlike the gemini refusal, which points to the printing command, this one carries the TOML
  // entry itself. The entry ends in a newline of its own, so two blank lines come before the
  // usage.
  const ProgramOutput codex = mcp_in(folder, {"--config", "codex", "--write"});
  EXPECT_EQ(codex.exit_code, 64);
  EXPECT_EQ(codex.err,
            "error: `--write` changes only files in the inspections folder, and "
            "~/.codex/config.toml is yours. Add this to it:\n\n[mcp_servers.velmor]\ncommand = \"" +
                program_path() + "\"\nargs = [\"mcp\", \"--dir\", \"" + folder.path().string() +
                "\"]\n" + usage);
  // The entry is part of the error, so standard output stays empty even though there is something
  // to copy.
  EXPECT_EQ(codex.out, "");
  // The refusal must not leave a file or folder behind in the inspections folder either.
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

}  // namespace
}  // namespace velmor::cli
