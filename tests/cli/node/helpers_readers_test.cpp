// The small readers of the node commands: cargo's error lines, the chart nodes of one type and
// the region settings a check must fill in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/node/node_helpers.hpp"
#include "toml/parse.hpp"

namespace velmor::cli {
namespace {

TEST(CargoErrorLines, KeepsTheLinesThatBeginWithError) {
  const std::string text =
      "    Updating crates.io index\r\n"
      "error: failed to select a version for `fastfft`.\r\n"
      "  error[E0432]: unresolved import\n"
      "errors were found\n"
      "Error: capital letters do not count\n"
      "warning: error later on the line does not count\n"
      "\terror: after a tab\n"
      "error\n"
      "error: the fifth, past the third\r";
  EXPECT_EQ(cargo_error_lines(text, 3),
            (std::vector<std::string>{"error: failed to select a version for `fastfft`.",
                                      "  error[E0432]: unresolved import", "errors were found"}));
  EXPECT_EQ(cargo_error_lines(text, 10),
            (std::vector<std::string>{"error: failed to select a version for `fastfft`.",
                                      "  error[E0432]: unresolved import", "errors were found",
                                      "\terror: after a tab", "error",
                                      "error: the fifth, past the third\r"}));
  EXPECT_TRUE(cargo_error_lines(text, 0).empty());
  EXPECT_TRUE(cargo_error_lines("", 3).empty());
  EXPECT_TRUE(cargo_error_lines("  erro\nerr\n", 3).empty());
}

TEST(NodeIdsOfType, TakesTheTextIdsOfNodesOfExactlyThatType) {
  Result<toml::Value> chart = toml::parse_value(
      "[[node]]\nid = \"a\"\ntype = \"acme/gauge\"\n"
      "[[node]]\nid = \"other\"\ntype = \"acme/gauge_2\"\n"
      "[[node]]\ntype = \"acme/gauge\"\n"
      "[[node]]\nid = 4\ntype = \"acme/gauge\"\n"
      "[[node]]\nid = \"typed\"\ntype = 1\n"
      "[[node]]\nid = \"b\"\ntype = \"acme/gauge\"\n");
  ASSERT_TRUE(chart.ok()) << chart.error().text();
  const toml::Array& nodes = chart->as_table().find("node")->as_array();
  EXPECT_EQ(node_ids_of_type(nodes, "acme/gauge"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(node_ids_of_type(nodes, "acme/Gauge").empty());
  EXPECT_TRUE(node_ids_of_type({toml::Value::string("acme/gauge")}, "acme/gauge").empty());
}

TEST(RequiredRegionParams, AreRequiredRegionsWithoutADefault) {
  auto param = [](std::string path, std::string type, bool required, bool with_default) {
    ParamDecl decl;
    decl.path = std::move(path);
    decl.type = std::move(type);
    decl.required = required;
    if (with_default) decl.default_ = toml::Value::table({});
    return decl;
  };
  const std::vector<ParamDecl> params{
      param("window", "region", true, false),    param("search", "region", true, true),
      param("optional", "region", false, false), param("count", "int", true, false),
      param("mask.area", "region", true, false), param("zone", "Region", true, false),
  };
  EXPECT_EQ(required_region_params(params), (std::vector<std::string>{"window", "mask.area"}));
  EXPECT_TRUE(required_region_params({}).empty());
}

}  // namespace
}  // namespace velmor::cli
