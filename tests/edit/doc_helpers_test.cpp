/*
 * Checks the small helpers that pipeline edits build on: tidying floats, writing dotted settings
 * into inline tables, renaming without losing decoration, comparing variant values, shortening
 * digests and spotting picture names. The first test parses text with doc_of, edits the document
 * in place and compares what it renders, so spacing and trailing comments are part of the check.
 * The others pass values straight to a helper and compare its answer.
 */
#include <gtest/gtest.h>

#include "base/digest.hpp"
#include "edit/doc_helpers.hpp"
#include "pipeline/lockfile.hpp"
#include "pipeline/variant_settings.hpp"
#include "toml/parse.hpp"
#include "value/picture_files.hpp"

namespace velmor {
namespace {

// A parse failure is recorded without stopping the test, and an empty document comes back, so
// later checks in the caller still run against that empty document.
toml::Document doc_of(std::string_view text) {
  auto doc = toml::Document::parse(text);
  EXPECT_TRUE(doc.ok()) << doc.error().root();
  return doc ? std::move(*doc) : toml::Document();
}

TEST(DocHelpers, FloatsAndDottedEntries) {
  toml::Document doc = doc_of(
      "[[node]]\nparams = { a = 2.50, b = 2, c = inf, d = [[{ e = 1.5e0 }]] } # c\n"
      "[[node.rule]]\nf = 15e-1\n");
  // One call covers the node and its [[node.rule]] child, where 15e-1 becomes 1.5. Floats nested
  // in arrays and inline tables are reached as well, while the integer 2 and inf keep their
  // spelling.
  reformat_floats_in_item(edit::TableRef::section(doc, 1));
  EXPECT_EQ(doc.render(),
            "[[node]]\nparams = { a = 2.5, b = 2, c = inf, d = [[{ e = 1.5 }]] } # c\n"
            "[[node.rule]]\nf = 1.5\n");

  toml::Document p = doc_of("[[node]]\nparams = { edges = { smoothness = 1 }, n = 4 } # keep\n");
  edit::TableRef params = *edit::TableRef::section(p, 1).table("params");
  std::vector<std::pair<std::string, toml::Item>> pairs = {
      {"edges.smoothness", toml::Item::integer_value(40)},
      {"edges.polarity", toml::Item::string("up")},
      {"n.x", toml::Item::integer_value(1)},
      {"m", toml::Item::integer_value(2)}};
  // The result names each top-level key once, in the order first met, so the two edges settings
  // give one "edges". Since n already holds the integer 4, n.x cannot go beneath it: n keeps its
  // value but is still listed.
  EXPECT_EQ(set_dotted_entries(params, pairs), (std::vector<std::string>{"edges", "n", "m"}));
  EXPECT_EQ(p.render(),
            "[[node]]\nparams = { edges = { smoothness = 40, polarity = \"up\" }, n = 4, "
            "m = 2 } # keep\n");
}

TEST(DocHelpers, NamesAndVariants) {
  toml::Item quoted = toml::Item::string("cam");
  quoted.raw = "'cam'";
  quoted.decor.suffix = " # arrow";
  EXPECT_TRUE(replace_name_keep_decor("cam", "camera", quoted));
  // The suffix is appended by hand because render() on the item leaves it out. The new name comes
  // out in double quotes although raw held single ones.
  EXPECT_EQ(quoted.render() + *quoted.decor.suffix, "\"camera\" # arrow");
  toml::Item other = toml::Item::string("Cam");
  EXPECT_FALSE(replace_name_keep_decor("cam", "camera", other));

  // What remains after the prefix must hold no further dot, so seg.low.x is left out, while the
  // bare prefix gives an empty segment.
  EXPECT_EQ(param_key_segments("seg.", {"seg.low", "seg.high", "segment", "seg.low.x", "seg."}),
            (std::vector<std::string>{"low", "high", ""}));

  toml::Value sets = *toml::parse_value(
      "a = { k = 1, t = { x = 1 }, z = 0.0 }\nb = { k = 1.0, t = { x = 1 }, z = -0.0 }\nc = {}\n");
  const toml::Value& a = *sets.as_table().find("a");
  const toml::Value& b = *sets.as_table().find("b");
  const toml::Value& c = *sets.as_table().find("c");
  // The integer 1 and the float 1.0 count as different, whereas 0.0 and -0.0 below count as equal.
  EXPECT_TRUE(variant_values_differ("k", a, b).has_value());
  EXPECT_FALSE(variant_values_differ("t", a, b).has_value());
  EXPECT_FALSE(variant_values_differ("z", a, b).has_value());
  EXPECT_FALSE(variant_values_differ("none", a, b).has_value());
  // A key found on one side alone is a difference whose other half is empty; a key missing from
  // both sides is none.
  EXPECT_FALSE(variant_values_differ("k", a, c)->second.has_value());
  EXPECT_TRUE(variant_key_constant("t", {&a, &b}));
  EXPECT_FALSE(variant_key_constant("k", {&c, &a, &c}));
  EXPECT_TRUE(variant_key_constant("none", {&a, &b, &c}));
}

TEST(DocHelpers, DigestsPinsPictures) {
  EXPECT_EQ(short_digest("sha256:0123456789abcdef0123"), "0123456789ab");
  EXPECT_EQ(short_digest("sha256:"), "");
  EXPECT_EQ(short_digest("abcde"), "abcde");
  // The prefix is matched by exact case, so here it stays and uses up seven of the twelve
  // characters kept.
  EXPECT_EQ(short_digest("SHA256:0123456789"), "SHA256:01234");
  EXPECT_EQ(pin_change_text("plugin x", "1", "(absent)"), "plugin x: 1 \u2192 (absent)");
  for (const char* yes : {"a/b.PNG", "c.Jpeg", "d.jpg"}) EXPECT_TRUE(is_picture_file(yes)) << yes;
  for (const char* no : {"a.tif", "a/b", "x.jpeg.txt", "x.\xff"})
    EXPECT_FALSE(is_picture_file(no)) << no;
}

}  // namespace
}  // namespace velmor
