// `velmor hmi kinds`, `ls` and `show`, run as the program on an inspection the test writes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/hmi/list_fixture.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;

using HmiKinds = ListInspectionTest;

// A newline at the end of the text adds no empty last line, and an empty text gives no lines, so
// the size is the number of rows printed.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The setting object `key` of the kind object `kind` in the JSON of `hmi kinds`.
nlohmann::json setting_of(const nlohmann::json& kinds, const std::string& kind,
                          const std::string& key) {
  for (const nlohmann::json& k : kinds) {
    if (k["kind"] != kind) continue;
    for (const nlohmann::json& s : k["settings"]) {
      if (s["key"] == key) return s;
    }
  }
  // Becomes a JSON null when no kind or no setting matches.
  return nullptr;
}

TEST_F(HmiKinds, TextTableHasTwelveLinesOfIdGroupAndBinding) {
  const ProgramOutput out = hmi({"kinds"});
  ASSERT_EQ(out.exit_code, 0) << out.err;
  const std::vector<std::string> lines = lines_of(out.out);
  // The tests address kinds by their position, here and in the JSON, so both the count and the
  // order are part of what is checked.
  ASSERT_EQ(lines.size(), 12U);
  EXPECT_EQ(lines[0], "verdict_light\tread\ta status");
  // A dash in the last column marks a kind that binds nothing. It occurs in the static group and,
  // for `button`, in the write group too.
  EXPECT_EQ(lines[5], "text\tstatic\t-");
  EXPECT_EQ(lines[8], "number\twrite\ta parameter granted `adjust`");
  EXPECT_EQ(lines[11], "button\twrite\t-");
}

TEST_F(HmiKinds, JsonGivesEveryKindWithItsSettingsAndReadableDefaults) {
  const ProgramOutput out = hmi({"--json", "kinds"});
  ASSERT_EQ(out.exit_code, 0) << out.err;
  ASSERT_TRUE(out.out.ends_with("]\n"));
  const nlohmann::json kinds = nlohmann::json::parse(out.out);
  ASSERT_EQ(kinds.size(), 12U);
  // The whole object is compared, so a key added to or dropped from a kind shows up here.
  // `diagnosis` has no `default` key at all, while `states` gives its default as a readable table.
  EXPECT_EQ(kinds[0], nlohmann::json::parse(
                          R"({"about":"The part's judgement, big enough to read from two metres.",
                              "binds":"port","grant":null,"group":"read","kind":"verdict_light",
                              "label":"Verdict light","renders":"a status",
                              "settings":[{"about":"What it says for each of the four answers. All four, or it does not validate: a light with no word for none is a green tick over a part nobody inspected.",
                                           "default":{"fail":"FAIL","none":"NOT CHECKED","pass":"PASS","warn":"CHECK"},
                                           "key":"states","kind":"states"},
                                          {"about":"Which list to show under a fail (what failed) and under a none (what could not be judged).",
                                           "key":"diagnosis","kind":"diagnosis"}],
                              "size":{"h":4,"w":8}})"));
  // A kind that writes is the reverse of the light above: it names the grant it needs and has null
  // for what it renders.
  EXPECT_EQ(kinds[8]["grant"], "adjust");
  EXPECT_EQ(kinds[8]["renders"], nullptr);

  const nlohmann::json action = setting_of(kinds, "button", "action");
  EXPECT_EQ(action["kind"], "action");
  EXPECT_EQ(action["options"], nlohmann::json({"acknowledge", "reset", "variant"}));
  // The default of an action is an object with its own `kind`, not just the name of the option.
  EXPECT_EQ(action["default"], nlohmann::json({{"kind", "acknowledge"}}));
  const nlohmann::json decimals = setting_of(kinds, "value", "decimals");
  EXPECT_EQ(decimals["min"], 0);
  EXPECT_EQ(decimals["max"], 6);
  EXPECT_EQ(decimals["default"], 2);
  // A setting without a default leaves the key out. That differs from `text`, whose default is
  // present and is the empty string.
  EXPECT_FALSE(setting_of(kinds, "value", "label").contains("default"));
  EXPECT_EQ(setting_of(kinds, "text", "text")["default"], "");
  EXPECT_EQ(setting_of(kinds, "value", "size")["options"],
            nlohmann::json({"small", "large", "huge"}));
}

// Adds a helper that runs `show` and returns its JSON, for tests that compare the parsed document
// and not its text.
class HmiListShow : public ListInspectionTest {
 protected:
  nlohmann::json show(const std::string& line, const std::string& view) {
    const ProgramOutput out = hmi({"show", line, view});
    // The checks are EXPECT and not ASSERT because the fatal form can only be used in a function
    // that returns void.
    EXPECT_EQ(out.exit_code, 0) << out.err;
    EXPECT_TRUE(out.out.ends_with("}\n"));
    // With exceptions switched off, output that is not JSON gives a discarded value, and the
    // comparisons in the test then fail instead of the parse throwing.
    return nlohmann::json::parse(out.out, nullptr, false);
  }
};

TEST_F(HmiListShow, LsListsEveryScreenAndAnUnreadableOneAsOneProblem) {
  const std::string line = make_inspection();
  // A folder without screens is not an error: the text form prints nothing, and the JSON form
  // prints an empty array.
  EXPECT_EQ(hmi({"ls", line}).out, "");
  EXPECT_EQ(hmi({"ls", line, "--json"}).out, "[]\n");

  write_view("broken", "this is [not toml\n");
  // The second element stands beside the light and has no `bind`; the screen is expected to count
  // two elements and one problem.
  write_view("main", view_text(std::string(kGoodLight) + R"(
[[element]]
id = "shown"
kind = "value"
at = { col = 8, row = 0, w = 6, h = 2 }
)",
                               "Line 3"));
  const ProgramOutput text = hmi({"ls", line});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  // An unreadable screen still gets its row, with an empty title, no elements and one problem, and
  // the exit code stays 0.
  EXPECT_EQ(text.out, "broken\t\t0 elements\t1 problems\nmain\tLine 3\t2 elements\t1 problems\n");

  nlohmann::json rows = nlohmann::json::parse(hmi({"ls", "--json", line}).out);
  ASSERT_EQ(rows.size(), 2U);
  // Only the start of the reason is fixed, since the rest is the detail of the parse error. The
  // key is then taken out so that the remaining row can be compared exactly.
  const std::string reason = rows[0]["unreadable"].get<std::string>();
  EXPECT_TRUE(reason.starts_with("reading hmi/broken.view.toml: not a TOML document: ")) << reason;
  rows[0].erase("unreadable");
  EXPECT_EQ(rows[0], nlohmann::json::parse(R"({"elements":0,"file":"hmi/broken.view.toml",
                                              "name":"broken","problems":1,"title":""})"));
  // The exact comparison also shows that a screen that reads has no `unreadable` key.
  EXPECT_EQ(rows[1], nlohmann::json::parse(R"({"elements":2,"file":"hmi/main.view.toml",
                                              "name":"main","problems":1,"title":"Line 3"})"));
}

TEST_F(HmiListShow, LsAndShowNeedTheInspectionToLoad) {
  const std::string line = make_inspection();
  write_view("main", "view_version = 1\n");
  // Replaces the good pipeline after the screen was written, so the failure comes from the
  // pipeline. Its node has an integer as `id`.
  folder_.write("line/pipeline.toml", "format_version = 2\n[[node]]\nid = 3\n");
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"ls", line}, std::vector<std::string>{"show", line, "main"}}) {
    const ProgramOutput out = hmi(words);
    EXPECT_NE(out.exit_code, 0);
    EXPECT_EQ(out.out, "");
  }
}

TEST_F(HmiListShow, ShowGivesSettingsInForceBindingsGrantsAndFindingsTwice) {
  const std::string line = make_inspection();
  // The screen mixes three cases: a column count that is a fault of the view as a whole, a value
  // bound to a node that does not exist, and a number with nothing wrong.
  write_view("main", R"(view_version = 1
[view]
title = "Line 3"
columns = 12

[[element]]
id = "reading"
kind = "value"
at = { col = 0, row = 0, w = 6, h = 2 }
bind = "gauge.width"
label = "Width"

[[element]]
id = "stop"
kind = "number"
at = { col = 6, row = 0, w = 6, h = 2 }
bind = "fix.x"
)");
  write_view("other", "view_version = 1\n");
  folder_.write("line/hmi/logo.svg", "<svg/>");
  nlohmann::json shown = show(line, "main");

  // A finding about the view as a whole has null for its element.
  const nlohmann::json view_finding = {
      {"check", "hmi.layout"},
      {"element", nullptr},
      {"line", 1},
      {"message", "`view.columns` is 12, and a view is laid out on 24 columns"},
      {"severity", "error"}};
  const nlohmann::json binding_finding = {{"check", "hmi.binding"},
                                          {"element", "reading"},
                                          {"line", 7},
                                          {"message",
                                           "there is no node `gauge` in this pipeline. It has: "
                                           "cam, fix, geom, gap, result, rejects, marks"},
                                          {"severity", "error"}};
  // `authored` names only the setting written in the file, while `settings` also holds the
  // defaults in force, such as 2 decimals. The finding is repeated inside the element it concerns.
  const nlohmann::json reading = {
      {"at", {{"col", 0}, {"h", 2}, {"row", 0}, {"w", 6}}},
      {"authored", {"label"}},
      {"bind", "gauge.width"},
      {"id", "reading"},
      {"kind", "value"},
      {"line", 7},
      {"problems", {binding_finding}},
      {"settings", {{"decimals", 2}, {"label", "Width"}, {"size", "large"}, {"units", true}}}};
  // An element bound to a parameter also carries the deployed value and the grant with its range,
  // here 1 between 0 and 10. Settings with neither an entry nor a default are null.
  const nlohmann::json stop = {
      {"at", {{"col", 6}, {"h", 2}, {"row", 0}, {"w", 6}}},
      {"authored", nlohmann::json::array()},
      {"bind", "fix.x"},
      {"deployed", 1.0},
      {"grant",
       {{"max", 10.0}, {"min", 0.0}, {"operator", "adjust"}, {"reason", "the stop moves"}}},
      {"id", "stop"},
      {"kind", "number"},
      {"line", 14},
      {"problems", nlohmann::json::array()},
      {"settings", {{"label", nullptr}, {"step", nullptr}}}};
  EXPECT_EQ(shown["elements"], nlohmann::json({reading, stop}));
  // The list for the whole screen holds both findings, so the one about the binding is given twice
  // in the document.
  EXPECT_EQ(shown["problems"], nlohmann::json({view_finding, binding_finding}));

  // These two were compared above; without them the rest can be matched as one object, which also
  // catches an unexpected key.
  shown.erase("elements");
  shown.erase("problems");
  // `columns` repeats the 12 of the file even though it is reported as an error, while `rows` and
  // `theme` are defaults the file does not set. The logo's data is the six bytes `<svg/>` in
  // base64. The state path is put into the platform's own separators.
  const nlohmann::json rest = {
      {"active_variant", "small"},
      {"columns", 12},
      {"file", "hmi/main.view.toml"},
      {"logo",
       {{"data", "data:image/svg+xml;base64,PHN2Zy8+"},
        {"file", "hmi/logo.svg"},
        {"mime", "image/svg+xml"}}},
      {"rows", 12},
      {"state", (root_ / "line/.velmor/pipeline.state.toml").make_preferred().string()},
      {"theme", "dark"},
      {"title", "Line 3"},
      {"variants",
       {{{"id", "small"}, {"label", "Small part"}}, {{"id", "big"}, {"label", nullptr}}}},
      {"view", "main"},
      {"views", {"main", "other"}}};
  EXPECT_EQ(shown, rest);
}

TEST_F(HmiListShow, ShowOfAOneProductInspectionWithoutLogo) {
  const std::string example = line();
  write_view("main", R"(view_version = 1

[[element]]
id = "light"
kind = "verdict_light"
at = { col = 0, row = 0, w = 8, h = 4 }
bind = "result.verdict"
)");
  const nlohmann::json shown = show(example, "main");
  // Without variants the list is empty and not null, while the active variant and the logo are
  // null.
  EXPECT_EQ(shown["variants"], nlohmann::json::array());
  EXPECT_EQ(shown["active_variant"], nullptr);
  EXPECT_EQ(shown["logo"], nullptr);
  // The light's binding resolves, so the element also tells the type it is bound to.
  EXPECT_EQ(shown["elements"][0]["type"], "status");
  EXPECT_EQ(shown["elements"][0]["settings"]["states"],
            nlohmann::json::parse(R"({"fail":"FAIL","none":"NOT CHECKED","pass":"PASS",
                                      "warn":"CHECK"})"));
  // The file sets neither `states` nor `diagnosis`: the first shows its default words, and the
  // second, which has no default, shows null.
  EXPECT_EQ(shown["elements"][0]["settings"]["diagnosis"], nullptr);
}

TEST_F(HmiListShow, ShowOfAMissingViewFails) {
  const std::string line = make_inspection();
  const ProgramOutput out = hmi({"show", line, "nowhere"});
  EXPECT_EQ(out.exit_code, 3);
  EXPECT_EQ(out.out, "");
  EXPECT_TRUE(out.err.starts_with("error: there is no view `nowhere` in ")) << out.err;
}

}  // namespace
}  // namespace velmor::test
