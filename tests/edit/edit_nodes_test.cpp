/*
 * Checks removing, renaming and adding nodes, edits that reach beyond the node's own block.
 * Removal joins the arrows across the gap, moves the flow's start and drops the node's variant
 * settings; renaming follows the id through inputs, expressions, arrows and variant keys; adding
 * places a new block and can create the flow's start. Most cases compare the whole resulting text,
 * so a lost comment or a shifted blank line fails them as surely as a wrong arrow.
 */
#include <gtest/gtest.h>

#include "edit/edit_nodes.hpp"
#include "edit_fixture.hpp"

namespace velmor {
namespace {

// Removal takes no registry, so it works from the arrows written in the text and not from what a
// node's type declares. The nodes in these cases have no type at all.
std::string remove(const std::string& text, const std::string& id) {
  return test::text_or_message(edit_remove_node(text, id));
}

TEST(EditNodes, RemoveRejoinsArrows) {
  const std::string chain =
      "format_version = 2\n[flow]\nstart = \"a\"\n[[node]]\nid = \"a\"\nnext = \"r\" # on\n\n"
      "# about r\n[[node]]\nid = \"r\"\nnext = \"b\"\n[node.params]\nk = 1\n\n[[node]]\nid = "
      "\"b\"\n"
      "[[variant]]\nid = \"v\"\nset = { \"r.threshold\" = 1, \"rx.threshold\" = 2, \"b.k\" = 3 }\n";
  // The arrow from a now leads to b, r's successor, and keeps its "# on" comment. With r go its
  // params section, the comment above it and the variant key r.threshold. The key rx.threshold
  // stays, because the whole id before the dot must match and not just its first letters.
  EXPECT_EQ(remove(chain, "r"),
            "format_version = 2\n[flow]\nstart = \"a\"\n[[node]]\nid = \"a\"\nnext = \"b\" # on\n\n"
            "[[node]]\nid = \"b\"\n[[variant]]\nid = \"v\"\nset = { \"rx.threshold\" = 2, \"b.k\" "
            "= 3 }\n");
  // Here the removed node is the start, so start moves on to its successor r. The comment about r
  // belongs to the next block and stays.
  EXPECT_EQ(
      remove(chain, "a"),
      "format_version = 2\n[flow]\nstart = \"r\"\n\n# about r\n[[node]]\nid = \"r\"\nnext = \"b\"\n"
      "[node.params]\nk = 1\n\n[[node]]\nid = \"b\"\n[[variant]]\nid = \"v\"\n"
      "set = { \"r.threshold\" = 1, \"rx.threshold\" = 2, \"b.k\" = 3 }\n");
  EXPECT_EQ(remove(chain, "zz"), "error: no node called `zz`");
  EXPECT_EQ(remove("format_version = 2\n", "a"), "error: this pipeline has no [[node]] entries");

  // A condition whose branches part ways has no successor: arrows into it are rubbed out.
  const std::string split =
      "[flow]\nstart = \"r\"\n[[node]]\nid = \"p\"\nnext = \"r\"\n[[node]]\nid = \"q\"\n"
      "next = { true = \"r\", false = \"d\" }\n[[node]]\nid = \"s\"\nnext = { true = \"r\", false "
      "= \"r\" }\n"
      "[[node]]\nid = \"r\"\nnext = { true = \"b\", false = \"c\" }\n";
  // With no successor to take over, start has nothing to name and the whole [flow] table goes. The
  // node p loses its next, q loses just the true entry, and s loses the whole table because both
  // of its branches led to r.
  EXPECT_EQ(remove(split, "r"),
            "[[node]]\nid = \"p\"\n[[node]]\nid = \"q\"\nnext = { false = \"d\" }\n[[node]]\nid = "
            "\"s\"\n");
  // Branches that all lead to one node make it the successor.
  EXPECT_EQ(remove("[[node]]\nid = \"p\"\nnext = \"r\"\n[[node]]\nid = \"r\"\n"
                   "next = { true = \"b\", false = \"b\" }\n",
                   "r"),
            "[[node]]\nid = \"p\"\nnext = \"b\"\n");
  // Two nodes with one id: the one every other lookup finds (the first) is the one removed.
  EXPECT_EQ(
      remove("[[node]]\nid = \"a\"\nlabel = \"1\"\n[[node]]\nid = \"a\"\nlabel = \"2\"\n", "a"),
      "[[node]]\nid = \"a\"\nlabel = \"2\"\n");
}

TEST(EditNodes, RenameRewritesEveryReference) {
  const std::string text =
      "[flow]\nstart = \"cam\"\n[[node]]\nid = \"cam\"\ntype = \"camera_source\"\nnext = "
      "\"blobs\"\n"
      "[[node]]\nid = \"blobs\"\ntype = \"blob_analysis\"\nnext = \"gate\"\n[node.params]\n"
      "image = \"cam.image\" # wire\nrelative_to = \"cam2.fixture\"\nnote = \"cam.image\"\n"
      "[[node]]\nid = \"gate\"\ntype = \"condition\"\nparams = { when = \"cam.mean > 3 and 'cam.x' "
      "== "
      "var.cam\" }\nnext = { true = \"cam\", false = \"blobs\" }\n[[node]]\nid = \"u\"\ntype = "
      "\"mystery\"\n"
      "params = { region = { relative_to = 'cam.pose' }, other = \"cam.q\" }\n"
      "[[variant]]\nid = \"v\"\nset = { \"cam.exposure\" = 5, \"Cam.x\" = 1 }\n";
  // Several lookalikes must survive: cam2.fixture belongs to another id, note is not an input or
  // reference that blob_analysis declares, the quoted 'cam.x' inside the expression is a string,
  // var.cam is a variable, and Cam.x differs in case. The node u has an unregistered type, yet its
  // relative_to is followed while other is left alone.
  Result<RenameOutcome> r = edit_rename_node(text, "cam", "camera", test::kEditRegistry);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(
      test::parses(r->text),
      "[flow]\nstart = \"camera\"\n[[node]]\nid = \"camera\"\ntype = \"camera_source\"\nnext = "
      "\"blobs\"\n"
      "[[node]]\nid = \"blobs\"\ntype = \"blob_analysis\"\nnext = \"gate\"\n[node.params]\n"
      "image = \"camera.image\" # wire\nrelative_to = \"cam2.fixture\"\nnote = \"cam.image\"\n"
      "[[node]]\nid = \"gate\"\ntype = \"condition\"\nparams = { when = \"camera.mean > 3 and "
      "'cam.x' == "
      "var.cam\" }\nnext = { true = \"camera\", false = \"blobs\" }\n[[node]]\nid = \"u\"\ntype = "
      "\"mystery\"\n"
      "params = { region = { relative_to = \"camera.pose\" }, other = \"cam.q\" }\n"
      "[[variant]]\nid = \"v\"\nset = { \"camera.exposure\" = 5, \"Cam.x\" = 1 }\n");
  // blobs' input; gate's expression and arrow; u's relative_to; the variant key; the start.
  EXPECT_EQ(r->references, 6u);
  // The three nodes are blobs, gate and u. The start and the variant key count as references but
  // belong to no node, and the change of cam's own id is in neither number.
  EXPECT_EQ(r->nodes, 3u);

  auto message = [&](const char* from, const char* to) {
    return test::text_or_message(edit_rename_node(text, from, to, test::kEditRegistry));
  };
  // These three messages fix the order of the checks, since ghost does not exist in any of them:
  // first whether the two names are equal, then whether the new name is taken, and last whether
  // the old one exists.
  EXPECT_EQ(message("ghost", "ghost"), "error: `ghost` is already its own name");
  EXPECT_EQ(message("ghost", "gate"),
            "error: a node called `gate` already exists. Renaming onto it would silently merge two "
            "nodes' references into one, which is the kind of edit that looks right in a diff and "
            "is not.");
  EXPECT_EQ(message("ghost", "g2"),
            "error: no node called `ghost`. This pipeline has: cam, blobs, gate, u");
  EXPECT_NE(message("cam", "var").find("it is how a variable is read"), std::string::npos);
  EXPECT_NE(message("cam", "2nd").find("cannot be a node id. An id is"), std::string::npos);
}

// Settings arrive as text and are written as values of the declared type, so "+40" becomes 40. The
// next node is not looked up: ghost is written as given, whereas edit_connect refuses an unknown
// target. Ids differing in case, such as Blobs and blobs, can stand side by side.
TEST(EditNodes, Add) {
  auto add = [&](const std::string& text, const char* id, const char* type,
                 std::optional<std::string> next, std::vector<SettingText> settings) {
    return test::text_or_message(
        edit_add_node(text, id, type, next, settings, test::kEditRegistry));
  };
  // The first node of a pipeline becomes its start, so a [flow] table is created with it. The
  // closing comment stays at the end of the file, below the new block.
  EXPECT_EQ(add("format_version = 2\n# end\n", "cam", "camera_source", {}, {}),
            "format_version = 2\n\n[flow]\nstart = \"cam\"\n\n[[node]]\nid = \"cam\"\n"
            "type = \"camera_source\"\n# end\n");
  // A [flow] table that is already there is left as it is, even without a start.
  EXPECT_EQ(add("[flow]\n", "cam", "camera_source", {}, {}),
            "[flow]\n\n[[node]]\nid = \"cam\"\ntype = \"camera_source\"\n");
  // The new block goes after the last node, before the variants; inputs come first in params,
  // dotted settings make a section in the order given.
  EXPECT_EQ(add("[[node]]\nid = \"Blobs\"\n\n[[variant]]\nid = \"v\"\n", "blobs", "blob_analysis",
                "ghost",
                {{"segment.high", "200"},
                 {"segment.low", "+40"},
                 {"filter", "[1, 2]"},
                 {"image", "cam.image"}}),
            "[[node]]\nid = \"Blobs\"\n\n[[node]]\nid = \"blobs\"\ntype = \"blob_analysis\"\nnext "
            "= \"ghost\"\n\n"
            "[node.params]\nimage = \"cam.image\"\nfilter = [1, 2]\n\n[node.params.segment]\nhigh "
            "= 200\nlow = 40\n\n"
            "[[variant]]\nid = \"v\"\n");
  // Just the first 30 characters are compared, enough to show that the id was refused before
  // anything was added.
  EXPECT_EQ(add("", "2x", "camera_source", {}, {}).substr(0, 30), "error: `2x` cannot be a node i");
  EXPECT_EQ(add("", "a", "nope", {}, {}), "error: no node type `nope`. `velmor types` lists them");
  // A node key that is not a list of tables is refused, since there is no list to append the new
  // block to.
  EXPECT_EQ(add("node = 1\n", "a", "camera_source", {}, {}),
            "error: this pipeline's `node` is not a list of tables");
  EXPECT_EQ(add("[[node]]\nid = \"a\"\n", "a", "camera_source", {}, {}),
            "error: this pipeline already has a node called `a`. Ids are the only identity a node "
            "has, so they have to be unique: choose another id");
  // The message lists the parameters alphabetically, not in the order the type declares them,
  // which begins with timeout_ms.
  EXPECT_EQ(add("", "a", "camera_source", {}, {{"speed", "1"}}),
            "error: `camera_source` has no parameter `speed`. It declares: exposure_us, flip, "
            "mode, timeout_ms.");
  // The setting's text is checked against the declared type, so a word given for an int parameter
  // stops the whole edit and no node is added.
  EXPECT_EQ(add("", "a", "camera_source", {}, {{"timeout_ms", "soon"}}),
            "error: `timeout_ms` takes a whole number, not `soon`");
}

}  // namespace
}  // namespace velmor
