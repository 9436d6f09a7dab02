// Screens held against the fixture inspection: each view gives exactly the findings listed, in
// the order the checks run.
#include "screens/screen_checks.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "inspection_fixture.hpp"
#include "screens/view_reader.hpp"

namespace velmor::screens::test {
namespace {

// An element table at col 0 of `row`, 4 x 1, with the lines of `body` after its place.
std::string element(const std::string& id, const std::string& kind, int row,
                    const std::string& body = "") {
  // Tests that are not about layout give each element of a screen its own row, which keeps overlap
  // warnings out of their findings. `body` must be whole TOML lines ending in a newline, because
  // the next element's table is appended straight after it.
  return "[[element]]\nid = \"" + id + "\"\nkind = \"" + kind +
         "\"\nat = { col = 0, row = " + std::to_string(row) + ", w = 4, h = 1 }\n" + body;
}

// An element table at an explicit place.
std::string placed(const std::string& id, const std::string& kind, const std::string& at,
                   const std::string& body = "") {
  // `at` goes into the text as raw TOML, so a case can write negative places and the ends of the
  // 64-bit range.
  return "[[element]]\nid = \"" + id + "\"\nkind = \"" + kind + "\"\nat = " + at + "\n" + body;
}

// A word for each of the four states. A verdict light that lacks some of them gets an `hmi.states`
// error, so rows about other checks add this line to keep that finding out.
const std::string kWords =
    "states = { pass = \"OK\", warn = \"CHECK\", fail = \"NO\", none = \"NOT CHECKED\" }\n";

// Puts element, check, severity, the unfinished mark and message into one string, so a single
// comparison covers them. `-` stands for a finding about the view as a whole. The finding's line
// is left out here and has a test of its own.
std::string finding_text(const ScreenFinding& finding) {
  return finding.element.value_or("-") + " " + finding.check + " " +
         std::string(severity_word(finding.severity)) + (finding.unfinished ? " unfinished" : "") +
         ": " + finding.message;
}

// The view's own findings, then each element's, as one line each.
std::vector<std::string> finding_texts(const ViewReport& report) {
  std::vector<std::string> texts;
  for (const ScreenFinding& finding : report.findings) texts.push_back(finding_text(finding));
  for (const ElementReport& checked : report.elements) {
    for (const ScreenFinding& finding : checked.findings) texts.push_back(finding_text(finding));
  }
  return texts;
}

// One screen and exactly the findings it gives.
struct Row {
  // Shown as the trace when the row fails; it takes no part in the check.
  std::string about;
  // The view text after the version line, which `check` puts in front.
  std::string body;
  // Empty means the screen must give no finding at all.
  std::vector<std::string> findings;
};

// Adds reading and checking of a screen to the loaded inspection. GoogleTest makes a new object
// for each test, so a test that loads another pipeline does not affect the rest.
class ScreenChecks : public InspectionFixture {
 protected:
  // The screen of `body` (the lines after the version) read and checked.
  ViewReport check(const std::string& body, bool has_logo = false) {
    const Result<View> view = read_view("line", "hmi/line.view.toml", "view_version = 1\n" + body);
    EXPECT_TRUE(view.ok()) << view.error().text();
    // ASSERT_TRUE cannot be used in a function that returns a value, so a view that fails to read
    // is recorded by the EXPECT above and gives an empty report here, before `*view` is touched.
    if (!view.ok()) return {};
    read_ = *view;
    return check_view(read_, pipeline_, registry_.manifests, has_logo);
  }

  void expect_rows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.about);
      // Compares the whole list, so an extra, missing or reordered finding fails the row. Being an
      // EXPECT, it lets the remaining rows run.
      EXPECT_EQ(finding_texts(check(row.body)), row.findings);
    }
  }

  // The last view checked. It outlives the call to `check` that read it and is replaced by the
  // next one.
  View read_;
};

// Being off the grid is an error, while an overlap is an unfinished warning given on both elements
// of the pair. An element names one partner, the first it overlaps in the order of the view: `A`
// covers both `B` and `C` but names `B`. Elements that share an id get the id error and are not
// reported as overlapping each other.
TEST_F(ScreenChecks, LayoutAndIds) {
  // Spliced between a place and the grid's size, which differs from row to row.
  const std::string off = ", which is off the ";
  // Places are held against the size the view states, even if that size is itself refused: on 12
  // columns, col 8 with w 6 ends at 14 and is off. In the 64-bit row, `low` ends at
  // -9223372036854775808 + 9223372036854775807 = -1 and `huge` starts at -5, so they share cells.
  // `huge` ends five short of where `far` starts, so those two do not. `flat` has no height and
  // overlaps nothing.
  const std::vector<Row> rows = {
      {"a grid of 12 columns, against which its elements are checked",
       "[view]\ncolumns = 12\n" + placed("c", "clock", "{ col = 8, row = 0, w = 6, h = 1 }"),
       {"- hmi.layout error: `view.columns` is 12, and a view is laid out on 24 columns",
        "c hmi.layout error: it sits at col 8, row 0, 6 x 1" + off + "12 x 12 grid"}},
      {"col 20 with w 6 is off the grid, col 18 with w 6 fits",
       placed("a", "clock", "{ col = 20, row = 0, w = 6, h = 1 }") +
           placed("b", "clock", "{ col = 18, row = 2, w = 6, h = 1 }"),
       {"a hmi.layout error: it sits at col 20, row 0, 6 x 1" + off + "24 x 12 grid"}},
      {"no rows",
       "[view]\nrows = 0\n" + element("a", "clock", 0),
       {"- hmi.layout error: `view.rows` is 0, and it is 1 to 96",
        "a hmi.layout error: it sits at col 0, row 0, 4 x 1" + off + "24 x 0 grid"}},
      {"97 rows",
       "[view]\nrows = 97\n" + element("a", "clock", 90),
       {"- hmi.layout error: `view.rows` is 97, and it is 1 to 96"}},
      {"places at the ends of 64-bit numbers",
       placed("far", "clock",
              "{ col = 9223372036854775807, row = 0, w = 9223372036854775807, h = 1 }") +
           placed("huge", "clock",
                  "{ col = -5, row = -5, w = 9223372036854775807, h = 9223372036854775807 }") +
           placed("low", "clock",
                  "{ col = -9223372036854775808, row = -9223372036854775808, w = "
                  "9223372036854775807, h = 9223372036854775807 }") +
           placed("flat", "clock", "{ col = 2, row = 4, w = -9223372036854775808, h = 0 }") +
           element("near", "clock", 0),
       {"far hmi.layout error: it sits at col 9223372036854775807, row 0, 9223372036854775807 x 1" +
            off + "24 x 12 grid",
        "huge hmi.layout error: it sits at col -5, row -5, 9223372036854775807 x "
        "9223372036854775807" +
            off + "24 x 12 grid",
        "huge hmi.layout warning unfinished: it overlaps `low`, so one of them hides part of the "
        "other",
        "low hmi.layout error: it sits at col -9223372036854775808, row -9223372036854775808, "
        "9223372036854775807 x 9223372036854775807" +
            off + "24 x 12 grid",
        "low hmi.layout warning unfinished: it overlaps `huge`, so one of them hides part of the "
        "other",
        "flat hmi.layout error: it sits at col 2, row 4, -9223372036854775808 x 0" + off +
            "24 x 12 grid",
        "near hmi.layout warning unfinished: it overlaps `huge`, so one of them hides part of the "
        "other"}},
      {"three elements with one id: each after the first is named, and none overlaps another",
       placed("a", "clock", "{ col = 0, row = 0, w = 4, h = 1 }") +
           placed("a", "clock", "{ col = 2, row = 0, w = 4, h = 1 }") +
           placed("a", "clock", "{ col = 3, row = 0, w = 4, h = 1 }"),
       {"a hmi.id error: two elements are called `a`, and a gesture could not tell them apart",
        "a hmi.id error: two elements are called `a`, and a gesture could not tell them apart"}},
      {"A overlaps B and C, B and C apart: A names only B",
       placed("A", "clock", "{ col = 0, row = 0, w = 10, h = 1 }") +
           placed("B", "clock", "{ col = 0, row = 0, w = 4, h = 1 }") +
           placed("C", "clock", "{ col = 6, row = 0, w = 4, h = 1 }"),
       {"A hmi.layout warning unfinished: it overlaps `B`, so one of them hides part of the other",
        "B hmi.layout warning unfinished: it overlaps `A`, so one of them hides part of the other",
        "C hmi.layout warning unfinished: it overlaps `A`, so one of them hides part of the "
        "other"}},
  };
  expect_rows(rows);
}

// An element with no binding, or one whose node does not exist, is an error marked unfinished. A
// known node with a wrong output, or a type the element cannot show, is a plain error.
TEST_F(ScreenChecks, Bindings) {
  // `result.status` appears twice on purpose: a value may show a run_status, but a verdict light
  // refuses it because it takes a status. The lights here carry `kWords`, so a finding on them
  // comes from the binding alone.
  const std::vector<Row> rows = {
      {"bound as they should be",
       element("light", "verdict_light", 0, "bind = \"result.verdict\"\n" + kWords) +
           element("why", "value", 1, "bind = \"result.status\"\n") +
           element("count", "counter", 2, "bind = \"tally.counts.pass\"\n") +
           element("pic", "image", 3, "bind = \"cam.image\"\n"),
       {}},
      {"bound to nothing",
       element("v", "value", 0) + element("pic", "image", 1),
       {"v hmi.binding error unfinished: it is bound to nothing, so on the line it would show "
        "nothing. Bind it to a number, a word, a yes/no, a status or a point",
        "pic hmi.binding error unfinished: it is bound to nothing, so on the line it would show "
        "nothing. Bind it to a picture"}},
      {"bound to what they cannot show",
       element("v", "value", 0, "bind = \"cam.image\"\n") +
           element("light", "verdict_light", 1, "bind = \"result.status\"\n" + kWords) +
           element("count", "counter", 2, "bind = \"result.failed\"\n"),
       {"v hmi.binding error: a value shows a number, a word, a yes/no, a status or a point, and "
        "`cam.image` is image",
        "light hmi.binding error: a verdict light shows a status, and `result.status` is "
        "run_status -- that is whether the answer can be believed, not whether the part is good; "
        "bind a judging node's `verdict` to show the part's",
        "count hmi.binding error: a counter shows a whole number or a count, and `result.failed` "
        "is array<string>"}},
      {"bound to what is not there (yet)",
       element("v", "value", 0, "bind = \"judge.verdict\"\n") +
           element("w", "value", 1, "bind = \"cam.imag\"\n"),
       {"v hmi.binding error unfinished: there is no node `judge` in this pipeline. It has: cam, "
        "place, geom, gap, result, tally, shown",
        "w hmi.binding error: `cam` has no output `imag`. It has: image, picture, status"}},
  };
  expect_rows(rows);
}

TEST_F(ScreenChecks, Grants) {
  // `cam.gain` has an authority table saying `none`, so it counts as granted at the wrong level,
  // while `cam.timeout_ms` has no table and gets the advice to declare one. `gap.min` has no table
  // either, yet is refused as a tolerance limit, so that reason takes precedence over the missing
  // grant. An unknown node is again the unfinished case.
  const std::vector<Row> rows = {
      {"granted as they need",
       element("n", "number", 0, "bind = \"cam.exposure_us\"\n") +
           element("s", "select", 1, "bind = \"tally.count_when\"\n"),
       {}},
      {"bound to no setting",
       element("n", "number", 0) + element("s", "select", 1),
       {"n hmi.grant error unfinished: it is bound to no setting. Bind it to a parameter the "
        "pipeline grants `adjust`",
        "s hmi.grant error unfinished: it is bound to no setting. Bind it to a parameter the "
        "pipeline grants `select`"}},
      {"granted at another level",
       element("n", "number", 0, "bind = \"tally.count_when\"\n") +
           element("m", "number", 1, "bind = \"cam.gain\"\n"),
       {"n hmi.grant error: `tally.count_when` is granted `select`, and a bounded number needs "
        "`adjust`",
        "m hmi.grant error: `cam.gain` is granted `none`, and a bounded number needs `adjust`"}},
      {"not granted, a limit, no parameter, no node",
       element("a", "select", 0, "bind = \"cam.timeout_ms\"\n") +
           element("b", "number", 1, "bind = \"gap.min\"\n") +
           element("c", "number", 2, "bind = \"gap\"\n") +
           element("d", "number", 3, "bind = \"lamp.level\"\n"),
       {"a hmi.grant error: `cam.timeout_ms` is not granted to the floor. A view cannot grant it, "
        "because that would make the screen a second place the line is configured. Declare it in "
        "the pipeline: `[node.authority.timeout_ms]` with `operator = \"select\"`",
        "b hmi.grant error: `gap.min` is a tolerance limit, and no screen may change one: a limit "
        "that can be widened from the floor is not a limit. Grant the setting that drifts "
        "instead, such as an exposure or a threshold, and show the limit as a value",
        "c hmi.grant error: `gap` does not name a parameter. Write `<node>.<parameter>`, as "
        "`operator set` takes it, such as `cam.exposure_us`",
        "d hmi.grant error unfinished: there is no node `lamp` in this pipeline. It has: cam, "
        "place, geom, gap, result, tally, shown"}},
  };
  expect_rows(rows);
}

// Covers the checks that belong to one kind of element: logo file, words of a light, diagnosis
// lists, button actions and annotations on a picture.
TEST_F(ScreenChecks, KindsOwnChecks) {
  // A valid binding for the lights below, so their findings are about states and diagnosis and not
  // about being bound to nothing.
  const std::string light = "bind = \"result.verdict\"\n";
  // A word left out is unfinished, but one written blank is a fault and clears that mark for the
  // whole finding, though `warn` is still left out. Diagnosis findings come with `fail` before
  // `none`, even where the view writes `none` first. Buttons `c`, `d`, `f` and `i` give no
  // finding, so a button with no action passes. An annotation must draw on the very reference the
  // picture shows: `shown` draws on `cam.image`, so it is refused over `cam.image.red`.
  const std::vector<Row> rows = {
      {"a product picker with two products, a logo without its file",
       element("p", "recipe", 0) + element("l", "logo", 1),
       {"l hmi.logo warning unfinished: there is no hmi/logo.svg or hmi/logo.png yet, so it shows "
        "nothing"}},
      {"words for pass and fail only",
       element("light", "verdict_light", 0, light + "states = { pass = \"OK\", fail = \"NO\" }\n"),
       {"light hmi.states error unfinished: it has no words for warn or none. A verdict light "
        "says all four of pass, warn, fail and none: a light with nothing to say for none shows a "
        "part nobody inspected as if it had been. Add a word for each to its states, such as "
        "none = \"NOT CHECKED\""}},
      {"none written blank is a fault, not something missing",
       element("light", "verdict_light", 0,
               light + "states = { pass = \"OK\", fail = \"NO\", none = \" \" }\n"),
       {"light hmi.states error: it has no words for warn or none. A verdict light says all four "
        "of pass, warn, fail and none: a light with nothing to say for none shows a part nobody "
        "inspected as if it had been. Add a word for each to its states, such as none = \"NOT "
        "CHECKED\""}},
      {"diagnosis entries",
       element("light", "verdict_light", 0,
               light + kWords +
                   "diagnosis = { none = \"result.verdict\", fail = \"judge.failed\" }\n") +
           element("good", "verdict_light", 1,
                   light + kWords +
                       "diagnosis = { fail = \"result.failed\", none = \"result.absent\" }\n"),
       {"light hmi.diagnosis error unfinished: there is no node `judge` in this pipeline. It has: "
        "cam, place, geom, gap, result, tally, shown",
        "light hmi.diagnosis error: `diagnosis.none` shows a list of names, and `result.verdict` "
        "is status. A judging node's `failed` and `absent` are such lists"}},
      {"button actions",
       element("a", "button", 0, "action = { kind = \"reset\" }\n") +
           element("b", "button", 1, "action = { kind = \"variant\" }\n") +
           element("c", "button", 2, "action = { kind = \"acknowledge\", target = \"x\" }\n") +
           element("d", "button", 3, "action = { kind = \"reset\", target = \"tally.name\" }\n") +
           element("e", "button", 4,
                   "action = { kind = \"reset\", target = \"cam.exposure_us\" }\n") +
           element("f", "button", 5, "action = { kind = \"variant\", target = \"small\" }\n") +
           element("g", "button", 6, "action = { kind = \"variant\", target = \"medium\" }\n") +
           element("h", "button", 7, "action = { kind = \"reset\", target = \"belt.count\" }\n") +
           element("i", "button", 8),
       {"a hmi.action error unfinished: a `reset` action needs a `target`: the "
        "`<node>.<parameter>` granted `reset`",
        "b hmi.action error unfinished: a `variant` action needs a `target`: the product's id",
        "e hmi.action error: `cam.exposure_us` is granted `adjust`, and a reset button needs "
        "`reset`",
        "g hmi.action error: there is no product `medium`. This pipeline makes: small, large",
        "h hmi.action error unfinished: there is no node `belt` in this pipeline. It has: cam, "
        "place, geom, gap, result, tally, shown"}},
      {"annotations over a picture",
       element("a", "image", 0, "bind = \"cam.image\"\nannotation = \"shown\"\n") +
           element("b", "image", 1, "bind = \"cam.image\"\nannotation = \"overlay\"\n") +
           element("c", "image", 2, "bind = \"cam.image\"\nannotation = \"gap\"\n") +
           element("d", "image", 3, "bind = \"cam.image.red\"\nannotation = \"shown\"\n"),
       {"b hmi.annotation error unfinished: `annotation` names `overlay`, which is no node in "
        "this pipeline, so nothing is drawn on the picture. Name one of its Annotations nodes",
        "c hmi.annotation error: `gap` is a tolerance and does not choose what goes over a "
        "picture. Name an Annotations node (`type = \"annotate\"`), whose `show` lists what it "
        "draws",
        "d hmi.annotation error: `shown` draws on `cam.image` and this picture is "
        "`cam.image.red`, so its drawing cannot go here. Show `cam.image` in this picture"}},
  };
  expect_rows(rows);
}

TEST_F(ScreenChecks, WithoutVariantsThereIsNoProductToPickOrSwitchTo) {
  std::string single = kInspection;
  // Cuts from the first `[[variant]]` to the end of the text, which works because the variant
  // tables come last in the inspection. A table added after them would be lost here too.
  single.erase(single.find("[[variant]]"));
  // The default would otherwise name a product the text no longer declares. The literal gives the
  // length to cut, so it must match the inspection's line exactly, newline included.
  single.erase(single.find("default_variant"), std::string("default_variant = \"small\"\n").size());
  // Replaces the pipeline that SetUp loaded, so the check below sees one without variants.
  load(single);
  // Both elements pass this check against the full inspection, where `small` is declared, so what
  // is reported here comes from the missing variants.
  const ViewReport report =
      check(element("p", "recipe", 0) +
            element("b", "button", 1, "action = { kind = \"variant\", target = \"small\" }\n"));
  const std::vector<std::string> expected = {
      "p hmi.recipe error: this pipeline makes one product: it declares no `[[variant]]`, so "
      "there is nothing to choose between. Add a `[[variant]]` per product, or remove this "
      "element",
      "b hmi.action error: this pipeline declares no `[[variant]]`, so there is no product to "
      "switch to. Add a `[[variant]]` per product, or give the button another action"};
  EXPECT_EQ(finding_texts(report), expected);
}

TEST_F(ScreenChecks, ALogoSatisfiesTheLogoElement) {
  // `true` says that a logo file is present. The same element checked without it gives the
  // `hmi.logo` warning expected in KindsOwnChecks.
  EXPECT_TRUE(finding_texts(check(element("l", "logo", 0), true)).empty());
}

TEST_F(ScreenChecks, FindingsPointAtTheElementsLine) {
  const ViewReport report =
      check("[view]\nrows = 0\n\n# the light\n" + element("light", "verdict_light", 0));
  ASSERT_EQ(report.findings.size(), 1U);
  EXPECT_EQ(report.findings[0].line, 1U);
  EXPECT_FALSE(report.findings[0].element);
  ASSERT_EQ(report.elements.size(), 1U);
  // The loop below would pass on an empty list, so there must be at least one finding first.
  ASSERT_FALSE(report.elements[0].findings.empty());
  for (const ScreenFinding& finding : report.elements[0].findings) EXPECT_EQ(finding.line, 7U);
}

TEST_F(ScreenChecks, ReportsWhatABindingShowsAndWhatAGrantOffers) {
  const ViewReport report =
      check(element("v", "value", 0, "bind = \"cam.image\"\n") +
            element("g", "value", 1, "bind = \"gap.value\"\n") +
            element("n", "number", 2, "bind = \"cam.exposure_us\"\n") +
            element("s", "select", 3, "bind = \"tally.count_when\"\n") +
            element("clock", "clock", 4) + element("x", "value", 5, "bind = \"nowhere.x\"\n"));
  // Fatal, because the lines below index the elements by their position in the view.
  ASSERT_EQ(report.elements.size(), 6U);
  // The type a binding resolved to is reported whether or not the element can show it.
  EXPECT_EQ(report.elements[0].shown_type, "image");
  EXPECT_EQ(report.elements[1].shown_type, "f32");
  // A number is bound to a setting and not to an output, so it reports a grant in place of a shown
  // type. The clock has no binding, and `nowhere.x` does not resolve, so neither has a type.
  EXPECT_FALSE(report.elements[2].shown_type);
  EXPECT_FALSE(report.elements[4].shown_type);
  EXPECT_FALSE(report.elements[5].shown_type);

  ASSERT_TRUE(report.elements[2].granted);
  // Compared as parsed JSON, so the order of the keys does not matter.
  EXPECT_EQ(
      report.elements[2].granted->declaration,
      nlohmann::json::parse(
          R"({"operator":"adjust","min":100.0,"max":5000.0,"reason":"the lamp dims as it ages"})"));
  // The setting's present value, from `exposure_us = 800.0` in the camera's params.
  EXPECT_EQ(report.elements[2].granted->value, nlohmann::json(800.0));
  ASSERT_TRUE(report.elements[3].granted);
  // The inspection's authority table for `count_when` writes just the operator, so the five
  // options are not copied from that table.
  EXPECT_EQ(report.elements[3].granted->declaration,
            nlohmann::json::parse(
                R"({"operator":"select","options":["pass","warn","fail","none","any"]})"));
  EXPECT_FALSE(report.elements[3].granted->value);  // the counter leaves it at its default
  // An element that shows an output has no grant, even when its binding resolves.
  EXPECT_FALSE(report.elements[0].granted);
}

// Checks one place on its own, without a view. The columns are fixed at 24 and the caller gives
// the rows.
TEST(PlaceFits, WholeCellsInsideTwentyFourColumns) {
  struct Case {
    GridPlace place;
    std::int64_t rows;
    std::string refusal;  // empty: it fits
  };
  const std::string tail = " grid. A place is whole cells, at least 1 x 1, inside the screen";
  // The first two places end exactly at the edges, 18 + 6 = 24 and 11 + 1 = 12, and fit. Col 20
  // with w 6 ends at 26, and row 11 with h 2 ends at 13, so both are refused. For the last place
  // col + w does not fit in 64 bits, and it must still be refused rather than wrap round to a
  // small number.
  const Case cases[] = {
      {{0, 0, 24, 12}, 12, ""},
      {{18, 11, 6, 1}, 12, ""},
      {{20, 0, 6, 1}, 12, "col 20, row 0, 6 x 1 is off the 24 x 12" + tail},
      {{0, 11, 1, 2}, 12, "col 0, row 11, 1 x 2 is off the 24 x 12" + tail},
      {{0, 0, 0, 1}, 12, "col 0, row 0, 0 x 1 is off the 24 x 12" + tail},
      {{-1, 0, 2, 1}, 30, "col -1, row 0, 2 x 1 is off the 24 x 30" + tail},
      {{INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX},
       12,
       "col 9223372036854775807, row 9223372036854775807, 9223372036854775807 x "
       "9223372036854775807 is off the 24 x 12" +
           tail},
  };
  for (const Case& c : cases) {
    const Status fits = place_fits(c.place, c.rows);
    // Turns success into an empty string, so one comparison covers both outcomes and an unexpected
    // refusal prints its text.
    EXPECT_EQ(fits.ok() ? std::string() : fits.error().text(), c.refusal);
  }
}

}  // namespace
}  // namespace velmor::screens::test
