/*
 * Checks the small rules about a node's keys and their values. One group orders the keys of a node
 * block and finds node names in dotted keys. The other turns TOML values into branch targets,
 * operator grants and reference types, or into an error that names the node and the kind of value
 * found.
 */
#include "edit/node_keys.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velmor {
namespace {

TEST(NodeKeys, BlockKeysSortIntoTheirOneOrder) {
  // The input is shuffled so that each group has to move. The unknown key zeta ends up after
  // params but still before authority, which closes the block.
  std::vector<std::string> keys = {"params", "next", "zeta", "id", "authority", "type", "label"};
  // node_key_rank answers whether a goes before b, so it serves directly as the sort's less-than
  // and must never hold for two equal keys.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const std::string& a, const std::string& b) { return node_key_rank(a, b); });
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "type", "label", "next", "params", "zeta",
                                            "authority"}));
  EXPECT_FALSE(node_key_rank("ID", "type"));  // case counts: ID is an other key
}

TEST(NodeKeys, DottedKeyNodes) {
  const std::vector<std::pair<std::string, toml::Value>> entries = {
      {"blob.threshold", toml::Value::integer(1)},
      {"edge.width", toml::Value::integer(2)},
      {"blob.min_area", toml::Value::integer(3)},
      {"version", toml::Value::integer(4)},
      {".x", toml::Value::integer(5)},
      {"y.", toml::Value::integer(6)}};
  // Each node is named once, in the order of its first key, so blob appears once for its two
  // entries. A key counts only with text on both sides of a dot: version, `.x` and `y.` give
  // nothing.
  EXPECT_EQ(dotted_key_nodes(entries), (std::vector<std::string>{"blob", "edge"}));
}

TEST(NodeKeys, LoaderValueReaders) {
  EXPECT_EQ(branch_target_text("gate", "true", toml::Value::string("next")).value(), "next");
  EXPECT_EQ(branch_target_text("gate", "true", toml::Value::integer(3)).error().text(),
            "in node 'gate', branch 'true' goes to a node, so it is that node's id as a string; "
            "this is a whole number");
  const std::string list =
      branch_target_text("gate", "true", toml::Value::array({})).error().text();
  // The last 14 characters are exactly the length of the expected words, so only the ending that
  // names the value's kind is compared.
  EXPECT_EQ(list.substr(list.size() - 14), "this is a list");
  EXPECT_EQ(reference_list_entry_text("sum", "members", toml::Value::boolean(false)).error().text(),
            "in node 'sum', 'members' takes a list of member references, and one entry is a "
            "boolean rather than a string");

  // Grant names must match exactly. `Adjust` fails on its capital letter, and the error lists the
  // names that are accepted.
  EXPECT_EQ(operator_authority_value(toml::Value::string("adjust")).value(), OperatorGrant::adjust);
  auto capital = operator_authority_value(toml::Value::string("Adjust"));
  ASSERT_FALSE(capital.ok());
  EXPECT_NE(capital.error().root().find("`none`, `adjust`, `select`, `reset`"), std::string::npos)
      << capital.error().root();
  EXPECT_FALSE(operator_authority_value(toml::Value::string("write")).ok());
  EXPECT_FALSE(operator_authority_value(toml::Value::integer(2)).ok());
  EXPECT_FALSE(operator_authority_value(toml::Value::table({})).ok());
}

TEST(NodeKeys, DecisionReferenceType) {
  const ValueType status = ValueType::of(ValueTypeKind::Status);
  const ValueType verdicts = ValueType::array(status);
  const ValueType runs = ValueType::array(ValueType::of(ValueTypeKind::RunStatus));
  // With the flag set, a list of Status is treated as a single Status. This holds for that one
  // shape only: a list of RunStatus, or a list of lists of Status, keeps its type, and a missing
  // type stays missing.
  EXPECT_EQ(decision_reference_type(verdicts, true), status);
  EXPECT_EQ(decision_reference_type(verdicts, false), verdicts);
  EXPECT_EQ(decision_reference_type(runs, true), runs);
  EXPECT_EQ(decision_reference_type(ValueType::array(verdicts), true), ValueType::array(verdicts));
  EXPECT_FALSE(decision_reference_type(std::nullopt, true));
}

}  // namespace
}  // namespace velmor
