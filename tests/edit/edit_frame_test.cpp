/*
 * Covers rules that the pipeline edits share: which ids are legal, which node an id finds, how a
 * node's keys are ordered, and whether edited text still reads as a pipeline. The first three
 * tests use short inline texts and compare messages or output. The last queues many kinds of edit
 * against fixture files and passes each success to pipeline_file_read, so it checks that results
 * stay readable rather than what they say.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "edit/canonical.hpp"
#include "edit/edit_arrows.hpp"
#include "edit/edit_frame.hpp"
#include "edit/edit_nodes.hpp"
#include "edit/edit_params.hpp"
#include "edit/edit_variables.hpp"
#include "edit/notes.hpp"
#include "pipeline/pipeline_file.hpp"
#include "support/test_data.hpp"

#include <filesystem>
#include "edit_fixture.hpp"

namespace velmor {
namespace {

TEST(EditFrame, NodeIds) {
  // Just the exact word var is reserved, so Var and vars are accepted.
  for (const char* id : {"_", "A", "seat_width", "edge1", "Var", "vars"})
    EXPECT_TRUE(valid_node_id(id).ok()) << id;
  // The last id ends in the two UTF-8 bytes of an accented letter, so "letter" in the rule means
  // an ASCII letter. The others break it with nothing at all, a space, a leading digit, a dot or a
  // hyphen.
  for (const char* id : {"", "seat width", "2nd-edge", "a.b", "a-b", "1a", "caf\xC3\xA9"}) {
    Status s = valid_node_id(id);
    ASSERT_FALSE(s.ok()) << id;
    EXPECT_EQ(
        s.error().text(),
        fmt::format("`{}` cannot be a node id. An id is a letter or `_` followed by letters, "
                    "digits or `_` \u2014 because expressions reference a node by writing its "
                    "id, and anything else could not be written there. `seat_width` and "
                    "`edge1` are ids; `seat width` and `2nd-edge` are not.",
                    id));
  }
  EXPECT_EQ(valid_node_id("var").error().text(),
            "`var` cannot be a node id: it is how a variable is read. `var.pass_count` names a "
            "`[[variable]]` block, so a node called `var` would make every such reference "
            "ambiguous. Any other name will do.");
}

TEST(EditFrame, LookupAndNodeList) {
  // Two nodes share an id: the first is found. An id that is a number is never found and not
  // listed; letter case counts.
  const std::string text =
      "format_version = 2\n[[node]]\nid = \"a\"\nlabel = \"first\"\n[[node]]\nid = 3\n[[node]]\n"
      "id = \"a\"\nlabel = \"second\"\n";
  Result<std::string> out = edit_set_outputs(text, "a", std::vector<std::string>{"x"});
  EXPECT_EQ(test::text_or_message(out),
            "format_version = 2\n[[node]]\nid = \"a\"\nlabel = \"first\"\noutputs = [\"x\"]\n"
            "[[node]]\nid = 3\n[[node]]\nid = \"a\"\nlabel = \"second\"\n");
  // The list in the message is not reduced to distinct ids, so a appears once for each node that
  // carries it.
  EXPECT_EQ(test::text_or_message(edit_set_outputs(text, "A", std::nullopt)),
            "error: no node called `A`. This pipeline has: a, a");
  // An inline array of tables does not count as [[node]] entries, even though it holds a node with
  // the id asked for.
  EXPECT_EQ(test::text_or_message(edit_set_outputs("node = [{ id = \"a\" }]\n", "a", std::nullopt)),
            "error: this pipeline has no [[node]] entries");
  // rfind with position 0 can match at the very start alone, so a result of 0 means the message
  // begins with this prefix. The parser's own detail after it is left unchecked.
  EXPECT_EQ(test::text_or_message(edit_set_outputs("x = ", "a", std::nullopt))
                .rfind("error: TOML parse error", 0),
            0u);
}

TEST(EditFrame, NodeKeyOrderMovesCommentsWithKeys) {
  const std::string text =
      "[[node]]\ntype = \"x\"\nparams = { a = 1 }\nid = \"n\"\nauthority = 1\n# where next\n"
      "next = \"m\"\nlabel = \"L\"";
  // There is no branch called nope to cut, yet the node's keys are still put in order: id, type,
  // label, next, params, then authority. The comment above next moves with it, and the text still
  // ends without a newline, as the input did.
  EXPECT_EQ(test::text_or_message(edit_set_next(text, "n", "nope", {})),
            "[[node]]\nid = \"n\"\ntype = \"x\"\nlabel = \"L\"\n# where next\nnext = \"m\"\n"
            "params = { a = 1 }\nauthority = 1");
}

std::string fixture(const char* name) {
  return test::read_test_file(test::fixture_file("pipelines") / name);
}

// Whatever an edit gives back still reads as a pipeline document.
TEST(EditFrame, EditedFixturesStillRead) {
  const ManifestRegistry registry = test::edit_registry();
  for (const char* name : {"chain.toml", "branches.toml"}) {
    const std::string text = fixture(name);
    // The fixture must read before it is edited, so that a failure further down points at the edit
    // and not at the file.
    ASSERT_TRUE(pipeline_file_read(text).ok()) << name;
    std::vector<std::pair<std::string, Result<std::string>>> edits;
    // Some edits return a plain string and others a struct with a text member. The choice is made
    // with if constexpr because r->text would not compile for a string; errors pass through
    // unchanged.
    auto text_of = [](auto r) -> Result<std::string> {
      if (!r.ok()) return std::move(r).error();
      if constexpr (std::is_same_v<std::decay_t<decltype(*r)>, std::string>)
        return *r;
      else
        return r->text;
    };
    // Each edit starts from the original text, not from the result of the one before. An id or
    // setting that a fixture lacks makes its edit fail, and that result is skipped below, so one
    // batch can serve both files.
    edits.emplace_back("connect", edit_connect(text, "cam", "check", std::nullopt, registry));
    edits.emplace_back("branch", edit_connect(text, "gate", "sw", "true", registry));
    edits.emplace_back("disconnect", edit_set_next(text, "gate", "false", registry));
    edits.emplace_back("start", edit_set_start(text, "fix"));
    edits.emplace_back("disable", text_of(edit_set_enabled(text, "cam", false)));
    edits.emplace_back("outputs",
                       edit_set_outputs(text, "blobs", std::vector<std::string>{"count"}));
    edits.emplace_back("set", text_of(edit_set_param(text, "blobs", "segment.low", "5", registry)));
    edits.emplace_back(
        "records", text_of(edit_set_param(text, "blobs", "rule", "[{ name = \"x\" }]", registry)));
    edits.emplace_back("unset", text_of(edit_unset_param(text, "blobs", "segment.high", registry)));
    edits.emplace_back("add", edit_add_node(text, "extra", "blob_analysis", "cam",
                                            {{"segment.low", "1"}}, registry));
    edits.emplace_back("remove", edit_remove_node(text, "gate"));
    edits.emplace_back("remove2", edit_remove_node(text, "blobs"));
    edits.emplace_back("rename", text_of(edit_rename_node(text, "cam", "camera", registry)));
    edits.emplace_back("rename2", text_of(edit_rename_node(text, "fix", "fixture", registry)));
    edits.emplace_back("declare",
                       edit_set_variable(text, "count", "int", "3", Persistence::set_true));
    edits.emplace_back("undeclare", edit_remove_variable(text, "limit"));
    // The note has an empty line in the middle, which must not break the document once it is
    // stored.
    edits.emplace_back("note", node_note_set(text, "cam", "the camera\n\nat the top"));
    edits.emplace_back("fmt", pipeline_format(text, registry));
    std::size_t done = 0;
    for (auto& [edit, result] : edits) {
      if (!result.ok()) continue;  // refused edits leave the file alone
      ++done;
      auto read = pipeline_file_read(*result);
      EXPECT_TRUE(read.ok()) << name << " " << edit << "\n" << *result;
    }
    // Refused edits are skipped, so without this floor the test would pass even if none succeeded.
    // Of the 18 queued for a file, at least 8 must go through.
    EXPECT_GE(done, 8u) << name;
  }
}

}  // namespace
}  // namespace velmor
