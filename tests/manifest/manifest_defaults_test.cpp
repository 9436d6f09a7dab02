// The settings a node of a type starts from.
#include "manifest/manifest_defaults.hpp"

#include <gtest/gtest.h>

#include "manifest/manifest_load.hpp"
#include "toml/parse.hpp"

namespace velmor {
namespace {

TEST(ManifestDefaults, EveryDefaultUnderItsPath) {
  Result<Manifest> m = manifest_load(
      "manifest_version = 1\n[type]\nid = \"t\"\nname = \"T\"\nplugin = \"p\"\nversion = \"1\"\n"
      "category = \"Image\"\nsummary = \"S.\"\n" +
      std::string(R"(
[[param]]
path = "mode"
type = "enum"
values = ["a", "b"]
default = "b"
[[param]]
path = "roi"
type = "string"
default = "whole"
[[param]]
path = "roi.x"
type = "int"
dimension = "count"
default = 1
[[param]]
path = "fit.inner.count"
type = "int"
dimension = "count"
default = 2
[[param]]
path = "plain"
type = "int"
dimension = "count"
[[param]]
path = "items"
type = "list"
[[param]]
path = "items[].size"
type = "int"
dimension = "count"
default = 3
)"));
  ASSERT_TRUE(m.ok()) << m.error().text();
  // `roi` as text stands where `roi.x` needs a table, so a table takes its place; a parameter
  // without a default and list items give nothing.
  EXPECT_EQ(manifest_default_settings(*m),
            *toml::parse_value("mode = \"b\"\nroi = { x = 1 }\nfit = { inner = { count = 2 } }"));
}

}  // namespace
}  // namespace velmor
