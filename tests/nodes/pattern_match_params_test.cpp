/*
 * Tests how the pattern search's settings are read from TOML into Params: the defaults, the
 * accepted forms of each value and the wording of refusals. Reading judges types, key names and
 * lengths only; whether a number lies in its range is left to the node's configure. Most tests
 * pass text through `params` into Params::deserialize, while the last one builds values by hand
 * for shapes that a settings text cannot have at its top.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "nodes/pattern/pattern_match_params.hpp"
#include "reader_cases.hpp"

namespace velmor::nodes::pattern_match {
namespace {

// Text that is not TOML fails the test inside `params`, and reading goes on with a default value
// in its place.
Result<Params> read(std::string_view text) {
  return Params::deserialize(params(text));
}

// Ends with a newline so that cases can append further top-level keys.
constexpr std::string_view kOneModel = "model = [{ name = \"part\", file = \"part.png\" }]\n";

TEST(PatternMatchParams, OneModelHoldsEveryDefault) {
  const Result<Params> p = read(kOneModel);
  ASSERT_TRUE(p.ok()) << p.error().text();
  ASSERT_EQ(p.value().model.size(), 1u);
  const ModelSpec& m = p.value().model[0];
  EXPECT_EQ(m.name, "part");
  EXPECT_EQ(m.file, "part.png");
  // Optional settings stay unset, not filled with a default, so later code can tell whether they
  // were written.
  EXPECT_FALSE(m.reference || m.kind || m.mask);
  EXPECT_FALSE(p.value().region.has_value());
  const Search& s = p.value().search;
  EXPECT_EQ(s.count, 1u);
  EXPECT_EQ(s.acceptance, 70.0);
  EXPECT_FALSE(s.certainty.has_value());
  EXPECT_EQ(s.angle, (AngleSearch{false, 0.0, 0.0, 5.0}));
  EXPECT_EQ(p.value().separation, (Separation{10.0, 10.0, 10.0, true}));
  EXPECT_EQ(p.value().tuning.speed, Speed::balanced);
  EXPECT_FALSE(p.value().tuning.shrink.has_value());
}

// Structs may be written as tables or as arrays in field order, and a variant as its name or as a
// table with that name as key. Count 0, acceptance 120 and step -1 read without error here, though
// the node refuses such a count and acceptance.
TEST(PatternMatchParams, ReadsEveryFormAndLeavesRangesToTheNode) {
  const Result<Params> p = read(R"(
    model = [{ name = "a", file = "a.png", reference = [12, 8], kind = "other", mask = "m.png" },
             { name = "b", file = "b.png", reference = { y = 1.5, x = -2 } }]
    region = 1979-05-27T07:32:00Z
    search = { count = 0, acceptance = 120, certainty = 80, angle = [true, 10, 20.5, -1] }
    separation = [5.0, 5.0]
    tuning = { speed = { accurate = {} }, shrink = 3 }
  )");
  ASSERT_TRUE(p.ok()) << p.error().text();
  ASSERT_EQ(p.value().model.size(), 2u);
  EXPECT_EQ(p.value().model[0].reference, (Coord{12.0, 8.0}));
  EXPECT_EQ(p.value().model[0].kind, "other");
  EXPECT_EQ(p.value().model[0].mask, "m.png");
  // Written with y before x, so the fields are matched by name and not by order.
  EXPECT_EQ(p.value().model[1].reference, (Coord{-2.0, 1.5}));
  ASSERT_TRUE(p.value().region.has_value());
  ASSERT_TRUE(p.value().region->is_string());
  // A date is carried over as its text, so the region keeps a value although it is no table.
  EXPECT_EQ(p.value().region->as_string(), "1979-05-27T07:32:00Z");
  EXPECT_EQ(p.value().search.count, 0u);
  EXPECT_EQ(p.value().search.acceptance, 120.0);
  EXPECT_EQ(p.value().search.certainty, 80.0);
  EXPECT_EQ(p.value().search.angle, (AngleSearch{true, 10.0, 20.5, -1.0}));
  // An array may be shorter than the struct: two numbers set the first two fields, and the others
  // keep 10.0 and true.
  EXPECT_EQ(p.value().separation, (Separation{5.0, 5.0, 10.0, true}));
  EXPECT_EQ(p.value().tuning.speed, Speed::accurate);
  EXPECT_EQ(p.value().tuning.shrink, 3u);

  // No model at all and a region of any kind are the node's questions.
  const Result<Params> bare = read("model = []\nregion = 5");
  ASSERT_TRUE(bare.ok()) << bare.error().text();
  EXPECT_TRUE(bare.value().model.empty());
  EXPECT_EQ(bare.value().region, toml::Value::integer(5));
}

TEST(PatternMatchParams, RefusalsNameTheirKeysWithoutPositions) {
  const std::string m(kOneModel);
  // Two faults in one table, a float count and a stray angle key, to show which is met first.
  const std::string search = m + "search = { count = 2.0, angle = { nominal = 1 } }";
  // A float is refused even when it is a whole number; 2.0 is not taken as 2.
  const std::string count_float = m + "search.count = 2.0";
  const std::string count_negative = m + "search.count = -1";
  const std::string search_stray = m + "search.scale = 1";
  const std::string speed = m + "tuning.speed = \"Fast\"";
  const std::string shrink = m + "tuning.shrink = -2";
  const std::string tuning_stray = m + "tuning.fast = true";
  // One element more than the four fields; short arrays are filled with defaults, long ones are
  // refused.
  const std::string separation = m + "separation = [1, 2, 3, true, 5]";
  const std::string stray = m + "regoin = 1";
  // Each case gives the settings, the message and the dotted path of the key at fault. The path
  // leaves out the place in a list: the bad file in the second model is reported as `model.file`.
  expect_refusals(
      [](const toml::Value& v) { return Params::deserialize(v); },
      {
          {"", "missing field `model`", ""},
          {"model = { name = \"a\", file = \"b\" }", "invalid type: map, expected a sequence",
           "model"},
          {"model = [{ kind = \"normalized\" }]", "missing field `name`", "model"},
          {"model = [{ name = \"a\" }]", "missing field `file`", "model"},
          {"model = [{ name = \"a\", file = \"b\" }, { name = \"c\", file = 3 },"
           " { name = \"d\", file = \"e\" }]",
           "invalid type: integer `3`, expected a string", "model.file"},
          {"model = [{ name = \"a\", file = \"b\", reference = [12] }]",
           "invalid length 1, expected struct Coord with 2 elements", "model.reference"},
          {"model = [{ name = \"a\", file = \"b\", reference = { x = 1 } }]", "missing field `y`",
           "model.reference"},
          {"model = [{ name = \"a\", file = \"b\", reference = { x = 1, y = 2, z = 3 } }]",
           "unknown field `z`, expected `x` or `y`", "model.reference"},
          {"model = [{ name = \"a\", file = \"b\", kind = 1 }]",
           "invalid type: integer `1`, expected a string", "model.kind"},
          // `angle` sorts before `count`, so its stray key is met first.
          {search,
           "unknown field `nominal`, expected one of `enabled`, `delta_neg`, `delta_pos`, `step`",
           "search.angle"},
          {count_float, "invalid type: floating point `2.0`, expected usize", "search.count"},
          {count_negative, "invalid value: integer `-1`, expected usize", "search.count"},
          {search_stray,
           "unknown field `scale`, expected one of `count`, `acceptance`, `certainty`, `angle`",
           "search"},
          {speed, "unknown variant `Fast`, expected one of `fast`, `balanced`, `accurate`",
           "tuning.speed"},
          {shrink, "invalid value: integer `-2`, expected u32", "tuning.shrink"},
          {tuning_stray, "unknown field `fast`, expected `speed` or `shrink`", "tuning"},
          {separation, "invalid length 5, expected fewer elements in array", "separation"},
          {stray,
           "unknown field `regoin`, expected one of `model`, `region`, `search`, `separation`, "
           "`tuning`",
           ""},
      });
}

TEST(PatternMatchParams, PositionalParamsReportTheirLength) {
  // A TOML document is a table at its top, so the array is made directly. Unlike a separation,
  // these structs have fields without a default, so a short array is refused with its length,
  // where a table would have the missing field named.
  const Result<Params> empty = Params::deserialize(toml::Value::array({}));
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().root(), "invalid length 0, expected struct Params with 5 elements");
  const Result<ModelSpec> model =
      ModelSpec::deserialize(toml::Value::array({toml::Value::string("a")}));
  ASSERT_FALSE(model.ok());
  EXPECT_EQ(model.error().root(), "invalid length 1, expected struct ModelSpec with 5 elements");
}

}  // namespace
}  // namespace velmor::nodes::pattern_match
