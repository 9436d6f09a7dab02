// Reading view files: the view a good file gives, and the exact sentence (with its context) of the
// first fault of a bad one.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "screens/element_kinds.hpp"
#include "screens/view_reader.hpp"
#include "toml/document.hpp"

namespace velmor::screens {
namespace {

// The order counts, because `kinds_list` is compared with this text as a whole. The refusals of a
// missing and an unknown kind spell the same list out again, so a new kind has to be added in
// those texts as well.
constexpr std::string_view kKinds =
    "verdict_light, value, counter, cycle_time, image, text, logo, clock, number, select, "
    "recipe, button";

// The name and path are fixed and the text is handed over directly, so no view file has to exist
// on disk for these tests.
Result<View> read_text(const std::string& text) {
  return read_view("line", "hmi/line.view.toml", text);
}

// The one element of a screen whose element table is `body`.
std::string one_element(const std::string& body) {
  return "view_version = 1\n[[element]]\n" + body;
}

TEST(ViewReader, VersionOnlyIsTheEmptyDarkScreen) {
  // The version is the one key a view cannot do without; the title, theme and grid size asserted
  // below are the defaults for an absent `[view]` table.
  const Result<View> view = read_text("view_version = 1\n");
  ASSERT_TRUE(view.ok()) << view.error().text();
  EXPECT_EQ(view->name, "line");
  EXPECT_EQ(view->path, "hmi/line.view.toml");
  EXPECT_EQ(view->title, "");
  EXPECT_EQ(view->theme, "dark");
  EXPECT_EQ(view->columns, 24);
  EXPECT_EQ(view->rows, 12);
  EXPECT_TRUE(view->elements.empty());
}

TEST(ViewReader, ReadsAWholeScreen) {
  // Several values here are odd on purpose: zero rows, a `bind` to `nowhere.verdict`, the size
  // `huge`. Reading succeeds all the same, since the reader does not judge whether a reference
  // leads anywhere or a size is a known one.
  const std::string text =
      "view_version = 1\n"
      "[view]\n"
      "title = \"Line 3\"\n"
      "columns = 30\n"
      "rows = 0\n"
      "theme = \"light\"\n"
      "\n"
      "[[element]]\n"
      "id = \"light\"\n"
      "kind = \"verdict_light\"\n"
      "at = { col = 0, row = 0, w = 8, h = 4 }\n"
      "bind = \"nowhere.verdict\"\n"
      "states = { pass = \"OK\" }\n"
      "\n"
      "[[element]]\n"
      "id = \"gap\"\n"
      "kind = \"value\"\n"
      "at = { col = 8, row = 0, w = 6, h = 2 }\n"
      "decimals = 9\n"
      "size = \"huge\"\n";
  const Result<View> view = read_text(text);
  ASSERT_TRUE(view.ok()) << view.error().text();
  EXPECT_EQ(view->title, "Line 3");
  EXPECT_EQ(view->theme, "light");
  EXPECT_EQ(view->columns, 30);
  EXPECT_EQ(view->rows, 0);
  ASSERT_EQ(view->elements.size(), 2u);
  const ViewElement& light = view->elements[0];
  EXPECT_EQ(light.id, "light");
  // `kind_by_id` returns a pointer, so this compares addresses: the element must point at the same
  // kind entry that a lookup by id finds.
  EXPECT_EQ(light.kind, kind_by_id("verdict_light"));
  EXPECT_EQ(light.at.col, 0);
  EXPECT_EQ(light.at.w, 8);
  EXPECT_EQ(light.at.h, 4);
  EXPECT_EQ(light.bind, "nowhere.verdict");
  EXPECT_EQ(light.line, 9u);
  // Keys with a field of their own, such as `bind` and `at`, are read into it; the kind's other
  // keys are looked up in `settings` by name, with their TOML value unchanged.
  ASSERT_EQ(light.settings.count("states"), 1u);
  EXPECT_EQ(light.settings.at("states").as_table().find_text("pass"), "OK");
  const ViewElement& gap = view->elements[1];
  EXPECT_EQ(gap.line, 16u);
  // An absent `bind` is an empty optional, so it can be told from a `bind` that was written as an
  // empty string.
  EXPECT_FALSE(gap.bind.has_value());
  EXPECT_EQ(gap.settings.at("decimals"), toml::Value::integer(9));
  EXPECT_EQ(gap.settings.at("size"), toml::Value::string("huge"));
  EXPECT_EQ(gap.settings.count("units"), 0u);  // absent stays absent
}

struct Refusal {
  const char* text;
  const char* message;  // the whole chain, contexts first
};

void expect_refusals(std::span<const Refusal> refusals) {
  for (const Refusal& refusal : refusals) {
    // The trace puts the refused text into the failure message, since all the cases fail on the
    // same lines of this helper.
    SCOPED_TRACE(refusal.text);
    const Result<View> view = read_text(refusal.text);
    // A fatal failure returns from this helper, so the first text that is wrongly accepted also
    // ends the check of those after it.
    ASSERT_FALSE(view.ok());
    EXPECT_EQ(view.error().text(), refusal.message);
  }
}

TEST(ViewReader, RefusesFileFaultsWithTheExactMessage) {
  // The cases also fix which fault wins. An unknown top-level key is named before a wrong version,
  // as with `title` beside version 7, and an unknown `[view]` key before a wrong type, as with
  // `size` beside `title = 1`. Among several unknown keys the alphabetically first is named, so
  // `alpha` comes before `zeta` although it is written later. A version inside `[view]` does not
  // count as the file's version, and the float 1.0 is not accepted for the integer 1.
  const Refusal refusals[] = {
      Refusal{"", "`view_version = 1` is missing from the top of the file"},
      Refusal{"view_version = 1.0\n", "`view_version` is 1.0, and this engine reads version 1"},
      Refusal{"view_version = 2\n", "`view_version` is 2, and this engine reads version 1"},
      Refusal{"view_version = \"1\"\n", "`view_version` is \"1\", and this engine reads version 1"},
      Refusal{"[view]\nview_version = 1\ntitle = 5\n",
              "`view_version = 1` is missing from the top of the file"},
      Refusal{"title = \"x\"\nview_version = 7\n",
              "`title` is not part of a view. A view has `view_version`, a `[view]` table and "
              "`[[element]]` tables"},
      Refusal{"view_version = 1\n[layout]\n",
              "`layout` is not part of a view. A view has `view_version`, a `[view]` table and "
              "`[[element]]` tables"},
      Refusal{"zeta = 1\nalpha = 2\nview_version = 1\n",
              "`alpha` is not part of a view. A view has `view_version`, a `[view]` table and "
              "`[[element]]` tables"},
      Refusal{"view_version = 1\nview = 3\n", "`view` must be a table: `[view]`"},
      Refusal{"view_version = 1\n[view]\ntitle = 1\nzoom = 2\nsize = 3\n",
              "`view.size` is not a setting of a view. It has: title, columns, rows, theme"},
      Refusal{"view_version = 1\n[view]\ntitle = 1\n", "`view.title` must be a string"},
      Refusal{"view_version = 1\n[view]\ncolumns = \"24\"\n",
              "`view.columns` is `\"24\"`, and it must be a whole number"},
      Refusal{"view_version = 1\n[view]\nrows = 1.5\n",
              "`view.rows` is `1.5`, and it must be a whole number"},
      Refusal{"view_version = 1\n[view]\ntheme = true\n", "`view.theme` must be a string"},
      Refusal{"view_version = 1\n[view]\ntheme = \"Dark\"\n",
              "`view.theme` is `Dark`. It is one of: dark, light"},
      Refusal{"view_version = 1\nelement = 5\n",
              "`element` must be a list of tables: `[[element]]`"},
      Refusal{"view_version = 1\nelement = [5]\n", "element 1 is not a table"}};
  expect_refusals(refusals);
}

TEST(ViewReader, RefusesElementFaultsUnderTheirContext) {
  // The context names an element by its position, counted from 1, until its `id` is known, and by
  // the `id` from then on. An `id` or `kind` of the wrong type is reported as missing. The checks
  // run in the order `id`, `kind`, `at`: the element with `id = 7` also lacks a place, yet only
  // the `id` is named. Which settings are allowed depends on the kind, so `overlays` gets its long
  // explanation on an image and the ordinary refusal on a value.
  const Refusal refusals[] = {
      Refusal{"view_version = 1\n[[element]]\nid = 7\nkind = \"clock\"\n",
              "element 1: it has no `id`. Every element needs one: it is how a gesture names "
              "it"},
      Refusal{"view_version = 1\n[[element]]\nid = \"a\"\nkind = \"clock\"\nat = { col = 0, "
              "row = 0, w = 1, h = 1 }\n[[element]]\nkind = \"clock\"\n",
              "element 2: it has no `id`. Every element needs one: it is how a gesture names "
              "it"},
      Refusal{"view_version = 1\n[[element]]\nid = \"k\"\nkind = 3\n",
              "element `k`: it has no `kind`. It is one of: verdict_light, value, counter, "
              "cycle_time, image, text, logo, clock, number, select, recipe, button"},
      Refusal{"view_version = 1\n[[element]]\nid = \"k\"\nkind = \"Verdict_light\"\n",
              "element `k`: `Verdict_light` is not a kind of element. It is one of: "
              "verdict_light, value, counter, cycle_time, image, text, logo, clock, number, "
              "select, recipe, button"},
      Refusal{"view_version = 1\n[[element]]\nid = \"c\"\nkind = \"clock\"\n",
              "element `c`: it has no `at`. Give it a place: `at = { col = 0, row = 0, w = 6, "
              "h = 2 }`"},
      Refusal{"view_version = 1\n[[element]]\nid = \"c\"\nkind = \"clock\"\nat = 1\n",
              "element `c`: `at` must be a table: `at = { col = 0, row = 0, w = 6, h = 2 }`"},
      Refusal{"view_version = 1\n[[element]]\nid = \"c\"\nkind = \"clock\"\nat = { col = 0, "
              "row = 0, w = 1 }\n",
              "element `c`: `at` has no `h`. A place is { col, row, w, h }"},
      Refusal{"view_version = 1\n[[element]]\nid = \"c\"\nkind = \"clock\"\nat = { col = 0.5, "
              "row = 0, w = 1, h = 1 }\n",
              "element `c`: `at.col` is `0.5`, and it must be a whole number"},
      Refusal{"view_version = 1\n[[element]]\nid = \"c\"\nkind = \"clock\"\nat = { x = 1, col "
              "= 0, row = 0, w = 1, h = 1 }\n",
              "element `c`: `at.x` is not part of a place. A place is { col, row, w, h }"},
      Refusal{"view_version = 1\n[[element]]\nid = \"c\"\nkind = \"clock\"\nat = { col = 0, "
              "row = 0, w = 1, h = 1 }\nbind = \"result.verdict\"\n",
              "element `c`: `bind` is not a setting of a clock. It has: at, seconds"},
      Refusal{"view_version = 1\n[[element]]\nid = \"g\"\nkind = \"logo\"\nat = { col = 0, "
              "row = 0, w = 1, h = 1 }\nzeta = 1\nlabel = \"x\"\n",
              "element `g`: `label` is not a setting of a logo. It has: at"},
      Refusal{"view_version = 1\n[[element]]\nid = \"p\"\nkind = \"image\"\nat = { col = 0, "
              "row = 0, w = 1, h = 1 }\noverlays = []\n",
              "element `p`: `overlays` is gone: what a picture draws is chosen in the pipeline "
              "now. Add an Annotations node (`type = \"annotate\"`) whose `show` lists the "
              "nodes to draw and the answers to write, and name it here: `annotation = \"<its "
              "id>\"`"},
      Refusal{"view_version = 1\n[[element]]\nid = \"v\"\nkind = \"value\"\nat = { col = 0, "
              "row = 0, w = 1, h = 1 }\noverlays = []\n",
              "element `v`: `overlays` is not a setting of a value. It has: at, bind, label, "
              "decimals, units, size"},
      Refusal{"view_version = 1\n[[element]]\nid = \"v\"\nkind = \"value\"\nat = { col = 0, "
              "row = 0, w = 1, h = 1 }\nbind = 5\n",
              "element `v`: `bind` must be a string: a member reference such as "
              "`result.verdict`"},
      Refusal{"view_version = 1\n[[element]]\nid = \"v\"\nkind = \"value\"\nat = { col = 0, "
              "row = 0, w = 1, h = 1 }\nsize = \"medium\"\ndecimals = \"2\"\n",
              "element `v`: `decimals` is `\"2\"`, and it must be a whole number"}};
  expect_refusals(refusals);
}

TEST(ViewReader, TomlFaultsComeUnderNotATomlDocument) {
  // The doubled equals sign is a syntax error, so the text fails in the TOML parser before any
  // rule about views can apply.
  const Result<View> view = read_text("view_version = = 1\n");
  ASSERT_FALSE(view.ok());
  EXPECT_EQ(view.error().contexts().front(), "not a TOML document");
  // The root is the parser's own message. Only its line number is checked here, so the parser's
  // wording can change without breaking this test.
  EXPECT_NE(view.error().root().find("line 1"), std::string::npos) << view.error().root();
}

TEST(ViewReader, RefusesDeepNestingWithOneError) {
  // Each of the 200 brackets is closed again, so the syntax is right and the depth alone is the
  // fault. Without a bound on depth, a parser that recurses per bracket could run out of stack on
  // such a text.
  const std::string deep = "view_version = 1\nx = " + std::string(200, '[') + std::string(200, ']');
  const Result<View> view = read_text(deep);
  ASSERT_FALSE(view.ok());
  EXPECT_EQ(view.error().contexts().front(), "not a TOML document");
}

TEST(ViewReader, RefusesATextBeyondTheDocumentBound) {
  std::string huge = "view_version = 1\n";
  // The padding of `#` makes one long comment line, which is valid TOML, so nothing but the size
  // can be refused. The text is one byte over the bound: 67108864 + 1 = 67108865, the number in
  // the message.
  huge.resize(toml::kMaxDocumentBytes + 1, '#');
  const Result<View> view = read_text(huge);
  ASSERT_FALSE(view.ok());
  EXPECT_EQ(view.error().text(),
            "not a TOML document: the file is 67108865 bytes long; a view is "
            "read up to 67108864 bytes");
}

TEST(ViewReader, KindsListIsTheTwelveIdsInOrder) {
  EXPECT_EQ(kinds_list(), kKinds);
  // Ids are matched exactly: a hyphen in place of the underscore or a capital letter finds
  // nothing, and the answer is then a null pointer, not an error.
  EXPECT_EQ(kind_by_id("verdict-light"), nullptr);
  EXPECT_EQ(kind_by_id("Verdict_light"), nullptr);
  // The next line dereferences the pointer, so a null one has to end the test here.
  ASSERT_NE(kind_by_id("button"), nullptr);
  EXPECT_EQ(kind_by_id("button")->kind, "button");
}

// `line` counts from 1. An id that is not found gives 1 too, so an expected 1 stands for the
// fallback in these cases.
struct LineCase {
  const char* text;
  const char* id;
  std::size_t line;
};

TEST(ElementLine, FindsTheLineThatNamesTheElement) {
  const LineCase cases[] = {
      {"view_version = 1\n[[element]]\nid = \"x\" # main\n", "x", 1},
      {"view_version = 1\n[[element]]\nid=\"x\"\n", "x", 3},
      {"view_version = 1\r\n[[element]]\r\n  id = 'x'  \r\n", "x", 3},
      {"[[element]]\nid = \"y\"\n[[element]]\nid = \"x\"\n", "x", 4},
      {"[[element]]\nid =  \"x\"\n", "x", 1},
      {"", "x", 1},
      {"[[element]]\nid = \"\"\n", "", 2},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(element_line(c.text, c.id), c.line) << c.text;
  }
  EXPECT_EQ(element_line(one_element("id = \"a\"\n"), "a"), 3u);
}

}  // namespace
}  // namespace velmor::screens
