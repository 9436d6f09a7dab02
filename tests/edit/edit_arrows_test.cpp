/*
 * Exercises the edits that shape a pipeline's flow: drawing and cutting arrows, choosing the start
 * node, switching nodes on and off, and setting outputs. Each edit takes the whole TOML text and
 * returns new text or an error, and text_or_message turns either into one string to compare,
 * parsing the successes again on the way. For arrows, the node's type is looked up in the shared
 * registry to learn its branches, which decides whether next becomes a plain string or a table.
 */
#include <gtest/gtest.h>

#include "edit/edit_arrows.hpp"
#include "edit_fixture.hpp"

namespace velmor {
namespace {

// The four nodes cover the ways out of a node: cam has a single arrow, gate has the fixed branches
// true and false, sw takes its branches from its cases setting, and odd has a type the registry
// does not know.
const std::string kDoc =
    "format_version = 2\n\n[[node]]\nid = \"cam\"\ntype = \"camera_source\"\n\n[[node]]\n"
    "id = \"gate\"\ntype = \"condition\"\n\n[[node]]\nid = \"sw\"\ntype = \"switch\"\n"
    "params = { cases = [1, 2] }\n\n[[node]]\nid = \"odd\"\ntype = \"mystery\"\n"
    "next = { a = \"cam\" }\n";

// The text comes last here, unlike in edit_connect, so that it can default to kDoc and a case need
// only name the arrow.
std::string connect(const std::string& from, const std::string& to,
                    std::optional<std::string> branch, const std::string& text = kDoc) {
  return test::text_or_message(edit_connect(text, from, to, branch, test::kEditRegistry));
}

TEST(EditArrows, Connect) {
  // The offset 15 is the length of the matched text including its newline, so the new line is
  // expected directly after cam's type. The next case does the same with 11 for gate.
  EXPECT_EQ(connect("cam", "gate", {}),
            test::parses(std::string(kDoc).replace(kDoc.find("camera_source\"\n") + 15, 0,
                                                   "next = \"gate\"\n")));
  EXPECT_EQ(
      connect("gate", "cam", "true"),
      std::string(kDoc).replace(kDoc.find("condition\"\n") + 11, 0, "next = { true = \"cam\" }\n"));
  EXPECT_EQ(connect("gate", "cam", {}),
            "error: `gate` branches, so an arrow out of it has to say which way: true or false.\n"
            "Add `--branch <name>`.");
  // The branches 1 and 2 are read from the node's own cases list, and other comes from the type.
  // Editing cases therefore changes which branch names are accepted.
  EXPECT_EQ(connect("sw", "cam", "3"),
            "error: `sw` has no branch `3`. It branches on: 1, 2, other.");
  EXPECT_EQ(connect("cam", "gate", "x"),
            "error: `cam` has no branch `x`. It branches on: nothing -- it has one arrow out, so "
            "leave `--branch` off.");
  // An unknown type has one arrow out: `next` is replaced, a table of branches included.
  EXPECT_NE(connect("odd", "gate", {}).find("id = \"odd\"\ntype = \"mystery\"\nnext = \"gate\"\n"),
            std::string::npos);
  EXPECT_EQ(
      connect("cam", "ghost", {}),
      "error: no node called `ghost` to draw an arrow to. This pipeline has: cam, gate, sw, odd");
  EXPECT_EQ(connect("ghost", "cam", {}),
            "error: no node called `ghost`. This pipeline has: cam, gate, sw, odd");
  // Neither end exists here and the message names b, so the target is looked up before the source.
  // With no nodes at all the list after the colon is empty.
  EXPECT_EQ(connect("a", "b", {}, "format_version = 2\n"),
            "error: no node called `b` to draw an arrow to. This pipeline has: ");
  // A branching type whose next is a plain string is refused rather than overwritten, since the
  // existing arrow does not say which branch it belongs to.
  EXPECT_EQ(connect("gate", "cam", "true",
                    "[[node]]\nid = \"cam\"\n[[node]]\nid = \"gate\"\ntype = \"condition\"\nnext = "
                    "\"cam\"\n"),
            "error: `gate`'s `next` is neither a node id nor a table of branches");
  // A branch table under its own header gains the branch; one already there changes nothing.
  const std::string sectioned =
      "[[node]]\nid = \"gate\"\ntype = \"condition\"\n\n[node.next]\ntrue = \"gate\" # loop\n";
  // The new branch joins the existing [node.next] section instead of starting an inline table, and
  // the comment on the first branch survives.
  EXPECT_EQ(connect("gate", "gate", "false", sectioned), sectioned + "false = \"gate\"\n");
  EXPECT_EQ(connect("gate", "gate", "true", sectioned), sectioned);
}

TEST(EditArrows, Disconnect) {
  const std::string text =
      "[[node]]\nid = \"g\"\ntype = \"condition\"\nnext = { true = \"a\", false = \"b\" }\n"
      "[[node]]\nid = \"h\"\ntype = \"condition\"\n\n[node.next]\ntrue = \"a\"\n";
  auto cut = [&](const std::string& from, std::optional<std::string> branch) {
    // No target is passed, which makes edit_set_next cut instead of draw: without a branch the
    // whole next goes, with one just that entry goes.
    return test::text_or_message(edit_set_next(text, from, branch, test::kEditRegistry));
  };
  EXPECT_EQ(cut("g", {}),
            "[[node]]\nid = \"g\"\ntype = \"condition\"\n[[node]]\nid = \"h\"\n"
            "type = \"condition\"\n\n[node.next]\ntrue = \"a\"\n");
  EXPECT_EQ(cut("g", "true"),
            "[[node]]\nid = \"g\"\ntype = \"condition\"\nnext = { false = \"b\" }\n"
            "[[node]]\nid = \"h\"\ntype = \"condition\"\n\n[node.next]\ntrue = \"a\"\n");
  // That was the last branch in the section, so the [node.next] header and the blank line above it
  // go too, leaving no empty table behind.
  EXPECT_EQ(cut("h", "true"),
            "[[node]]\nid = \"g\"\ntype = \"condition\"\nnext = { true = \"a\", false = \"b\" }\n"
            "[[node]]\nid = \"h\"\ntype = \"condition\"\n");
  // Cutting an arrow that is not there succeeds and returns the text unchanged. Unlike connecting,
  // it does not complain that a condition has no branch called other.
  EXPECT_EQ(cut("h", "other"), text);
  EXPECT_EQ(cut("x", {}), "error: no node called `x`. This pipeline has: g, h");
}

TEST(EditArrows, Start) {
  const std::string nodes =
      "format_version = 2\n# the camera\n[[node]]\nid = \"a\"\n[[node]]\nid = \"b\"\n";
  // The new [flow] table goes above the comment, so that "# the camera" stays attached to the
  // first node.
  EXPECT_EQ(test::text_or_message(edit_set_start(nodes, "b")),
            "format_version = 2\n\n[flow]\nstart = \"b\"\n# the camera\n[[node]]\nid = \"a\"\n"
            "[[node]]\nid = \"b\"\n");
  const std::string with_flow =
      "[flow]\nstart = \"a\"   # first\n[[node]]\nid = \"a\"\n[[node]]\nid = \"b\"\n";
  // Choosing the current start again gives back identical text. A real change, as in the next
  // case, replaces the value alone and keeps the three spaces and the comment after it.
  EXPECT_EQ(test::text_or_message(edit_set_start(with_flow, "a")), with_flow);
  EXPECT_EQ(test::text_or_message(edit_set_start(with_flow, "b")),
            "[flow]\nstart = \"b\"   # first\n[[node]]\nid = \"a\"\n[[node]]\nid = \"b\"\n");
  EXPECT_EQ(test::text_or_message(edit_set_start(with_flow, "c")),
            "error: no node called `c` for the flow to start at. This pipeline has: a, b");
  EXPECT_EQ(test::text_or_message(edit_set_start("format_version = 2\n", "c")),
            "error: no node called `c` for the flow to start at. This pipeline has no nodes yet; "
            "`velmor add` makes the first one, and it becomes the start");
}

TEST(EditArrows, EnabledAndOutputs) {
  const std::string text =
      "[[node]]\nid = \"a\"\ntype = \"x\"\nlabel = \"A\"\nnext = \"b\"\n[[node]]\nid = \"b\"\n"
      "enabled = true\n[[node]]\nid = \"c\"\nenabled = false\n";
  Result<EditOutcome> off = edit_set_enabled(text, "a", false);
  ASSERT_TRUE(off.ok());
  EXPECT_TRUE(off->changed);
  // The new key is placed between label and next rather than at the end of the node.
  EXPECT_EQ(test::parses(off->text),
            "[[node]]\nid = \"a\"\ntype = \"x\"\nlabel = \"A\"\nenabled = false\nnext = \"b\"\n"
            "[[node]]\nid = \"b\"\nenabled = true\n[[node]]\nid = \"c\"\nenabled = false\n");
  // A node without an enabled key counts as on, so turning a on changes nothing. An explicit
  // enabled = true, as on b, is left in place when the state already matches.
  for (auto [id, on] : {std::pair{"b", true}, std::pair{"c", false}, std::pair{"a", true}}) {
    Result<EditOutcome> same = edit_set_enabled(text, id, on);
    ASSERT_TRUE(same.ok());
    EXPECT_FALSE(same->changed) << id;
    EXPECT_EQ(same->text, text);
  }
  Result<EditOutcome> on = edit_set_enabled(text, "c", true);
  ASSERT_TRUE(on.ok());
  EXPECT_TRUE(on->changed);
  // Switching a node on removes the key instead of writing true, because on is what a missing key
  // means. The last [[node]] in the text is c, so rfind isolates its block.
  EXPECT_EQ(on->text.substr(on->text.rfind("[[node]]")), "[[node]]\nid = \"c\"\n");

  // An empty list and no list differ: the first writes outputs = [], while nullopt in the last
  // case removes the key.
  EXPECT_EQ(test::text_or_message(edit_set_outputs(text, "c", std::vector<std::string>{})),
            text + "outputs = []\n");
  // Repeated names are kept as given, and the existing line is updated where it stands, ahead of
  // id, with its comment.
  EXPECT_EQ(
      test::text_or_message(edit_set_outputs("[[node]]\noutputs = [\"x\"] # mine\nid = \"a\"\n",
                                             "a", std::vector<std::string>{"count", "count"})),
      "[[node]]\noutputs = [\"count\", \"count\"] # mine\nid = \"a\"\n");
  EXPECT_EQ(test::text_or_message(
                edit_set_outputs("[[node]]\nid = \"a\"\noutputs = []\n", "a", std::nullopt)),
            "[[node]]\nid = \"a\"\n");
}

}  // namespace
}  // namespace velmor
