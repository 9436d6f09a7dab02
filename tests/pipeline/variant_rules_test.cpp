// The variants' own rules, the choice of one, and the comparison of two.
#include <gtest/gtest.h>

#include "pipeline/variant.hpp"

namespace velmor {
namespace {

// The overrides go into a std::map, so the order they are written in is lost: `n.min` then `n.max`
// is held as `n.max`, `n.min`.
VariantSpec v(std::string id, std::map<std::string, toml::Value> set = {}) {
  return VariantSpec{std::move(id), std::nullopt, std::move(set)};
}

// Folds success and failure into one string, so a table row can expect either "ok" or the exact
// error text. The empty third argument gives no line numbers.
std::string check(std::optional<std::string> default_id, std::vector<VariantSpec> specs) {
  auto r = variants_check(std::move(default_id), std::move(specs), {});
  return r.ok() ? "ok" : r.error().text();
}

// Where a row breaks two rules, its expected text fixes which is reported: ids "a", "", "a" hold
// both an empty id and a duplicate, and the empty one wins.
TEST(VariantsCheck, SixRulesInOrder) {
  const toml::Value one = toml::Value::integer(1);
  const std::string gap_tail =
      " for this product, and another variant does. Every variant sets the same keys -- the set "
      "of keys *is* the declaration of what varies, so a gap in one is a run that would silently "
      "use another product's value.";
  const auto bad_key = [](const std::string& id, const std::string& key) {
    return "variant '" + id + "' sets `" + key +
           "`, which is not `<node id>.<parameter path>`. A variant overrides parameters and "
           "nothing else -- not `inputs`, not node ids, not the node list.";
  };
  struct Case {
    std::optional<std::string> default_id;
    std::vector<VariantSpec> specs;
    std::string want;
  };
  // With "b" declared before "a", the suggested default is "b", the first declared, while the list
  // of declared ids reads "a, b", sorted. One missing key takes "is", two take "are". A key needs
  // text on both sides of a dot, so `nmin`, `.min` and `n.` fail, while the further dot in
  // `n.edge.min` is accepted.
  const Case cases[] = {
      {"x",
       {},
       "this pipeline declares `default_variant` and no `[[variant]]` blocks. Either add the "
       "variants, or remove the key -- a pipeline with no variants is the ordinary case and needs "
       "neither."},
      {"a",
       {v("a"), v(""), v("a")},
       "a `[[variant]]` has an empty `id`. The id is what an operator selects and what a PLC "
       "writes, so it has to be something a person can say."},
      {"a",
       {v("a"), v("b"), v("a")},
       "two variants share the id 'a'. A switch to it would be ambiguous, and the store records "
       "the id rather than the position."},
      {std::nullopt,
       {v("b"), v("a")},
       "this pipeline declares `[[variant]]` blocks and no `default_variant`. One of them has to "
       "be the one a fresh target runs, because there is no such thing as no variant selected "
       "-- a verdict that cannot say which limits produced it is not a verdict. Write "
       "`default_variant = \"b\"` above the nodes."},
      {"c",
       {v("b"), v("a")},
       "`default_variant = \"c\"` names no declared variant. This pipeline declares: a, b."},
      {"x",
       {v("x", {{"n.min", one}, {"n.max", one}}), v("y", {{"n.min", one}})},
       "variant 'y' does not say what `n.max` is" + gap_tail},
      {"x",
       {v("x", {{"n.min", one}, {"n.max", one}}), v("y")},
       "variant 'y' does not say what `n.max`, `n.min` are" + gap_tail},
      {"x", {v("x", {{"nmin", one}})}, bad_key("x", "nmin")},
      {"x", {v("x", {{".min", one}})}, bad_key("x", ".min")},
      {"x", {v("x", {{"n.", one}})}, bad_key("x", "n.")},
      {"x", {v("x", {{"n.edge.min", one}})}, "ok"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
  for (const Case& c : cases) EXPECT_EQ(check(c.default_id, c.specs), c.want);
}

TEST(Variants, ChoiceLookupsAndDiff) {
  auto loaded = variants_check(
      "a",
      {v("a", {{"n.min", toml::Value::integer(26)}, {"n.max", toml::Value::floating(0.0)}}),
       v("b", {{"n.min", toml::Value::floating(26)}, {"n.max", toml::Value::floating(-0.0)}})},
      {4});
  ASSERT_TRUE(loaded.ok());
  const LoadedVariants& vs = loaded.value();
  EXPECT_EQ(vs.variants[0].line, 4u);
  // Only one line number, 4, was passed for two variants; the second falls back to 1.
  EXPECT_EQ(vs.variants[1].line, 1u);
  EXPECT_EQ(variant_choice(vs, std::nullopt).value()->id, "a");
  EXPECT_EQ(variant_choice(vs, "b").value()->id, "b");
  // Ids are matched by exact case, and an unknown one is an error, not a fall back to the default.
  EXPECT_EQ(variant_choice(vs, "B").error().text(),
            "no variant 'B' in this pipeline. It declares: a, b.");
  // Comparing addresses shows that the lookup points into `vs` itself, so the pointer is good only
  // while `loaded` lives.
  EXPECT_EQ(pipeline_variant(vs, "b"), &vs.variants[1]);
  EXPECT_EQ(pipeline_variant_ids(vs), (std::vector<std::string>{"a", "b"}));

  // 26 and 26.0 differ; 0.0 and -0.0 do not.
  auto diff = variant_diff(vs, vs.variants[0], vs.variants[1]);
  // Must stop the test on failure, since `diff[0]` is read next.
  ASSERT_EQ(diff.size(), 1u);
  EXPECT_EQ(diff[0].key, "n.min");
  EXPECT_TRUE(variant_diff(vs, vs.variants[1], vs.variants[1]).empty());
  // The node id is the part before the dot: `n.min` gives "n".
  EXPECT_EQ(variant_diff_node_ids(diff), std::vector<std::string>{"n"});

  // The id is written through `active_variant`, so `create` has to have given it something to
  // point to.
  NodeContext context = NodeContext::create();
  *context.active_variant = "b";
  EXPECT_EQ(current_variant(context), "b");
}

}  // namespace
}  // namespace velmor
