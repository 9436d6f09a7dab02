/*
 * Checks how comments in a pipeline's text serve as notes. node_notes_read sorts the comments into
 * the pipeline's note, each node's note and the remaining comments inside a node; node_note_set
 * writes a note back above its node or at the top. Reading and writing must agree on which lines
 * belong to a note, or setting one twice would pile up comments.
 */
#include <gtest/gtest.h>

#include "edit/notes.hpp"
#include "edit_fixture.hpp"

namespace velmor {
namespace {

TEST(Notes, Read) {
  const std::string text =
      "# Line one\n#Line two\n\nformat_version = 2\n\n# a\n#\n\n# b\n[[node]]\nid = \"n\"\n"
      "# above low\nlow = 3 # too low\n   #   spaced  \n\n# params\n[node.params]\nx = 1\n# after "
      "n\n"
      "[[node]]\nid = \"m\"\n[[node]]\nid = \"m\"\n";
  Result<PipelineNotes> notes = node_notes_read(text);
  ASSERT_TRUE(notes.ok()) << notes.error().text();
  EXPECT_EQ(notes->pipeline, "Line one\nLine two");
  ASSERT_EQ(notes->nodes.size(), 3u);
  // The bare `#` and the blank line after it merge into one empty line, so the two blocks above
  // the header form a single note.
  EXPECT_EQ(notes->nodes[0].note, "a\n\nb");
  // A trailing comment is led by its key in backticks. One space after the `#` is dropped and the
  // rest kept, so `#   spaced` keeps two.
  EXPECT_EQ(notes->nodes[0].comments, "above low\n`low`: too low\n\n  spaced\n\nparams");
  EXPECT_EQ(notes->nodes[1].note, "after n");
  // Nodes that share an id stay separate entries, as the count of three shows.
  EXPECT_EQ(notes->nodes[2].id, "m");

  // Without a comment above the first key, the note above `[flow]` is the pipeline's.
  Result<PipelineNotes> flow =
      node_notes_read("format_version = 2\n\n# top\n[flow]\nstart = \"a\"\n");
  ASSERT_TRUE(flow.ok());
  EXPECT_EQ(flow->pipeline, "top");
  EXPECT_FALSE(node_notes_read("x = ").ok());
}

TEST(Notes, Set) {
  auto set = [](const std::string& text, std::optional<std::string> id, const char* words) {
    return test::text_or_message(node_note_set(text, id, words));
  };
  const std::string text = "format_version = 2\n[[node]]\nid = \"a\"\n[[node]]\nid = \"b\"\n";
  // A run of empty lines shrinks to one bare `#`, trailing spaces are cut, and a blank line sets
  // the note off from the node before.
  EXPECT_EQ(set(text, "b", "one\n\n\ntwo  "),
            "format_version = 2\n[[node]]\nid = \"a\"\n\n# one\n#\n# two\n[[node]]\nid = \"b\"\n");
  // Empty words remove the note but leave the blank line that stood above it.
  EXPECT_EQ(set("[[node]]\nid = \"a\"\n\n# old\n[[node]]\nid = \"b\"\n", "b", ""),
            "[[node]]\nid = \"a\"\n\n[[node]]\nid = \"b\"\n");
  EXPECT_EQ(set(text, std::nullopt, "Inspects seats"),
            "# Inspects seats\n\nformat_version = 2\n[[node]]\nid = \"a\"\n[[node]]\nid = \"b\"\n");
  EXPECT_EQ(set(text, "zz", "x"), "error: no node 'zz' in this pipeline. It has: a, b");

  const std::string crlf = "format_version = 2\r\n[[node]]\r\nid = \"a\"\r\n";
  std::string noted = set(crlf, "a", "hello");
  EXPECT_EQ(noted, "format_version = 2\r\n\r\n# hello\r\n[[node]]\r\nid = \"a\"\r\n");
  // Setting the same note again changes nothing, neither the line endings nor the number of blank
  // lines.
  EXPECT_EQ(set(noted, "a", "hello"), noted);

  // A parse failure is carried as text only, so it is no longer a TOML failure.
  Result<std::string> bad = node_note_set("x = ", std::nullopt, "n");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind(), ErrorKind::Other);
  EXPECT_NE(bad.error().text().find("TOML parse error"), std::string::npos);
}

}  // namespace
}  // namespace velmor
