// Questions asked of a loaded manifest about one node's settings.
#include <gtest/gtest.h>

#include "manifest/manifest_load.hpp"
#include "manifest/manifest_query.hpp"
#include "toml/parse.hpp"

namespace velmor {
namespace {

// Puts `body` behind a fixed head. The head ends inside `[type]`, so a body has to open with a
// table header of its own or its keys would join that table. A refused load is recorded as a test
// failure and an empty manifest is returned.
Manifest load(const std::string& body) {
  Result<Manifest> m = manifest_load(
      "manifest_version = 1\n[type]\nid = \"t\"\nname = \"T\"\nplugin = \"p\"\nversion = \"1\"\n"
      "category = \"Image\"\nsummary = \"S.\"\n" +
      body);
  EXPECT_TRUE(m.ok()) << m.error().text();
  return m.ok() ? std::move(m).value() : Manifest{};
}

// Dereferences the parse result unchecked, so `text` has to be valid TOML.
toml::Value settings(std::string_view text) {
  return *toml::parse_value(text);
}

TEST(ManifestQuery, PortNamesFollowConditionsAndDerivedGroups) {
  const Manifest m = load(R"(
[[param]]
path = "fit.count"
type = "int"
dimension = "count"
default = 2
[[param]]
path = "cases"
type = "list"
[[port]]
name = "a{n}"
type = "point"
derived_from = "fit.count"
[[port]]
name = "b{n}"
type = "point"
derived_from = "fit.count"
[[port]]
name = "plain"
type = "bool"
when = "params.mode == 'three'"
[[port]]
name = "c{n}"
type = "bool"
derived_from = "cases"
[[branch]]
from = "cases"
[[branch]]
name = "other"
)");
  using Names = std::vector<std::string>;
  // A count of 0 gives two of each, the same as the declared default of 2. `a{n}` and `b{n}` stand
  // together and share a source, so they are numbered in turn, a1 b1 a2 b2. With no `cases` set,
  // `c{n}` yields no port.
  EXPECT_EQ(manifest_port_names(m, settings("mode = 'three'\nfit = { count = 0 }")),
            (Names{"a1", "b1", "a2", "b2", "plain"}));
  EXPECT_EQ(manifest_port_names(m, settings("mode = 'one'\nfit.count = 1\ncases = ['x', 'y']")),
            (Names{"a1", "b1", "c1", "c2"}));
  // A condition over a setting the node lacks cannot decide, so the port stays on.
  EXPECT_EQ(manifest_port_names(m, settings("cases = 3")),
            (Names{"a1", "b1", "a2", "b2", "plain", "c1", "c2", "c3"}));
  // An entry is named by its text, so the integer 7 becomes "7"; the table yields no branch. The
  // fixed branch follows in declaration order.
  EXPECT_EQ(manifest_branch_names(m, settings("cases = ['x', 7, {a = 1}]")),
            (Names{"x", "7", "other"}));
}

TEST(ManifestQuery, SettingDeclarationsAndTypes) {
  const Manifest m = load(R"(
[[input]]
name = "value"
types = ["f32", "image"]
dimension_from = "units"
[[input]]
name = "checks"
types = ["status"]
variadic = true
[[param]]
path = "a"
type = "string"
[[param]]
path = "a.b"
type = "string"
[[param]]
path = "units"
type = "string"
[[param]]
path = "items[].name"
type = "string"
[[port]]
name = "blobs"
type = "array<record>"
[[port]]
name = "summary"
type = "record"
fields = ["area", "label"]
fields_are = "distribution<blobs>"
[[field]]
of = "blobs"
name = "area"
type = "f32"
dimension = { length = 2 }
[[field]]
of = "blobs"
name = "label"
type = "string"
)");
  // Both `a` and `a.b` enclose this path; the longer one wins.
  EXPECT_EQ(manifest_setting_decl(m, "a.b.c")->path, "a.b");
  // An input's name answers without a matching parameter: the variadic one as a list, the single
  // one as a string.
  EXPECT_EQ(manifest_setting_decl(m, "checks")->type, "list");
  EXPECT_EQ(manifest_setting_decl(m, "value")->type, "string");
  EXPECT_EQ(manifest_setting_decl(m, "items")->path, "items[].name");
  EXPECT_FALSE(manifest_setting_decl(m, "nothing"));

  const InputDecl& value = m.input[0];
  // The dimension read from the unit goes on the f32 member alone: mm gives length 1, and the
  // image stays as it is.
  EXPECT_EQ(input_value_type(value, settings("units = 'mm'")).value(),
            ValueType::union_of(
                {ValueType::f32(Dimension{.length = 1}), ValueType::of(ValueTypeKind::Image)}));
  // The unit reader takes a missing unit (the empty text) as a plain number.
  EXPECT_EQ(input_value_type(value, settings("")).value(),
            ValueType::union_of({ValueType::f32(), ValueType::of(ValueTypeKind::Image)}));
  Result<ValueType> missing = input_value_type(value, settings("units = 'inch'"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().contexts().front(), "input 'value' takes its dimension from 'units'");

  const ValueType area = ValueType::f32(Dimension{.length = 2});
  // `distribution<blobs>` turns the numeric field into five statistics, each keeping its dimension
  // of length 2. The text field `label` becomes an empty record.
  EXPECT_EQ(
      port_record_type(m, "summary", settings("")).value(),
      ValueType::record(
          {{"area",
            ValueType::record(
                {{"min", area}, {"max", area}, {"mean", area}, {"stddev", area}, {"sum", area}})},
           {"label", ValueType::record()}}));
  EXPECT_EQ(port_record_type(m, "nope", settings("")).error().text(),
            "port 'nope' is not declared");
  // Letter case matters here: the two spellings have different ranks.
  EXPECT_EQ(palette_rank("image"), 12);
  EXPECT_EQ(palette_rank("Image"), 6);
}

}  // namespace
}  // namespace velmor
