/*
 * Covers two nodes that choose something: the switch turns a value into the name of an arrow, and
 * the variant selector turns an index or an id into a request for a product. The switch answers
 * with no outputs and reports its choice through `taken_branch`, whereas the selector gives four
 * outputs and also records the request in the state shared with its context. The selector is
 * therefore bound before it is configured and run, while the switch is only configured and run.
 * For both, an absent input leaves the run successful but nothing chosen.
 */
#include <gtest/gtest.h>

#include "node_test_support.hpp"
#include "nodes/decision/switch_node.hpp"
#include "nodes/decision/variant_select_node.hpp"
#include "toml/parse.hpp"

namespace velmor::nodes {
namespace {

TEST(Switch, Refusals) {
  // The same ending closes each refusal of a mixed list; only the first kind and the entry that
  // breaks it differ.
  const std::string mixed =
      "; they are all whole numbers or all texts, because a controller "
      "writes one or the other";
  // The first entry sets the kind for the list, and 4.0 after 3 breaks it although its value is
  // whole. Some rows hold two mistakes and fix which one is reported: `["", 1]` is refused for the
  // empty text and not for the mix, and `["a", "a", "other"]` for the repeat and not for the
  // reserved name. A constant such as `5` is refused as `value` because it could never change the
  // arrow.
  const std::pair<std::string, std::string> cases[] = {
      {"cases = [1, 2]\nvalue = \"var.recipe\"", ""},
      {"cases = []\nvalue = \"a.b\"",
       "a switch needs `cases`, the values that have an arrow of their own, such as `cases = [1, "
       "2, 5]` for the recipe numbers a controller sends. With none, every value goes to `other` "
       "and the node decides nothing."},
      {"cases = [\"a\", 1]\nvalue = \"a.b\"", "`cases` starts with a text and then has 1" + mixed},
      {"cases = [1, \"a\"]\nvalue = \"a.b\"",
       "`cases` starts with a number and then has \"a\"" + mixed},
      {"cases = [3, 4.0]\nvalue = \"a.b\"",
       "`cases` starts with a number and then has 4.0" + mixed},
      {"cases = [1.5]\nvalue = \"a.b\"",
       "`cases` holds 1.5; a case is a whole number, such as a recipe number, or a text, such as "
       "a product code"},
      {"cases = [true]\nvalue = \"a.b\"",
       "`cases` holds true; a case is a whole number, such as a recipe number, or a text, such as "
       "a product code"},
      {"cases = [\"a\", \"\"]\nvalue = \"a.b\"",
       "`cases` has an empty text, which no arrow can be named after"},
      {"cases = [\"\", 1]\nvalue = \"a.b\"",
       "`cases` has an empty text, which no arrow can be named after"},
      {"cases = [1, 1]\nvalue = \"a.b\"",
       "`cases` lists 1 twice, so two arrows would have one name and one of them could never be "
       "taken"},
      {"cases = [\"a\", \"a\", \"other\"]\nvalue = \"a.b\"",
       "`cases` lists a twice, so two arrows would have one name and one of them could never be "
       "taken"},
      {"cases = [\"other\"]\nvalue = \"a.b\"",
       "`cases` has a case called `other`, which is the arrow every value that is not a case "
       "takes. Call it something else."},
      {"cases = [1]\nvalue = \"5\"",
       "`5` names nothing in the pipeline, so the switch takes the same arrow on every frame. "
       "Read what decides it, such as `trigger.request.recipe` or `var.recipe`."},
      {"cases = [1]", "parsing switch params: missing field `value`"},
  };
  for (const auto& [text, message] : cases) {
    SwitchNode node;
    EXPECT_EQ(configure_refusal(node, text), message) << text;
  }
}

TEST(Switch, Arrows) {
  struct Case {
    std::string cases;
    Value value;
    std::optional<std::string> arrow;  // none: the run fails with `message`
    std::string message;
  };
  // A scalar stands in for an integer when it is whole and has no dimension or is a count, so 2.0
  // takes arrow `2` while 2.5 and a length of 2.0 fail. Size is limited as well: 8999999999999999
  // is accepted and 9e15, one more, is not. A value of the right kind that matches no case goes to
  // `other`, and texts are matched with their letter case, so `gk-a` is not `GK-A`.
  const Case cases[] = {
      {"[1, 2, 5]", std::int64_t{5}, "5", ""},
      {"[1, 2, 5]", std::int64_t{3}, "other", ""},
      {"[1, 2, 5]", std::int64_t{-1}, "other", ""},
      {"[-3, 0]", std::int64_t{-3}, "-3", ""},
      {"[1, 2]", Scalar{2.0, {}, false}, "2", ""},
      {"[1, 2]", Scalar{2.0, {.count = 1}, false}, "2", ""},
      {"[1, 2]", Scalar{2.5, {}, false}, std::nullopt,
       "a switch decides on a whole number or a text; this value is f32"},
      {"[1, 2]", Scalar{2.0, {.length = 1}, true}, std::nullopt,
       "a switch decides on a whole number or a text; this value is f32<px>"},
      {"[1, 2]", Scalar{9e15, {}, false}, std::nullopt,
       "a switch decides on a whole number or a text; this value is f32"},
      {"[8999999999999999]", Scalar{8999999999999999.0, {}, false}, "8999999999999999", ""},
      {"[\"GK-A\", \"GK-B\"]", std::string("GK-A"), "GK-A", ""},
      {"[\"GK-A\", \"GK-B\"]", std::string("gk-a"), "other", ""},
      {"[\"GK-A\", \"GK-B\"]", std::int64_t{1}, std::nullopt,
       "this switch's cases are texts and the value is the number 1. Read a text for `value`, or "
       "write the cases as whole numbers."},
      {"[1, 2]", std::string("1"), std::nullopt,
       "this switch's cases are whole numbers and the value is the text '1'. Read a number for "
       "`value`, or write the cases as texts."},
  };
  for (const Case& c : cases) {
    SwitchNode node;
    ASSERT_TRUE(node.configure(params("cases = " + c.cases + "\nvalue = \"plc.recipe\"")).ok());
    // The port carries the whole path written in `value`, so the input has to be named
    // `plc.recipe`.
    Result<NodeAnswer> answer = node.run(NodeInputs{{{"plc.recipe", c.value}}, {}});
    if (c.arrow) {
      ASSERT_TRUE(answer.ok()) << c.cases;
      // The arrow is the whole result, so a successful run gives an empty answer. Arrows are named
      // by text even when the cases are numbers, hence 5 is compared as `5`.
      EXPECT_TRUE(answer->empty());
      EXPECT_EQ(node.taken_branch(), c.arrow) << c.cases;
    } else {
      // A value of the wrong kind is an error and does not fall through to `other`. The number 1
      // against text cases fails, as does the text `1` against numbers.
      ASSERT_FALSE(answer.ok()) << c.cases;
      EXPECT_EQ(answer.error().text(), c.message);
      EXPECT_EQ(node.taken_branch(), std::nullopt);
    }
    // Holds for failed runs too: a reason for absence is kept for a value that was absent, not for
    // one that was refused.
    EXPECT_EQ(node.absent_because(), std::nullopt);
  }
}

// One node is kept over several runs, because the point is what the arrow of an earlier run leaves
// behind.
TEST(Switch, AbsentValueDecidesNothing) {
  SwitchNode node;
  ASSERT_TRUE(node.configure(params("cases = [1]\nvalue = \"plc.recipe\"")).ok());
  ASSERT_TRUE(node.run(NodeInputs{{{"plc.recipe", std::int64_t{1}}}, {}}).ok());
  EXPECT_EQ(node.taken_branch(), "1");
  ASSERT_TRUE(node.run(NodeInputs{{{"plc.recipe", absent_none("no request yet")}}, {}}).ok());
  // The arrow `1` from the run before is dropped, and `other` is not taken either: an absent value
  // is not a value that matches no case.
  EXPECT_EQ(node.taken_branch(), std::nullopt);
  EXPECT_EQ(node.absent_because(), "this switch could not be decided: none (no request yet)");
  // An arrow from an earlier frame does not linger after a failed run.
  ASSERT_TRUE(node.run(NodeInputs{{{"plc.recipe", std::int64_t{1}}}, {}}).ok());
  ASSERT_FALSE(node.run(NodeInputs{{{"plc.recipe", std::string("1")}}, {}}).ok());
  EXPECT_EQ(node.taken_branch(), std::nullopt);
}

// A selector node bound to a context that has the given products and, optionally, one of them
// active. Both are set before binding. The context stays a member so that a test can read the
// request the node leaves in `state`.
struct SelectFixture {
  NodeContext context = NodeContext::create();
  VariantSelectNode node;

  explicit SelectFixture(std::vector<std::string> variants, std::optional<std::string> active) {
    context.variants = std::move(variants);
    *context.active_variant = std::move(active);
    EXPECT_TRUE(node.bind(context).ok());
  }
};

TEST(VariantSelect, Refusals) {
  // An unknown id is not reported alone: `gasket-c` and `gasket-d` appear in one message, followed
  // by what the pipeline does declare.
  const std::pair<std::string, std::string> cases[] = {
      {"ids = [\"gasket-a\", \"gasket-b\"]", ""},
      {"",
       "variant_select needs `ids`, the product ids this node may select, in the order a numeric "
       "selector indexes them. A PLC usually writes an integer, and an integer that indexes a "
       "list nobody wrote down means something different the moment somebody re-orders the "
       "file."},
      {"ids = [\"gasket-a\", \"gasket-a\"]",
       "`ids` lists 'gasket-a' twice, so two selector values would mean the same product and one "
       "of them would never be reachable."},
      {"ids = [\"gasket-a\", \"gasket-c\", \"gasket-d\"]",
       "`ids` names 'gasket-c', 'gasket-d', and it declares: gasket-a, gasket-b. Every id here "
       "has to be a `[[variant]]` of this pipeline, or selecting it would stop the next load."},
      {"id = [\"gasket-a\"]", "parsing variant_select params: unknown field `id`, expected `ids`"},
  };
  for (const auto& [text, message] : cases) {
    // The node checks `ids` against the products of its context, so each row needs a bound fixture
    // and not just a bare node.
    SelectFixture f({"gasket-a", "gasket-b"}, "gasket-a");
    EXPECT_EQ(configure_refusal(f.node, text), message) << text;
  }
  SelectFixture none({}, std::nullopt);
  EXPECT_EQ(configure_refusal(none.node, "ids = [\"gasket-a\"]"),
            "`ids` names 'gasket-a', and this pipeline declares no products at all. Every id here "
            "has to be a `[[variant]]` of this pipeline, or selecting it would stop the next "
            "load.");
}

// The outputs are checked by position: the active product, the requested one, whether the two
// differ, and the index of the request. A selector that names no product does not fail the run; it
// gives an absence that says why and that the line keeps its product.
TEST(VariantSelect, Requests) {
  // The index comes out as a scalar count, although the selector went in as an integer.
  const Value index2 = Scalar{2, {.count = 1}, false};
  const std::string keeps = "; the line keeps running gasket-a";
  struct Case {
    std::optional<Value> select;  // none: not wired
    Value requested;
    bool changed;
    std::optional<std::string> stored;
  };
  // Indexes start at 1, so with two ids 2 means `gasket-b`, while 0 and 3 are outside the list.
  // Ids must match in letter case. A plain 2.0 is refused here, though the switch would accept it.
  const Case cases[] = {
      {Value(std::int64_t{2}), std::string("gasket-b"), true, "gasket-b"},
      {Value(std::int64_t{1}), std::string("gasket-a"), false, "gasket-a"},
      {Value(std::string("gasket-b")), std::string("gasket-b"), true, "gasket-b"},
      {Value(std::int64_t{0}),
       absent_none("selector 0 is outside 1..2, so it names no product" + keeps), false,
       std::nullopt},
      {Value(std::int64_t{3}),
       absent_none("selector 3 is outside 1..2, so it names no product" + keeps), false,
       std::nullopt},
      {Value(std::string("Gasket-A")),
       absent_none("'Gasket-A' is not one of gasket-a, gasket-b" + keeps), false, std::nullopt},
      {Value(Scalar{2.0, {}, false}),
       absent_none("the selector was f32, and a product is chosen by index or by id" + keeps),
       false, std::nullopt},
      {std::nullopt,
       absent_none("the selector said nothing (none (no input port 'select'))" + keeps), false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SelectFixture f({"gasket-a", "gasket-b"}, "gasket-a");
    ASSERT_TRUE(f.node.configure(params("ids = [\"gasket-a\", \"gasket-b\"]")).ok());
    NodeInputs inputs;
    // Leaving the port out altogether differs from wiring an absent value: the reason then names
    // the missing port `select`.
    if (c.select) inputs.values.push_back(NamedValue{"select", *c.select});
    const NodeAnswer answer = f.node.run(inputs).value();
    ASSERT_EQ(answer.size(), 4u);
    // Still the old product, even when `gasket-b` was requested: a run records a request and does
    // not itself change what is active.
    EXPECT_EQ(answer[0].value, Value(std::string("gasket-a")));
    EXPECT_EQ(answer[1].value, c.requested);
    EXPECT_EQ(answer[2].value, Value(c.changed));
    // Without a product there is no index either, so the last output repeats the same absence with
    // the same reason.
    if (c.requested.is_absent()) {
      EXPECT_EQ(answer[3].value, c.requested);
    }
    EXPECT_EQ(f.context.state->variant, c.stored);
    // The flag in the state means that a request was recorded, not that the product differs.
    // Asking for the active `gasket-a` gives false on the third output and true here.
    EXPECT_EQ(f.context.state->changed, c.stored.has_value());
  }
  SelectFixture f({"gasket-a", "gasket-b"}, "gasket-a");
  ASSERT_TRUE(f.node.configure(params("ids = [\"gasket-a\", \"gasket-b\"]")).ok());
  EXPECT_EQ(f.node.run(NodeInputs{{{"select", std::int64_t{2}}}, {}}).value()[3].value, index2);
}

TEST(VariantSelect, RunThatKeepsNothingChangesNoVariant) {
  SelectFixture f({"gasket-a", "gasket-b"}, "gasket-a");
  // With this off the node still answers what was requested, but leaves the shared state alone, as
  // the empty `variant` below shows.
  f.context.state->accumulate = false;
  ASSERT_TRUE(f.node.configure(params("ids = [\"gasket-a\", \"gasket-b\"]")).ok());
  const NodeAnswer answer = f.node.run(NodeInputs{{{"select", std::int64_t{2}}}, {}}).value();
  EXPECT_EQ(answer[1].value, Value(std::string("gasket-b")));
  EXPECT_EQ(f.context.state->variant, std::nullopt);
  EXPECT_FALSE(f.context.state->changed);

  // No product is active, so the first output is absent, and a request for `gasket-a` counts as a
  // change because there is nothing it could equal.
  SelectFixture unloaded({"gasket-a"}, std::nullopt);
  ASSERT_TRUE(unloaded.node.configure(params("ids = [\"gasket-a\"]")).ok());
  const NodeAnswer first = unloaded.node.run(NodeInputs{{{"select", std::int64_t{1}}}, {}}).value();
  EXPECT_EQ(first[0].value, absent_none("this pipeline declares no products"));
  EXPECT_EQ(first[2].value, Value(true));
}

}  // namespace
}  // namespace velmor::nodes
