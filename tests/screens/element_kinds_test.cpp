// The kinds table and the reading rule of every setting type.
#include <gtest/gtest.h>

#include <string>

#include "screens/element_kinds.hpp"
#include "screens/screen_values.hpp"
#include "toml/parse.hpp"

namespace velmor::screens {
namespace {

// Looks the declaration up in the real kinds table, so the cases below test the rules as declared
// there. Both the kind and the key must exist, because the result is dereferenced.
const SettingDecl& setting_of(std::string_view kind, std::string_view key) {
  const ElementKind* found = kind_by_id(kind);
  EXPECT_NE(found, nullptr) << kind;
  const SettingDecl* decl = found == nullptr ? nullptr : find_setting(*found, key);
  EXPECT_NE(decl, nullptr) << kind << "." << key;
  return *decl;
}

// The value of `v` in the TOML line "v = {text}".
toml::Value value_of(const std::string& text) {
  // The parser takes a whole document, so the text is made the value of a key. It must be valid
  // TOML, as the result is used right after the check.
  Result<toml::Value> doc = toml::parse_value("v = " + text);
  EXPECT_TRUE(doc.ok()) << text;
  // Returned as a copy, since the document ends with this function.
  return *doc->as_table().find("v");
}

// Rows are compared by position, so the order of the table is checked as well as its contents. A
// kind that is added or moved needs the same change here.
TEST(ElementKinds, TableHasTheTwelveRowsWithTheirShapes) {
  struct Row {
    std::string_view kind;
    Binds binds;
    std::int64_t w, h;
    std::string_view keys;
  };
  const Row rows[] = {
      {"verdict_light", Binds::port, 8, 4, "states diagnosis"},
      {"value", Binds::port, 6, 2, "label decimals units size"},
      {"counter", Binds::port, 4, 2, "label size"},
      {"cycle_time", Binds::nothing, 4, 2, "label budget_ms size"},
      {"image", Binds::port, 12, 8, "width fit mask annotation"},
      {"text", Binds::nothing, 6, 1, "text size"},
      {"logo", Binds::nothing, 4, 2, ""},
      {"clock", Binds::nothing, 4, 1, "seconds"},
      {"number", Binds::grant, 6, 2, "label step"},
      {"select", Binds::grant, 6, 2, "label"},
      {"recipe", Binds::nothing, 6, 2, "label"},
      {"button", Binds::nothing, 4, 2, "label action"},
  };
  // Stops the test on a different count, because the loop indexes both tables with the same `i`.
  ASSERT_EQ(element_kinds().size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const ElementKind& kind = element_kinds()[i];
    EXPECT_EQ(kind.kind, rows[i].kind);
    EXPECT_EQ(kind.binds, rows[i].binds) << kind.kind;
    EXPECT_EQ(kind.w, rows[i].w) << kind.kind;
    EXPECT_EQ(kind.h, rows[i].h) << kind.kind;
    // Joins the setting keys with spaces in declared order, so one comparison catches a missing,
    // extra or moved setting: `value` gives "label decimals units size".
    std::string keys;
    for (const SettingDecl& decl : kind.settings)
      keys += (keys.empty() ? "" : " ") + std::string(decl.key);
    EXPECT_EQ(keys, rows[i].keys) << kind.kind;
    EXPECT_FALSE(kind.about.empty()) << kind.kind;
    // A kind has an `accepts` function exactly when it binds a port. Code that calls it must
    // therefore know the kind binds a port, or check for null first.
    EXPECT_EQ(kind.accepts != nullptr, kind.binds == Binds::port) << kind.kind;
  }
  EXPECT_EQ(kind_by_id("number")->grant, "adjust");
  EXPECT_EQ(kind_by_id("select")->grant, "select");
  EXPECT_EQ(setting_of("button", "label").default_text, "\"\"");
  EXPECT_EQ(setting_of("value", "label").default_text, "");
  EXPECT_EQ(setting_of("image", "width").min, 64);
  EXPECT_EQ(setting_of("image", "width").max, 2048);
}

// Defaults are kept as TOML text, so nothing but a test like this notices one that does not parse
// or that breaks its own setting's rule. Settings without a default are passed over.
TEST(ElementKinds, EveryDefaultParsesAndReadsUnderItsOwnDeclaration) {
  for (const ElementKind& kind : element_kinds()) {
    for (const SettingDecl& decl : kind.settings) {
      if (decl.default_text.empty()) continue;
      Result<toml::Value> value = parse_setting_value(decl.default_text);
      ASSERT_TRUE(value.ok()) << kind.kind << "." << decl.key << ": " << value.error().text();
      const Result<toml::Value> read = read_setting(decl, *value);
      EXPECT_TRUE(read.ok()) << kind.kind << "." << decl.key << ": " << read.error().text();
    }
  }
}

TEST(ElementKinds, AcceptsByValueType) {
  const ValueType status = ValueType::of(ValueTypeKind::Status);
  const ValueType run_status = ValueType::of(ValueTypeKind::RunStatus);
  const ValueType millimetres = ValueType::f32(Dimension{});
  // Works for kinds that bind a port; for the others `accepts` is null and must not be called.
  const auto accepts = [](std::string_view kind, const ValueType& type) {
    return kind_by_id(kind)->accepts(type);
  };
  EXPECT_TRUE(accepts("verdict_light", status));
  // Status and RunStatus are separate types: the light takes the first and refuses the second,
  // while `value` takes a RunStatus.
  EXPECT_FALSE(accepts("verdict_light", run_status));
  EXPECT_TRUE(accepts("value", run_status));
  EXPECT_TRUE(accepts("value", ValueType::enumeration("grade")));
  EXPECT_TRUE(accepts("value", ValueType::of(ValueTypeKind::Point)));
  EXPECT_FALSE(accepts("value", ValueType::of(ValueTypeKind::Region)));
  // The element type does not help here: an array is refused as a whole.
  EXPECT_FALSE(accepts("value", ValueType::array(status)));
  EXPECT_TRUE(accepts("counter", millimetres));
  EXPECT_FALSE(accepts("counter", ValueType::of(ValueTypeKind::String)));
  EXPECT_TRUE(accepts("image", ValueType::of(ValueTypeKind::Image)));
  // `any` is not a wildcard for this check; the image element wants the Image type itself.
  EXPECT_FALSE(accepts("image", ValueType::any()));
}

// One setting, the text to read for it and the outcome. `message` is the complete error text, so
// rewording an error means changing its row.
struct SettingCase {
  const char* kind;
  const char* key;
  const char* value;    // TOML text
  const char* message;  // empty: reads
};

// Parses the text, finds the declaration and reads the value under it. The row's message decides
// which outcome is expected.
void expect_setting(const SettingCase& c) {
  // Adds the setting and its text to each failure, since all rows fail at the same few lines.
  SCOPED_TRACE(std::string(c.kind) + "." + c.key + " = " + c.value);
  const toml::Value value = value_of(c.value);
  const Result<toml::Value> read = read_setting(setting_of(c.kind, c.key), value);
  if (std::string_view(c.message).empty()) {
    // A fatal check leaves this helper but not the test that called it, so the rows after a
    // failing one still run.
    ASSERT_TRUE(read.ok()) << read.error().text();
    EXPECT_EQ(*read, value);  // stored as read, never converted
  } else {
    ASSERT_FALSE(read.ok()) << c.value;
    EXPECT_EQ(read.error().text(), c.message);
  }
}

// Some rows hold two mistakes to pin down which one is reported. With `good` and `zz` both unknown
// the error names `good`, and with `warn = 2, pass = 1` it names `pass`, though `warn` is written
// first. The allowed keys differ by setting: `warn` is fine in `states` but refused in
// `diagnosis`. An action is checked for its shape here, so `acknowledge` reads even with a target,
// and the step of `number` is given as a string.
TEST(ReadSetting, ReadsOrRefusesEachSettingTypeExactly) {
  const SettingCase cases[] = {
      SettingCase{"value", "label", "\"Gap\"", ""},
      SettingCase{"value", "label", "1", "`label` must be a string"},
      SettingCase{"value", "decimals", "9", ""},
      SettingCase{"value", "decimals", "\"2\"",
                  "`decimals` is `\"2\"`, and it must be a whole number"},
      SettingCase{"value", "units", "false", ""},
      SettingCase{"value", "units", "\"yes\"", "`units` must be true or false"},
      SettingCase{"value", "size", "\"small\"", ""},
      SettingCase{"value", "size", "\"medium\"",
                  "`size` is `medium`. It is one of: small, large, huge"},
      SettingCase{"image", "fit", "2", "`fit` must be a string"},
      SettingCase{"verdict_light", "states", "{ pass = \"OK\" }", ""},
      SettingCase{"verdict_light", "states", "\"PASS\"", "`states` must be a table"},
      SettingCase{"verdict_light", "states", "{ pass = \"OK\", good = \"x\", zz = 1 }",
                  "`states.good` is not one of: pass, warn, fail, none"},
      SettingCase{"verdict_light", "states", "{ warn = 2, pass = 1 }",
                  "`states.pass` must be a string"},
      SettingCase{"verdict_light", "diagnosis", "{ warn = \"judge.failed\" }",
                  "`diagnosis.warn` is not one of: fail, none"},
      SettingCase{"verdict_light", "diagnosis", "{ fail = \"judge.failed\" }", ""},
      SettingCase{"image", "annotation", "\"view\"", ""},
      SettingCase{"image", "annotation", "3",
                  "`annotation` must be the id of an Annotations node, such as `annotation = "
                  "\"view\"`"},
      SettingCase{"button", "action", "\"reset\"",
                  "`action` must be a table: `{ kind = \"reset\", target = \"rejects.name\" }`"},
      SettingCase{"button", "action", "{ kind = \"reset\", node = \"x\" }",
                  "`action.node` is not part of an action. An action is { kind, target }"},
      SettingCase{"button", "action", "{}",
                  "`action` has no `kind`. It is one of: acknowledge, reset, variant"},
      SettingCase{"button", "action", "{ kind = \"restart\" }",
                  "`action.kind` is `restart`. It is one of: acknowledge, reset, variant"},
      SettingCase{"button", "action", "{ kind = \"reset\", target = 1 }",
                  "`action.target` must be a string"},
      SettingCase{"button", "action", "{ kind = \"acknowledge\", target = \"x\" }", ""},
      SettingCase{"number", "step", "\"0.5\"", ""}};
  for (const SettingCase& c : cases) expect_setting(c);
}

}  // namespace
}  // namespace velmor::screens
