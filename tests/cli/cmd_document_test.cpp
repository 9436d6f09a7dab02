// `source` and `comments` run as the editor runs them: the document printed and replaced through
// standard input, notes read and written, on small inspections in a temporary folder.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_folder.hpp"
#include "run_program.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// In canonical form already, without a final line break.
constexpr const char* kPlain = R"toml(format_version = 2

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
params = { source = "file", directory = ".", frame = "part.png" })toml";

// A pipeline note, a note above `cam`, comments inside it and in a sub-table; `fix` has none.
constexpr const char* kNoted = R"toml(# The line's inspection.
#
# Second paragraph.

format_version = 2

[flow]
start = "cam"

# The camera.
[[node]]
id = "cam"
type = "camera_source"
# where pictures come from
next = "fix"  # then the fixture

# its settings
[node.params]
source = "file"

[[node]]
id = "fix"
type = "fixture_source"
)toml";

// Compared in full, together with the line break that follows, so any change to the program's help
// text must be repeated here.
constexpr const char* kSourceUsage = "usage: velmor source [pipeline.toml] [--write]";
constexpr const char* kCommentsUsage =
    "usage: velmor comments [pipeline.toml] [node] [--json | --set <words>]";

// Each test writes its own small documents and then checks both what the program prints and what
// is left in the file, since several commands here must leave it untouched.
class DocumentCommands : public ProgramFolderTest {
 protected:
  // Counts the folders up, `i1`, `i2` and so on, so that several pipelines with the same file name
  // can stand side by side. Returns the path of the file, not of the folder.
  std::string inspection(const std::string& text) {
    return folder_.write_pipeline(text, "i" + std::to_string(++count_)).string();
  }
  int count_ = 0;
};

TEST_F(DocumentCommands, SourcePrintsTheFileExactly) {
  const std::string p = inspection(kPlain);
  for (const Words& args :
       {Words{"source", p}, Words{"source", fs::path(p).parent_path().string()}}) {
    // The document goes to standard output with nothing added, not even the final line break it
    // lacks, so it can be piped onward. The path of the file goes to standard error, and it is the
    // file's path even when its folder was named.
    const ProgramOutput r = run_program(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, kPlain);
    EXPECT_EQ(r.err, p + "\n");
  }
  struct Case {
    Words args;
    int exit;
    std::string err;
  };
  const std::string missing = path("missing.toml");
  // Three kinds of mistake in the words exit with 64 and the usage. `-x` stands where the pipeline
  // should, so it is also considered as a file name and gets a message of its own. A file that
  // cannot be read exits with 3 and no usage.
  const std::vector<Case> cases = {
      {{"source", p, "--check"}, 64, "unknown option '--check'\n\n" + std::string(kSourceUsage)},
      {{"source", p, "other.toml"},
       64,
       "unexpected argument 'other.toml'\n\n" + std::string(kSourceUsage)},
      {{"source", "-x"},
       64,
       "`-x` is not an option `velmor source` takes, and no file here is called that\n\n" +
           std::string(kSourceUsage)},
      {{"source", missing}, 3, "reading " + missing + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    const ProgramOutput r = run_program(c.args);
    EXPECT_EQ(r.exit_code, c.exit) << c.args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: " + c.err + "\n");
  }
}

TEST_F(DocumentCommands, SourceWriteStoresTheCanonicalForm) {
  // The final line break is added because the stored form ends with one, which lets the result be
  // compared with this same text.
  const std::string p = inspection(std::string(kPlain) + "\n");
  // Keys out of their order: the canonical form puts `id` and `type` first again.
  const std::string shuffled =
      "format_version = 2\n\n[flow]\nstart = \"cam\"\n\n[[node]]\ntype = \"camera_source\"\n"
      "params = { source = \"file\", directory = \".\", frame = \"part.png\" }\nid = \"cam\"";
  const ProgramOutput r = run_program_with_input({"source", "--write", p}, shuffled + "\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, p + "\n");
  // What is stored is the formatted text and not the bytes that came in: `id` is back in front of
  // `type` and `params`.
  EXPECT_EQ(folder_.read(p), std::string(kPlain) + "\n");
  // The same canonical text again: still written, still reported.
  const ProgramOutput again =
      run_program_with_input({"source", p, "--write", "--write"}, std::string(kPlain) + "\n");
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.err, p + "\n");
  EXPECT_EQ(folder_.read(p), std::string(kPlain) + "\n");
}

TEST_F(DocumentCommands, SourceWriteRefusalsLeaveTheFile) {
  const std::string p = inspection(kPlain);
  // Expected for an empty input and for one made of white space alone. A command that forgot its
  // redirection would otherwise wipe the document.
  const std::string nothing = "nothing arrived on standard input, so " + p +
                              " was left alone. `source --write` reads the whole document from "
                              "stdin: `velmor source " +
                              p + " --write < edited.toml`.";
  struct Case {
    std::string input;
    int exit;
    std::string err_start;
  };
  // The cases fall at successive stages: no input, a syntax error, a document the formatter
  // refuses, and one that can be formatted but not loaded. `no_such_type` is the last kind: `fmt`
  // accepts it, while `source --write` does not. In the final case `\xe9` opens a three-byte UTF-8
  // sequence that a line break cuts short.
  const std::vector<Case> cases = {
      {"", 3, "error: " + nothing + "\n"},
      {"  \n\t\r\n\xe2\x80\x83\n", 3, "error: " + nothing + "\n"},  // an em space too
      {"format_version = = 2\n", 3,
       "error: the document was not written: parsing pipeline for formatting: TOML parse error"},
      {"[flow]\nstart = \"cam\"\n", 3, "error: the document was not written: "},
      {"format_version = 2\n[[node]]\nid = \"a\"\ntype = \"no_such_type\"\n", 3,
       "error: replacing the document would leave a pipeline this engine cannot load, so nothing "
       "was written: "},
      {"format_version = 2\n# caf\xe9\n", 3,
       "error: reading the new document from standard input: stream did not contain valid "
       "UTF-8\n"},
  };
  for (const Case& c : cases) {
    const ProgramOutput r = run_program_with_input({"source", p, "--write"}, c.input);
    EXPECT_EQ(r.exit_code, c.exit) << c.input;
    EXPECT_EQ(r.out, "");
    // Compares the start of the message alone; several cases stop before the reason that follows.
    EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start) << r.err;
    // Checked after each case, so that a refusal which did write would be seen at once.
    EXPECT_EQ(folder_.read(p), kPlain);
  }
}

// Standard input is held to the size a document may have: one byte more is refused before the
// rest is read.
TEST_F(DocumentCommands, SourceWriteRefusesAnInputOverTheCap) {
  const std::string p = inspection(kPlain);
  std::string input = std::string(kPlain) + "\n";
  // The cap is 64 * 1024 * 1024 = 67108864 bytes and the input is one byte longer. The filling is
  // line breaks, which are valid TOML, so size is the one thing wrong with it.
  input.resize(std::size_t{64} * 1024 * 1024 + 1, '\n');
  const ProgramOutput r = run_program_with_input({"source", p, "--write"}, input);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err,
            "error: reading the new document from standard input: more than 67108864 bytes "
            "arrived\n");
  EXPECT_EQ(folder_.read(p), kPlain);
}

TEST_F(DocumentCommands, CommentsRead) {
  const std::string p = inspection(kNoted);
  const std::string bare = inspection(
      "format_version = 2\n[[node]]\nid = \"a\"\ntype = "
      "\"counter\"\n[[node]]\nid = \"b\"\ntype = \"counter\"\n");
  const std::string empty = inspection("format_version = 2\n");
  // A bare `#` becomes a paragraph break, and a comment at the end of a line is introduced by that
  // line's key, as in `next`. The comment above the parameter table counts as inside the node, set
  // off by a blank line.
  const std::string json =
      "{\"nodes\":{\"cam\":{\"above\":\"The camera.\",\"inside\":\"where pictures come "
      "from\\n`next`: then the fixture\\n\\nits settings\"}},\"pipeline\":\"The line's "
      "inspection.\\n\\nSecond paragraph.\"}\n";
  struct Case {
    Words args;
    std::string out;
  };
  // The full reading prints the pipeline's note, if there is one, and then each node under a
  // heading. Asking for one node drops both the headings and the pipeline's note. The JSON form
  // keeps that note even when a node is named, and gives empty strings for a node without
  // comments.
  const std::vector<Case> cases = {
      {{"comments", p},
       "The line's inspection.\n\nSecond paragraph.\n\n── cam\nThe camera.\n\nwhere pictures come "
       "from\n`next`: then the fixture\n\nits settings\n\n── fix\n(no comments)\n\n"},
      {{"comments", p, "fix"}, "(no comments)\n\n"},
      {{"comments", bare}, "── a\n(no comments)\n\n── b\n(no comments)\n\n"},
      {{"comments", "--json", p, "cam"}, json},
      {{"comments", p, "cam", "--json"}, json},
      {{"comments", "--json", p, "fix"},
       "{\"nodes\":{\"fix\":{\"above\":\"\",\"inside\":\"\"}},\"pipeline\":\"The line's "
       "inspection.\\n\\nSecond paragraph.\"}\n"},
  };
  for (const Case& c : cases) {
    const ProgramOutput r = run_program(c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }

  struct Refusal {
    Words args;
    std::string message;
  };
  // An unknown node is answered with the ids that exist, which is an empty list for a pipeline
  // without nodes. After `--set`, the word `--json` is read as the option, so the text counts as
  // missing. Writing also needs a pipeline to be named.
  const std::vector<Refusal> refusals = {
      {{"comments", p, "nope"}, "no node 'nope' in this pipeline. It has: cam, fix"},
      {{"comments", empty, "nope"}, "no node 'nope' in this pipeline. It has: "},
      {{"comments", p, "cam", "fix"},
       "comments takes a pipeline and at most one node id; 'fix' is one too many"},
      {{"comments", p, "--set"},
       "--set needs the words to write, as one argument; \"\" removes the note"},
      {{"comments", p, "--set", "--json"},
       "--set needs the words to write, as one argument; \"\" removes the note"},
      {{"comments", "--set", "words"}, "comments --set needs the pipeline to write to"},
      {{"comments", p, "nope", "--set", "x"}, "no node 'nope' in this pipeline. It has: cam, fix"},
  };
  for (const Refusal& c : refusals) {
    const ProgramOutput r = run_program(c.args);
    // An unknown node counts as a usage error, so it exits with 64 like a wrong number of words.
    EXPECT_EQ(r.exit_code, 64) << c.message;
    EXPECT_EQ(r.err, "error: " + c.message + "\n\n" + kCommentsUsage + "\n");
  }
  // The last refusal asked for a write, so the node must be looked up before the file is touched.
  EXPECT_EQ(folder_.read(p), kNoted);

  // A document that does not parse is a fault of the file and exits with 3, without the usage
  // text.
  const std::string broken = inspection("format_version = = 2\n");
  const ProgramOutput r = run_program({"comments", broken});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err.rfind("error: reading the comments of " + broken + ": TOML parse error", 0), 0u)
      << r.err;
}

TEST_F(DocumentCommands, CommentsSet) {
  const std::string p = inspection(kPlain);
  const ProgramOutput first = run_program({"comments", p, "--set", "Checks one part."});
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out, "the pipeline\tnote written\n");
  // The pipeline's note goes to the top, with a blank line between it and the first key. The rest
  // stays as it was, including the missing final line break, so `comments` does not reformat.
  const std::string noted = "# Checks one part.\n\n" + std::string(kPlain);
  EXPECT_EQ(folder_.read(p), noted);
  // Set back an hour, so that a write in the same clock tick would still show.
  const fs::file_time_type before = fs::last_write_time(p) - std::chrono::hours(1);
  fs::last_write_time(p, before);
  // The same words again must be recognised as no change, and the file must not be written.
  const ProgramOutput again = run_program({"comments", p, "--set", "Checks one part."});
  EXPECT_EQ(again.out, "the pipeline\tunchanged\n");
  EXPECT_EQ(fs::last_write_time(p), before);

  // The empty word on a node without a note changes nothing.
  const ProgramOutput none = run_program({"comments", p, "cam", "--set", ""});
  EXPECT_EQ(none.out, "cam\tunchanged\n");
  // A word that begins with `--` is the text; a later --set replaces an earlier one.
  const ProgramOutput dashes =
      run_program({"comments", p, "--set", "first", "cam", "--set", "--clear"});
  EXPECT_EQ(dashes.exit_code, 0) << dashes.err;
  EXPECT_EQ(dashes.out, "cam\tnote written\n");
  const ProgramOutput read = run_program({"comments", p, "cam"});
  // Reading the note back shows that `--clear` was stored as text and not obeyed as an option.
  EXPECT_EQ(read.out, "--clear\n\n");
}

TEST_F(DocumentCommands, CommentsSetKeepsParagraphsAndCrLf) {
  // Every line ends in CRLF, and the lines added by `--set` must follow suit.
  const std::string crlf =
      "format_version = 2\r\n\r\n[[node]]\r\nid = \"cam\"\r\ntype = \"camera_source\"\r\n";
  const std::string p = inspection(crlf);
  const ProgramOutput r =
      run_program({"comments", p, "cam", "--set", "\n\nFirst line\r\nsecond\n\n\n\nLast\n\n"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "cam\tnote written\n");
  // The outer blank lines are gone and the run in the middle has become a single `#`, with no
  // space after it. The note stands directly above the node's header, which is what ties it to
  // `cam`.
  EXPECT_EQ(folder_.read(p),
            "format_version = 2\r\n\r\n# First line\r\n# second\r\n#\r\n# Last\r\n[[node]]\r\nid = "
            "\"cam\"\r\ntype = \"camera_source\"\r\n");
  const ProgramOutput back = run_program({"comments", p, "cam"});
  // Reading turns the bare `#` back into a blank line and prints plain line feeds, whatever the
  // file uses. The last blank line belongs to the output, not to the note.
  EXPECT_EQ(back.out, "First line\nsecond\n\nLast\n\n");
}

}  // namespace
}  // namespace velmor::test
