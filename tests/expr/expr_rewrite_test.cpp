/*
 * Checks four operations on parsed expressions: listing the names they read, renaming one of them,
 * dropping the parts that read unwanted names, and splitting a condition at its top-level `and`s.
 * Renaming returns edited source text. Pruning and splitting return trees that still carry the
 * full original text, so their tests print the tree to see what is left.
 */
#include "expr/expr_rewrite.hpp"

#include <gtest/gtest.h>

#include "eval_fixture.hpp"
#include "expr/expr_text.hpp"

namespace velmor {
namespace {

using eval_fixture::parse;

TEST(ExpressionReferences, DistinctInFirstAppearanceOrder) {
  using Refs = std::vector<ExprReference>;
  EXPECT_EQ(expression_references(parse("blobs.count > 3 and blobs.count < 9")),
            (Refs{{"blobs", {"count"}}}));
  // Two references are the same only if head and fields both match, so blobs is listed twice here
  // but once above.
  EXPECT_EQ(expression_references(parse("blobs.count > blobs.area")),
            (Refs{{"blobs", {"count"}}, {"blobs", {"area"}}}));
  EXPECT_EQ(expression_references(parse("max(a.x, 3) > var.limit")),
            (Refs{{"a", {"x"}}, {"var", {"limit"}}}));
  EXPECT_EQ(expression_references(parse("3 > 2")), Refs{});
  // A field of a call's result is no reference; fields stop at the first index or list read.
  EXPECT_EQ(expression_references(parse("f(a).b")), (Refs{{"a", {}}}));
  EXPECT_EQ(expression_references(parse("a.items[b.index].x")),
            (Refs{{"a", {"items"}}, {"b", {"index"}}}));
  EXPECT_EQ(expression_references(parse("blobs[0]")), (Refs{{"blobs", {}}}));
}

TEST(ExpressionRenameNode, ReplacesOnlyHeads) {
  struct Case {
    const char* text;
    const char* old_id;
    const char* new_id;
    std::optional<std::string> expected;
  };
  // No value means that no head matched. The edit keeps the other characters, double blanks
  // included. In the `é` row cam stands at character 7 but at byte 8. Replacing a by abc moves the
  // second a from 6 to 8, so an edit must allow for the ones before it.
  const Case cases[] = {
      {"cam.ok and cam.count > other.cam", "cam", "camera",
       "camera.ok and camera.count > other.cam"},
      {"'cam' == x.name", "cam", "camera", std::nullopt},
      {"cam(1) > 2", "cam", "camera", std::nullopt},  // a function name is not a reference
      {"'é' == cam.name", "cam", "c", "'é' == c.name"},
      {"a.x + a.y", "a", "abc", "abc.x + abc.y"},
      {"abc.x  +  a.y[a.i]", "abc", "a", "a.x  +  a.y[a.i]"},
      {"  a.x>b.y  ", "b", "bee", "  a.x>bee.y  "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expression_rename_node(parse(c.text), c.old_id, c.new_id), c.expected) << c.text;
  }
}

TEST(ExpressionPrune, DropsPartsReadingUnwantedNames) {
  struct Case {
    const char* text;
    std::vector<std::string> unwanted;
    std::optional<std::string> expected;  // the pruned tree written back
  };
  // `and` and `or` keep the side that survives, a comparison goes as a whole when either side
  // reads an unwanted name, and `not` stays around what remains. A name inside an index counts
  // too: `a.xs[b.i] > 0` goes because of b.
  const Case cases[] = {
      {"a.ok and b.ok", {"b"}, "a.ok"},
      {"a.ok and b.ok", {"a", "b"}, std::nullopt},
      {"a.ok or b.x > 2", {"b"}, "a.ok"},
      {"a.ok == b.ok", {"b"}, std::nullopt},
      {"not (a.ok and b.ok)", {"b"}, "not a.ok"},
      {"count(b.items[]) > 0 and a.ok", {"b"}, "a.ok"},
      {"a.xs[b.i] > 0 or c.ok", {"b"}, "c.ok"},
      {"(a.ok or b.ok) and (c.ok or d.ok)", {"a", "d"}, "(b.ok and c.ok)"},
      {"a.ok and c.ok", {"b"}, "(a.ok and c.ok)"},
  };
  for (const Case& c : cases) {
    Expression expression = parse(c.text);
    auto pruned = expression_prune(expression, [&](std::string_view head) {
      return std::find(c.unwanted.begin(), c.unwanted.end(), head) != c.unwanted.end();
    });
    ASSERT_EQ(pruned.has_value(), c.expected.has_value()) << c.text;
    if (!pruned) continue;
    EXPECT_EQ(expression_text(pruned->tree), *c.expected) << c.text;
    EXPECT_EQ(pruned->text, c.text);  // the text is kept whole so positions stay valid
  }
}

TEST(ConditionClauses, SplitsTopLevelAnds) {
  struct Case {
    const char* text;
    std::vector<std::string> clauses;
  };
  // Nested `and`s are flattened, so `a.ok and (b.ok and c.ok)` gives three clauses, while an `or`,
  // or an `and` under `not`, stays in one piece.
  const Case cases[] = {
      {"a.ok", {"a.ok"}},
      {"a.ok and b.ok and c.ok", {"a.ok", "b.ok", "c.ok"}},
      {"a.ok and (b.ok and c.ok)", {"a.ok", "b.ok", "c.ok"}},
      {"a.ok or b.ok", {"(a.ok or b.ok)"}},
      {"not (a.ok and b.ok)", {"not (a.ok and b.ok)"}},
      {"(a.ok or b.ok) and c.x > 1", {"(a.ok or b.ok)", "(c.x > 1)"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> written;
    for (const Expression& clause : condition_clauses(parse(c.text))) {
      EXPECT_EQ(clause.text, c.text);
      written.push_back(expression_text(clause.tree));
    }
    EXPECT_EQ(written, c.clauses) << c.text;
  }
}

}  // namespace
}  // namespace velmor
