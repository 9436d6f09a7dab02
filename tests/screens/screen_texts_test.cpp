// The small services of the screens: values typed on the command line, the place table, the JSON
// of a grant, the missing-element message and view names from file names.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "screens/authority_json.hpp"
#include "screens/reader_messages.hpp"
#include "screens/screen_values.hpp"

namespace velmor::screens {
namespace {

// The text becomes a typed value only when the whole of it is one TOML value. Otherwise it is kept
// as a string, so a word such as `yes` can be typed without quotes. To get the string `4` and not
// the integer, the quotes must be typed too.
TEST(ValueFromText, ReadsOneValueInDefaultSpacingElseKeepsTheText) {
  struct Case {
    const char* text;
    toml::Kind kind;
    const char* written;
  };
  // The two-line case matters because `1` and `w = 2` would be two valid lines if they were pasted
  // behind a key. Kept as one string, with the line break escaped, the text cannot add a second
  // key.
  const Case cases[] = {
      {" true ", toml::Kind::Boolean, "true"},
      {"yes", toml::Kind::String, "\"yes\""},
      {"4", toml::Kind::Integer, "4"},
      {"\"4\"", toml::Kind::String, "\"4\""},
      {"4x", toml::Kind::String, "\"4x\""},
      {"[1, 2]", toml::Kind::Array, "[1, 2]"},
      {"{ kind = \"reset\" }  # the reset", toml::Kind::Table, "{ kind = \"reset\" }"},
      {"1\nw = 2", toml::Kind::String, "\"1\\nw = 2\""},
      {"", toml::Kind::String, "\"\""},
  };
  for (const Case& c : cases) {
    const toml::Item item = value_from_text(c.text);
    EXPECT_EQ(item.kind, c.kind) << c.text;
    EXPECT_EQ(item.render(), c.written) << c.text;
    // Spaces and comments around the typed text must not stay on the item: ` true ` and the
    // trailing `# the reset` leave neither prefix nor suffix.
    EXPECT_FALSE(item.decor.prefix.has_value()) << c.text;
    EXPECT_FALSE(item.decor.suffix.has_value()) << c.text;
  }
}

TEST(ParseSettingValue, GivesThePlainValueOrTheParseError) {
  const Result<toml::Value> one = parse_setting_value("1");
  ASSERT_TRUE(one.ok()) << one.error().text();
  EXPECT_EQ(*one, toml::Value::integer(1));
  const Result<toml::Value> table = parse_setting_value("{ pass = \"OK\" }");
  ASSERT_TRUE(table.ok());
  EXPECT_EQ(table->as_table().find_text("pass"), "OK");
  // Here the empty text is an error, while `value_from_text` turns the same text into an empty
  // string.
  for (const char* bad : {"", "\"a"}) {
    const Result<toml::Value> refused = parse_setting_value(bad);
    ASSERT_FALSE(refused.ok()) << bad;
    EXPECT_EQ(refused.error().contexts().front(), "`" + std::string(bad) + "` is not a TOML value");
  }
}

TEST(PlaceTable, WritesTheInlinePlace) {
  EXPECT_EQ(place_table({.col = 0, .row = 0, .w = 8, .h = 4}).render(),
            "{ col = 0, row = 0, w = 8, h = 4 }");
  // The row is the largest signed 64-bit integer; a detour through a double would change its
  // digits.
  EXPECT_EQ(place_table({.col = -1, .row = 9223372036854775807, .w = 1, .h = 2}).render(),
            "{ col = -1, row = 9223372036854775807, w = 1, h = 2 }");
}

TEST(AuthorityJson, HasOnlyTheSetKeysAndNullForANonFiniteBound) {
  AuthorityDecl only;
  only.op = OperatorGrant::select;
  EXPECT_EQ(authority_json(only).dump(), R"({"operator":"select"})");
  AuthorityDecl full;
  full.op = OperatorGrant::adjust;
  // JSON has no infinity, so this set bound appears as null, while a bound that was never set has
  // no key at all.
  full.min = -std::numeric_limits<double>::infinity();
  full.max = 2.5;
  full.reason = "operator trims the gap";
  EXPECT_EQ(authority_json(full).dump(),
            R"({"max":2.5,"min":null,"operator":"adjust","reason":"operator trims the gap"})");
  full.max = std::nan("");
  // The dump could show null for a stored NaN too, so this compares the value itself.
  EXPECT_EQ(authority_json(full)["max"], nullptr);
}

TEST(NoElementError, ListsTheIdsOrNothingYet) {
  EXPECT_EQ(no_element_error("gap", "line", {"light", "count"}).text(),
            "there is no element `gap` in view `line`. It has: light, count");
  EXPECT_EQ(no_element_error("gap", "line", {}).text(),
            "there is no element `gap` in view `line`. It has: nothing yet");
}

TEST(ViewNamesFromFiles, KeepsExactEndingsInOrder) {
  // The result keeps the order of the input, with `zeta` before `panel`. The ending is matched by
  // exact case, and `.view.toml` alone gives an empty name that is not dropped.
  EXPECT_EQ(view_names_from_files({"zeta.view.toml", "panel.toml", "panel.VIEW.TOML",
                                   "panel.view.toml", ".view.toml", "logo.svg"}),
            (std::vector<std::string>{"zeta", "panel", ""}));
}

}  // namespace
}  // namespace velmor::screens
