// Edits of the document: each case is a text, an edit and the text it must give, comments
// included. Every result must read back as TOML.
#include <gtest/gtest.h>

#include <functional>

#include "toml/document.hpp"

namespace velmor::toml {
namespace {

struct EditCase {
  const char* name;
  const char* text;
  // Works on the document in place and may hold expectations of its own. Its section numbers count
  // the root as 0, then the headers in the order of the text, so a `[t]` opening the text is 1.
  std::function<void(Document&)> edit;
  const char* expected;
};

using Names = std::vector<std::string>;

// Section number of the k-th `[[node]]` entry, counted from 0; `at` throws when there is none. The
// number is a place in the list, so it has to be taken afresh after sections before it were added
// or removed.
std::size_t node(Document& doc, std::size_t k) {
  return doc.array_entries({"node"}).at(k);
}

// Rank for sort_lines: the place in `order`, or 7 for a name outside it, which puts such keys
// last. The 7 is also the loop's bound, so it has to follow the length of the list.
int rank(std::string_view key) {
  static const char* order[] = {"id", "type", "label", "enabled", "next", "outputs", "params"};
  for (int i = 0; i < 7; ++i)
    if (key == order[i]) return i;
  return 7;
}

TEST(DocumentEdit, GivesTheExpectedText) {
  const EditCase cases[] = {
      {"replace keeps spacing and comment", "a =   1   # one\nb = 2\n",
       [](Document& d) { d.set(0, {"a"}, Item::integer_value(7)); }, "a =   7   # one\nb = 2\n"},
      {"replace inside an inline table", "p = { x = 1, y = 'k' } # c\n",
       [](Document& d) {
         d.set(0, {"p", "y"}, Item::string("new"));
       },
       "p = { x = 1, y = \"new\" } # c\n"},
      {"replace a dotted line", "[[node]]\nparams.x = 0x10 # hex\n",
       [](Document& d) {
         // The new value is written as `5.0`, so that it reads back as a float and not as the
         // integer 5.
         d.set(node(d, 0), {"params", "x"}, Item::float_value(5));
       },
       "[[node]]\nparams.x = 5.0 # hex\n"},
      {"new dotted key joins its siblings", "[[node]]\nid = 'a'\nparams.x = 1\nlabel = 'l'\n",
       [](Document& d) {
         // The new line goes below the last line that starts with `params`, not to the end of the
         // section.
         d.set(node(d, 0), {"params", "y"}, Item::boolean_value(true));
       },
       "[[node]]\nid = 'a'\nparams.x = 1\nparams.y = true\nlabel = 'l'\n"},
      {"new key into an inline table", "p = { x = 1 }\n",
       [](Document& d) {
         d.set(0, {"p", "y"}, Item::string("a\"b"));
       },
       "p = { x = 1, y = \"a\\\"b\" }\n"},
      {"new dotted key into an inline table", "p = {}\n",
       [](Document& d) {
         d.set(0, {"p", "e", "s"}, Item::integer_value(40));
       },
       "p = { e.s = 40 }\n"},
      {"new key takes the indentation", "[t]\n  a = 1 # c\n",
       [](Document& d) {
         d.set(1, {"b"}, Item::array({Item::integer_value(1), Item::integer_value(2)}));
       },
       "[t]\n  a = 1 # c\n  b = [1, 2]\n"},
      {"new key at the end of a text without newline", "a = 1",
       [](Document& d) { d.set(0, {"b"}, Item::integer_value(2)); }, "a = 1\nb = 2"},
      {"new key into a text of comments only", "# title\n",
       [](Document& d) { d.set(0, {"format_version"}, Item::integer_value(2)); },
       "# title\nformat_version = 2\n"},
      {"new inline table", "[n]\n",
       [](Document& d) {
         // The table has to be set first: the two later paths then lead into its braces, and its
         // keys stand in the order of the calls.
         d.set(1, {"params"}, Item::inline_table());
         d.set(1, {"params", "k"}, Item::integer_value(1));
         d.set(1, {"params", "j"}, Item::integer_value(2));
       },
       "[n]\nparams = { k = 1, j = 2 }\n"},
      {"remove takes the comment above, keeps a separated one",
       "a = 1\n\n# about a block\n\n# about b\nb = 2\nc = 3 # c\n",
       [](Document& d) { EXPECT_TRUE(d.remove(0, {"b"})); },
       "a = 1\n\n# about a block\n\nc = 3 # c\n"},
      {"remove every line of a dotted table", "[t]\np.x = 1\nk = 2\np.y = 3\n",
       [](Document& d) { EXPECT_TRUE(d.remove(1, {"p"})); }, "[t]\nk = 2\n"},
      {"remove the last key before a header", "a = 1\n# about b\nb = 2\n\n[t]\n",
       [](Document& d) { EXPECT_TRUE(d.remove(0, {"b"})); }, "a = 1\n\n[t]\n"},
      {"remove inside an inline table", "p = { x = 1, y = 2 }\nq = { z = 1 }\n",
       [](Document& d) {
         EXPECT_TRUE(d.remove(0, {"p", "y"}));
         EXPECT_TRUE(d.remove(0, {"q", "z"}));
         EXPECT_FALSE(d.remove(0, {"q", "z"}));
       },
       "p = { x = 1 }\nq = { }\n"},
      {"remove the last line of a text without newline keeps the comment left above",
       "x = 1\n# about x\n\n# c\ny = 2", [](Document& d) { EXPECT_TRUE(d.remove(0, {"y"})); },
       "x = 1\n# about x\n"},
      {"remove the last line of a text without newline", "x = 1\n# c\ny = 2",
       [](Document& d) { EXPECT_TRUE(d.remove(0, {"y"})); }, "x = 1"},
      {"new table after its parent's sections", "[a]\nx = 1\n[a.b]\ny = 2\n[c]\n",
       [](Document& d) {
         // The new section goes behind all sections of `a`, so `[a.b]` stays in front and `[c]`
         // moves back by one. Asking again has to find the section just made and give the same
         // number, not add a second header.
         std::size_t t = d.ensure_table({"a", "n"});
         d.set(t, {"k"}, Item::string("v"));
         EXPECT_EQ(d.ensure_table({"a", "n"}), t);
       },
       "[a]\nx = 1\n[a.b]\ny = 2\n\n[a.n]\nk = \"v\"\n[c]\n"},
      {"new table at the end of a text without newline", "a = 1",
       [](Document& d) { d.set(d.ensure_table({"flow"}), {"start"}, Item::string("cam")); },
       "a = 1\n\n[flow]\nstart = \"cam\"\n"},
      {"append an array entry after the last one's sub-tables",
       "[[node]]\nid = 'a'\n[node.params]\nx = 1\n\n# flow\n[flow]\n",
       [](Document& d) { d.set(d.append_array_entry({"node"}), {"id"}, Item::string("b")); },
       "[[node]]\nid = 'a'\n[node.params]\nx = 1\n\n[[node]]\nid = \"b\"\n\n# flow\n[flow]\n"},
      {"remove an array entry with its sub-tables and its comment",
       "[[node]]\nid = 'a'\n\n# the second\n[[node]]\nid = 'b'\n[node.next]\nt = 'a'\n\n[[node]]\n"
       "id = 'c'\n",
       [](Document& d) { d.remove_subtree(node(d, 1)); },
       "[[node]]\nid = 'a'\n\n[[node]]\nid = 'c'\n"},
      {"remove the last entry", "[[node]]\nid = 'a'\n\n[[node]]\nid = 'b'",
       [](Document& d) { d.remove_subtree(node(d, 1)); }, "[[node]]\nid = 'a'"},
      {"reorder lines; a comment moves with its key",
       "[[node]]\ntype = 't'\nparams.b = 1\nid = 'x'\nauthority = {}\n# arrows\nnext = 'y'\n"
       "label = 'l'\nparams.a = 2\n",
       [](Document& d) {
         // The comparison is given the first part of a key: `params.b` and `params.a` both rank 6,
         // ahead of `authority` with 7. Lines of equal rank keep their order, so `params.b` stays
         // before `params.a`.
         d.sort_lines(node(d, 0),
                      [](std::string_view a, std::string_view b) { return rank(a) < rank(b); });
       },
       "[[node]]\nid = 'x'\ntype = 't'\nlabel = 'l'\n# arrows\nnext = 'y'\nparams.b = 1\n"
       "params.a = 2\nauthority = {}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = Document::parse(c.text);
    ASSERT_TRUE(doc.ok()) << doc.error().root();
    c.edit(*doc);
    std::string out = doc->render();
    EXPECT_EQ(out, c.expected);
    // A wrong expected text could itself be broken TOML; reading the result back catches that.
    Result<Document> again = Document::parse(out);
    EXPECT_TRUE(again.ok()) << again.error().root();
  }
}

TEST(DocumentEdit, NavigationFindsTablesEntriesAndValues) {
  auto doc = Document::parse(
      "top = 1\n[[node]]\nid = 'a'\n[node.params]\nr = { w = 3 }\n[[node]]\nid = 'b'\n[flow]\n");
  ASSERT_TRUE(doc);
  // The sections are root 0, node 1, node.params 2, node 3 and flow 4.
  EXPECT_EQ(doc->array_entries({"node"}), (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(doc->find_table({"flow"}), std::optional<std::size_t>(4));
  EXPECT_EQ(doc->find_table({"node"}), std::nullopt);
  // The end is one past the entry's last section: node.params at 2 belongs to the first entry,
  // while the second has no sub-tables and ends at 4.
  EXPECT_EQ(doc->subtree_end(1), 3u);
  EXPECT_EQ(doc->subtree_end(3), 4u);
  const Section& params = doc->sections()[2];
  // The path runs from the line's key `r` on into its inline table; a key missing there gives
  // null.
  ASSERT_NE(params.value_at({"r", "w"}), nullptr);
  EXPECT_EQ(params.value_at({"r", "w"})->integer, 3);
  EXPECT_EQ(params.value_at({"r", "h"}), nullptr);
  EXPECT_TRUE(params.has_prefix({"r"}));
  EXPECT_EQ(doc->sections()[3].find({"id"})->value.text, "b");
}

TEST(DocumentEdit, CheckFindsAKeyMadeTwice) {
  auto doc = Document::parse("[a]\nx = 1\n");
  ASSERT_TRUE(doc);
  Section extra;
  extra.type = SectionType::Table;
  extra.header = make_key({"a"});
  // The section goes in although `a` exists already; `check` is what reports it, in the words the
  // parser uses for a repeated header. Place 2 is the end of the list, after the root and `[a]`.
  doc->insert_section(2, std::move(extra));
  Status checked = doc->check();
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().root(), "duplicate key `a` in document root");
}

}  // namespace
}  // namespace velmor::toml
