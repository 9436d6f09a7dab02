// The small rules the screen editing commands share: element ids, places typed on the command
// line, a view's rows, a dotted setting key's table, the settings a kind takes and finding an
// element by id.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/hmi/hmi_files.hpp"
#include "screens/element_kinds.hpp"
#include "toml/document.hpp"

namespace velmor::cli {
namespace {

// Whether a failure is the usage error with this message (its usage lines after a blank line).
bool is_usage_error(const Error& failure, const std::string& message) {
  // The message must open the failure's root text and be followed at once by a blank line, so a
  // longer sentence that merely begins with it does not match. The usage lines after the blank
  // line are not compared.
  return failure.kind() == ErrorKind::Usage && failure.root().starts_with(message + "\n\n");
}

// Parses TOML a test relies on. A gtest ASSERT returns void and so cannot be used in a function
// that returns a value; bad text is therefore recorded by EXPECT, and an empty document is handed
// back so the caller never dereferences a failed result.
toml::Document parsed(std::string_view text) {
  Result<toml::Document> document = toml::parse_document(text);
  EXPECT_TRUE(document.ok()) << text;
  return document.ok() ? std::move(*document) : toml::Document();
}

TEST(HmiElementId, LettersDigitsUnderscoreAndDashAfterALetter) {
  for (const std::string id : {"x1", "seat_gap", "A-b_9"}) {
    EXPECT_TRUE(check_element_id(id).ok()) << id;
  }
  // The last id is UTF-8 with a two-byte letter, so letters outside ASCII are refused too. The `t`
  // may follow `\xA9` directly because it is not a hex digit and ends the escape.
  for (const std::string id : {"_x", "1x", "x.y", "x y", "", "s\xC3\xA9t"}) {
    const Status checked = check_element_id(id);
    ASSERT_FALSE(checked.ok()) << id;
    EXPECT_TRUE(is_usage_error(checked.error(),
                               "`" + id +
                                   "` cannot name an element: use letters, digits, `_` and `-`, "
                                   "starting with a letter, such as `light` or `seat_gap`"))
        << checked.error().text();
  }
}

TEST(HmiPlace, FourSignedWholeNumbersSeparatedByCommas) {
  struct Case {
    std::string text;
    // No value means that the text must be refused.
    std::optional<std::vector<std::int64_t>> place;
  };
  // Spaces around a number and one leading sign are accepted, and a negative column passes, so
  // parsing does not judge whether a place fits the view. The refused texts have three or five
  // numbers, a letter, an empty part, two signs, or 9223372036854775808, which is one past
  // INT64_MAX.
  const std::vector<Case> cases = {
      {" 1, 2 ,3,4 ", std::vector<std::int64_t>{1, 2, 3, 4}},
      {"+1,0,4,4", std::vector<std::int64_t>{1, 0, 4, 4}},
      {"-1,0,4,4", std::vector<std::int64_t>{-1, 0, 4, 4}},
      {"-9223372036854775808,9223372036854775807,1,1",
       std::vector<std::int64_t>{INT64_MIN, INT64_MAX, 1, 1}},
      {"1,2,3", std::nullopt},
      {"1,2,3,4,5", std::nullopt},
      {"a,0,1,1", std::nullopt},
      {"1,,3,4", std::nullopt},
      {"+-1,0,1,1", std::nullopt},
      {"9223372036854775808,0,1,1", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const Result<screens::GridPlace> place = parse_place(c.text);
    if (c.place) {
      ASSERT_TRUE(place.ok()) << c.text;
      // The extra parentheses keep the commas inside the braces from being read as separate macro
      // arguments.
      EXPECT_EQ((std::vector<std::int64_t>{place->col, place->row, place->w, place->h}), *c.place)
          << c.text;
    } else {
      ASSERT_FALSE(place.ok()) << c.text;
      // The refusal quotes the text exactly as typed, spaces included, and for empty text shows an
      // empty pair of backticks.
      EXPECT_TRUE(is_usage_error(place.error(), "`" + c.text +
                                                    "` is not a place. Write col,row,w,h, such "
                                                    "as 0,0,8,4"))
          << place.error().text();
    }
  }
}

TEST(HmiRows, TheViewsWholeNumberOfRowsElseTwelve) {
  struct Case {
    std::string text;
    std::int64_t rows;
  };
  // Twelve stands in when `rows` is absent, is a string, or has no `view` table around it. A
  // written 0 is a whole number and comes back as 0, and an inline `view` table is read like one
  // under a header.
  const std::vector<Case> cases = {
      {"view_version = 1\n[view]\nrows = 20\n", 20},
      {"view_version = 1\n[view]\ntitle = \"a\"\n", 12},
      {"view_version = 1\n[view]\nrows = \"20\"\n", 12},
      {"view_version = 1\n", 12},
      {"view_version = 1\nview = { rows = 0 }\n", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(view_rows(parsed(c.text)), c.rows) << c.text;
}

// The two elements hold `states` in the two forms TOML allows: inline in `a`, under its own header
// in `b`. The text starts right after the opening parenthesis, so it has no blank first line.
constexpr std::string_view kTwoElements = R"toml(view_version = 1

[[element]]
id = "a"
kind = "value"
label = "Gap"
states = { pass = "P" }

[[element]]
id = "b"
kind = "verdict_light"

[element.states]
fail = "F"
)toml";

TEST(HmiKeyTable, MakesInlineTablesOnTheWayAndRefusesAValue) {
  toml::Document document = parsed(kTwoElements);
  // These handles are taken once and used through all the edits below, so they must still name the
  // same elements after keys and tables have been added.
  const std::vector<std::size_t> elements = element_tables(document);
  ASSERT_EQ(elements.size(), 2U);

  // A missing table is made inline; an existing inline table and a table under its own header
  // are taken as they are.
  struct Case {
    std::size_t element;
    std::string key;
    std::vector<std::string> path;
  };
  // The path is what precedes the last dot, split into its parts. `label` has no dot, so its path
  // is empty and the key goes straight into the element's own table.
  const std::vector<Case> cases = {
      {0, "diagnosis.fail", {"diagnosis"}},
      {0, "states.warn", {"states"}},
      {1, "states.none", {"states"}},
      {0, "label", {}},
  };
  for (const Case& c : cases) {
    // Setting a key takes two steps: table_for_key finds the table's path and the key's last part,
    // then key_table gives the table to write into. For `diagnosis.fail` these are `diagnosis` and
    // `fail`.
    Result<KeyPlace> place = table_for_key(document, elements[c.element], c.key);
    ASSERT_TRUE(place.ok()) << c.key;
    EXPECT_EQ(place->table_path, c.path) << c.key;
    key_table(document, elements[c.element], *place)
        .set_value(place->last, toml::Item::string("W"));
  }
  // Comparing the whole text shows where each new key lands and that nothing else moved: `warn` at
  // the end of the inline table, `diagnosis` after the element's last key, `none` under the
  // existing header.
  EXPECT_EQ(document.render(), R"toml(view_version = 1

[[element]]
id = "a"
kind = "value"
label = "W"
states = { pass = "P", warn = "W" }
diagnosis = { fail = "W" }

[[element]]
id = "b"
kind = "verdict_light"

[element.states]
fail = "F"
none = "W"
)toml");

  // `label` holds the string "W" by now, and a string cannot contain a key, so the failure names
  // both the value in the way and the full key asked for.
  const Result<KeyPlace> refused = table_for_key(document, elements[0], "label.x");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "`label` is a value, not a table, so `label.x` cannot be set");
}

TEST(HmiKeyTable, ElementTablesOfAViewWithoutElements) {
  toml::Document document = parsed("view_version = 1\n");
  EXPECT_TRUE(element_tables(document).empty());
  const std::size_t added = document.append_array_entry({"element"});
  document.set(added, {"id"}, toml::Item::string("n"));
  // The handle from append_array_entry is the same one element_tables lists, so a new element can
  // be filled in without searching for it.
  EXPECT_EQ(element_tables(document), std::vector<std::size_t>{added});
  EXPECT_EQ(document.render(), "view_version = 1\n\n[[element]]\nid = \"n\"\n");
}

TEST(HmiSettingKey, BindForKindsThatBindThenTheKindsSettings) {
  const screens::ElementKind& value = *screens::kind_by_id("value");
  const screens::ElementKind& light = *screens::kind_by_id("verdict_light");
  const screens::ElementKind& logo = *screens::kind_by_id("logo");
  const screens::ElementKind& clock = *screens::kind_by_id("clock");
  EXPECT_TRUE(check_setting_key(value, "bind").ok());
  EXPECT_TRUE(check_setting_key(value, "decimals").ok());
  EXPECT_TRUE(check_setting_key(light, "states.pass").ok());

  struct Case {
    const screens::ElementKind* kind;
    std::string key;
    std::string message;
  };
  // A dotted key is judged by its first part: `at.x` is refused as `at`. `bind` leads the list for
  // a value but is missing from the clock's, and a kind without settings says `none`.
  const std::vector<Case> cases = {
      {&value, "colour",
       "`colour` is not a setting of a value. It has: bind, label, decimals, units, size"},
      {&clock, "bind", "`bind` is not a setting of a clock. It has: seconds"},
      {&logo, "at.x", "`at` is not a setting of a logo. It has: none"},
  };
  for (const Case& c : cases) {
    const Status checked = check_setting_key(*c.kind, c.key);
    ASSERT_FALSE(checked.ok()) << c.key;
    EXPECT_EQ(checked.error().text(), c.message);
  }
}

TEST(HmiFindElement, TheFirstWithTheIdElseTheIdsThereAre) {
  // A third element repeats the id `a`, to show what a duplicate does to the search and to the
  // list of ids.
  ViewDocument view{
      parsed(std::string(kTwoElements) + "\n[[element]]\nid = \"a\"\nkind = \"clock\"\n"),
      {},
      {},
      "line",
      {}};
  const std::vector<std::size_t> elements = view.document.array_entries({"element"});
  const Result<std::size_t> first = find_element(view, "a");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, elements[0]);

  const Result<std::size_t> missing = find_element(view, "c");
  ASSERT_FALSE(missing.ok());
  // The list follows document order and keeps the duplicate, so `a` appears twice.
  EXPECT_EQ(missing.error().text(), "there is no element `c` in view `line`. It has: a, b, a");

  const ViewDocument empty{parsed("view_version = 1\n"), {}, {}, "blank", {}};
  const Result<std::size_t> none = find_element(empty, "c");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text(), "there is no element `c` in view `blank`. It has: nothing yet");
}

}  // namespace
}  // namespace velmor::cli
