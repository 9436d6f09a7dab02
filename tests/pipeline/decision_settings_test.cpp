// Collecting decision settings from a node's settings, and judging their types.
#include <gtest/gtest.h>

#include "pipeline/decision.hpp"
#include "pipeline_text.hpp"
#include "toml/parse.hpp"

namespace velmor {
namespace {

using testing_fixture::doc;

// Checks how settings that hold expressions are gathered from a node's params, and how the types
// those expressions come out as are judged. Both tests share one manifest, which asks for a bool
// expression as a plain parameter and again inside the rows of a list. The second test passes a
// small lambda as the typer, so the text alone fixes the type and no real node has to exist.
Manifest status_manifest() {
  Manifest m;
  ParamDecl expression;
  expression.path = "expression";
  expression.type = "expression";
  expression.yields = "bool";
  ParamDecl conditions;
  conditions.path = "conditions";
  conditions.type = "list";
  EntryDecl entry;
  entry.name = "expression";
  entry.yields = "bool";
  conditions.entry.push_back(entry);
  m.param = {expression, conditions};
  return m;
}

TEST(DecisionSettings, LabelsRowsByNameOrNumber) {
  const auto settings = decision_settings(
      status_manifest(),
      doc("expression = 3\nconditions = [{ name = 'gap', expression = 'a.x > 1' }, 5, { "
          "expression = 'b.ok' }, { name = 'n' }]"));
  // Two settings remain: the top-level 3 is no string, 5 is no table, and the last row has no
  // expression. An unnamed row is labelled by its position, counted from 1 with skipped rows
  // included, so `b.ok` becomes `conditions 3`.
  ASSERT_EQ(settings.size(), 2u);
  EXPECT_EQ(settings[0].label, "conditions 'gap'");
  EXPECT_EQ(settings[0].expression, "a.x > 1");
  EXPECT_EQ(settings[1].label, "conditions 3");
}

TEST(DecisionSettings, TypesThatCannotDecide) {
  NodeRegistry registry = registry_new();
  registry.manifests["status"] = status_manifest();
  FlowGraph graph;
  graph.nodes.resize(2);
  graph.nodes[0].id = "first";
  graph.nodes[0].type_id = "status";
  graph.nodes[0].params = doc("expression = 'a_ok.verdict'");
  graph.nodes[1].id = "second";
  graph.nodes[1].type_id = "status";
  graph.nodes[1].params = doc("expression = 'blobs.count'");
  DecisionTyper typer = [](const FlowGraph&, std::size_t,
                           const std::string& text) -> Result<std::optional<ValueType>> {
    if (text == "a_ok.verdict") return std::optional(ValueType::of(ValueTypeKind::Status));
    if (text == "cam.status") return std::optional(ValueType::of(ValueTypeKind::RunStatus));
    if (text == "lint.me") return Error("at 0: no node called `lint`");
    return std::optional<ValueType>();
  };
  EXPECT_EQ(yields_check(graph, registry.manifests, typer).error().text(),
            "node 'first' -- `expression` is `a_ok.verdict`, which comes out as status, and this "
            "parameter has to decide bool. A verdict on its own is not a decision, because a "
            "status does not coerce: compare it against a word, as in `a_ok.verdict == 'pass'`.");
  graph.nodes[0].params = doc("expression = 'cam.status'");
  // A run status passes where a status does not, and `blobs.count`, for which the typer gives no
  // type, is let through.
  EXPECT_TRUE(yields_check(graph, registry.manifests, typer).ok());
  // `first` still holds `cam.status`, so the check gets past it and ends on the typer's error for
  // `second`.
  graph.nodes[1].params = doc("expression = 'lint.me'");
  EXPECT_EQ(yields_check(graph, registry.manifests, typer).error().text(),
            "node 'second' -- `expression`: at 0: no node called `lint`");
}

}  // namespace
}  // namespace velmor
