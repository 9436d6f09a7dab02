/*
 * Checks that explaining an expression writes the values it read in parentheses beside the parts
 * that read them, and gives the result with its display. Each test parses a text, runs it against
 * an in-memory table of records and compares the outcome. The table can be told to fail from a
 * chosen lookup on, which separates the evaluation from the later reads that fill in the written
 * text.
 */
#include "expr/expr_explain.hpp"

#include <gtest/gtest.h>

#include <map>

#include "eval_fixture.hpp"

namespace velmor {
namespace {

using eval_fixture::mm;
using eval_fixture::num;

class CountingTableResolver : public ValueResolver {
 public:
  // The transparent comparator lets find take the string_view directly, without building a
  // std::string for the lookup.
  std::map<std::string, Value, std::less<>> names;
  // Mutable because lookup_name is const and still has to count.
  mutable int calls = 0;
  int fail_after = -1;  // lookups beyond this many fail
  Result<Value> lookup_name(std::string_view word) const override {
    ++calls;
    // The count has already gone up, so fail_after = 2 answers calls 1 and 2 and refuses the
    // third; a negative value turns the limit off.
    if (fail_after >= 0 && calls > fail_after) return Error("the frame is gone");
    auto it = names.find(word);
    if (it == names.end()) return Error(std::string("no node '") + std::string(word) + "'");
    return it->second;
  }
};

CountingTableResolver explain_frame() {
  CountingTableResolver r;
  r.names["edge"] = Record{{{"width", mm(3.2)}, {"offset", mm(-0.5)}}};
  r.names["a"] = Record{
      {{"ok", true}, {"flag", true}, {"x", num(1)}, {"xs", Array{{num(10), num(20), num(30)}}}}};
  r.names["b"] = Record{{{"ok", false}, {"name", std::string("x")}, {"x", num(2)}}};
  r.names["i"] = Record{{{"n", num(1)}}};
  return r;
}

TEST(ExpressionExplain, WritesEveryReadValue) {
  struct Case {
    const char* text;
    const char* written;
    const char* display;
  };
  // In `a.xs[i.n + 1]`, i.n is 1, so the index is 2 and picks the third element, 30. The
  // parentheses in `a.x - (b.x - 1)` stay because dropping them would change 0 into -2, while
  // those in `(a.ok)` go.
  const Case cases[] = {
      {"edge.width > 5", "edge.width(3.200 mm) > 5.000", "false"},
      {"abs(edge.offset) > 1", "abs(edge.offset(-0.500 mm))(0.500 mm) > 1.000", "false"},
      {"3.5mm + 1", "3.5mm + 1.000", "4.500 mm"},  // the bare 1 is written as written
      {"a.flag and 'x' == b.name", "a.flag(true) and 'x' == b.name(x)", "true"},
      {"not (a.ok and b.ok)", "not (a.ok(true) and b.ok(false))", "true"},
      {"(a.ok)", "a.ok(true)", "true"},
      {"-(a.x + b.x)", "-(a.x(1.000) + b.x(2.000))", "-3.000"},
      {"-a.x", "-a.x(1.000)", "-1.000"},
      {"(a.x + b.x) * 2", "(a.x(1.000) + b.x(2.000)) * 2.000", "6.000"},
      {"a.x - (b.x - 1)", "a.x(1.000) - (b.x(2.000) - 1.000)", "0.000"},
      {"a.x - b.x - 1", "a.x(1.000) - b.x(2.000) - 1.000", "-2.000"},
      {"a.xs[i.n + 1]", "a.xs[i.n(1.000) + 1.000](30.000)", "30.000"},
      {"max(a.x, b.x).y",
       "max(a.x(1.000), b.x(2.000))(2.000).y(<none (read field 'y' of a value that is not a "
       "record)>)",
       "<none (read field 'y' of a value that is not a record)>"},
      {"1 / 0 == none", "1.000 / 0.000 == none", "<none (division by zero)>"},
  };
  for (const Case& c : cases) {
    CountingTableResolver r = explain_frame();
    auto parsed = expr_parse(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text;
    auto got = expression_explain(*parsed, r);
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().text();
    EXPECT_EQ(got->text, c.written) << c.text;
    EXPECT_EQ(got->display, c.display) << c.text;
    EXPECT_EQ(got->display, value_display(got->value));
  }
}

TEST(ExpressionExplain, AFailedEvaluationGivesOnlyItsError) {
  CountingTableResolver r = explain_frame();
  // a.ok is true, yet the unknown name on the right of `or` still makes the whole call fail.
  auto got = expression_explain(*expr_parse("a.ok or ghost.ok"), r);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "no node 'ghost'");
}

TEST(ExpressionExplain, ASuffixThatFailsLaterIsWrittenAsItsMessage) {
  CountingTableResolver r = explain_frame();
  r.fail_after = 2;  // the first evaluation reads two names; every later read fails
  auto got = expression_explain(*expr_parse("a.x + b.x"), r);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->text, "a.x(<the frame is gone>) + b.x(<the frame is gone>)");
  // The sum 1 + 2 comes from the first evaluation, so the failed rereads affect the text alone.
  EXPECT_EQ(got->display, "3.000");
}

}  // namespace
}  // namespace velmor
