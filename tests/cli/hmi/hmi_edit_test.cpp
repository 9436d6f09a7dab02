// `velmor hmi add`, `set`, `unset`, `move`, `rm` and `delete` on a copy of the bundled example:
// what each prints, the file it leaves, and that a refusal leaves the file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/edit/working_copy.hpp"
#include "cli/hmi/hmi_fixture.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;

// A screen with a comment above each element.
constexpr const char* kMainView = R"(view_version = 1

[view]
title = "Main"
rows = 12

# The big light the operator reads
[[element]]
id = "light"
kind = "verdict_light"
at = { col = 0, row = 0, w = 8, h = 4 }
bind = "result.verdict"
states = { pass = "PASS", warn = "CHECK", fail = "FAIL", none = "NOT CHECKED" }

# The reading beside it
[[element]]
id = "gap"
kind = "value"
at = { col = 8, row = 0, w = 6, h = 2 }
label = "Gap"
)";

// Works on the copy of the example that the base class puts in `line`. Most tests write
// `kMainView` first, run one or more verbs and compare the saved text with an edited copy of that
// constant, so any change to the constant's text reaches the expected strings and their lengths.
class HmiEditTest : public HmiFolderTest {
 protected:
  // Reads the saved screen, not its draft; the draft test reads that one by its own path.
  std::string main_text() const { return folder_.read(view_file("main")); }
  void write_main(const std::string& text = kMainView) const {
    folder_.write(view_file("main"), text);
  }

  // Runs a refused verb and checks that it left the screen and its draft as they were.
  ProgramOutput refused(const std::vector<std::string>& words, int exit_code) {
    // Read before the run, so the screen has to exist when a test calls this. Since every call
    // compares with its own starting text, one test can chain many refusals on the same file.
    const std::string before = main_text();
    const ProgramOutput run = hmi(words);
    EXPECT_EQ(run.exit_code, exit_code) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(main_text(), before);
    // A refusal must not leave a draft either, because the next edit through a draft pipeline
    // would read it.
    EXPECT_FALSE(anything_at(cli::draft_path_of(view_file("main"))));
    return run;
  }
};

// ---- add

TEST_F(HmiEditTest, AddPlacesLightsOnTheFirstFreePlaces) {
  ASSERT_EQ(hmi({"new", line(), "main"}).exit_code, 0);
  // The search goes along a row before it goes down. Three lights of width 8 fill the 24 columns,
  // so the fourth starts at column 0 on row 4, just under the first.
  const std::vector<std::string> places = {"0,0,8,4", "8,0,8,4", "16,0,8,4", "0,4,8,4"};
  for (std::size_t i = 0; i < places.size(); ++i) {
    const std::string id = "l" + std::to_string(i + 1);
    const ProgramOutput run = hmi({"add", line(), "main", id, "verdict_light", "--json"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // `add` takes `--json` but still prints its tab-separated line.
    EXPECT_EQ(run.out, id + "\tverdict_light\t" + places[i] + "\n");
  }
  const std::string text = main_text();
  // With no options given, the entry still gets all four words of `states`, written after `id`,
  // `kind` and `at`.
  EXPECT_NE(text.find("[[element]]\n"
                      "id = \"l1\"\n"
                      "kind = \"verdict_light\"\n"
                      "at = { col = 0, row = 0, w = 8, h = 4 }\n"
                      "states = { pass = \"PASS\", warn = \"CHECK\", fail = \"FAIL\", none = "
                      "\"NOT CHECKED\" }\n"),
            std::string::npos)
      << text;
  // These lights have no binding, so there is no node to take a diagnosis from.
  EXPECT_EQ(text.find("diagnosis"), std::string::npos);
}

TEST_F(HmiEditTest, AddNarrowsToTheRowsAndOverlapsOnAFullScreen) {
  ASSERT_EQ(hmi({"new", line(), "main", "--rows", "6"}).exit_code, 0);
  // On six rows an image is 12 by 6, so two of them cover the 24 columns completely and leave
  // nothing free for the third.
  EXPECT_EQ(hmi({"add", line(), "main", "img", "image"}).out, "img\timage\t0,0,12,6\n");
  EXPECT_EQ(hmi({"add", line(), "main", "img2", "image"}).out, "img2\timage\t12,0,12,6\n");
  // No free place of its size: it goes at the top left, over the others, and is written.
  const ProgramOutput full = hmi({"add", line(), "main", "img3", "image"});
  // Overlapping is not an error for `add`: the exit code is 0 and the place printed is the one
  // written.
  EXPECT_EQ(full.exit_code, 0) << full.err;
  EXPECT_EQ(full.out, "img3\timage\t0,0,12,6\n");
  EXPECT_NE(main_text().find("id = \"img3\""), std::string::npos);
}

TEST_F(HmiEditTest, AddGivesABoundLightTheDiagnosisItsNodeHas) {
  // Writes another pipeline under the same name `line`, in place of the example, and adds a status
  // node `check` to it.
  inspection("line", std::string(kScreensPipeline) + R"(
[[node]]
id = "check"
type = "status"
params = { expression = "cam.status" }
)");
  ASSERT_EQ(hmi({"new", line(), "main"}).exit_code, 0);
  struct Case {
    std::string id;
    std::string bind;
    std::string diagnosis;  // the line written, or empty for none
  };
  // `result` yields both lists and `check` only the failed one. For `gap` and for `later` no
  // diagnosis is written, yet the add succeeds and the binding is written as given.
  const std::vector<Case> cases = {
      {"both", "result.verdict",
       "diagnosis = { fail = \"result.failed\", none = \"result.absent\" }\n"},
      {"fail_only", "check.verdict", "diagnosis = { fail = \"check.failed\" }\n"},
      {"no_lists", "gap.verdict", ""},
      {"missing", "later.verdict", ""},
  };
  for (const Case& c : cases) {
    const ProgramOutput run = hmi({"add", line(), "main", c.id, "verdict_light", "--bind", c.bind});
    ASSERT_EQ(run.exit_code, 0) << c.id << ": " << run.err;
    const std::string text = main_text();
    const std::size_t at = text.find("id = \"" + c.id + "\"");
    // Cuts out the text of this element alone, so that a diagnosis of an earlier light cannot
    // satisfy the search. For the last element the inner find gives npos, and the huge count makes
    // substr run to the end of the text.
    const std::string element = text.substr(at, text.find("[[element]]", at) - at);
    EXPECT_NE(element.find("bind = \"" + c.bind + "\"\n"), std::string::npos) << element;
    if (c.diagnosis.empty()) {
      EXPECT_EQ(element.find("diagnosis"), std::string::npos) << element;
    } else {
      EXPECT_NE(element.find(c.diagnosis), std::string::npos) << element;
    }
  }
}

TEST_F(HmiEditTest, AddWritesTheSetEntries) {
  ASSERT_EQ(hmi({"new", line(), "main"}).exit_code, 0);
  // Blanks around the key and the value are dropped. The dotted key replaces one word of the
  // default table, and the other three words stay.
  ASSERT_EQ(hmi({"add", line(), "main", "light", "verdict_light", "--set", " states.pass = OK "})
                .exit_code,
            0);
  EXPECT_NE(main_text().find("at = { col = 0, row = 0, w = 8, h = 4 }\n"
                             "states = { pass = \"OK\", warn = \"CHECK\", fail = \"FAIL\", none = "
                             "\"NOT CHECKED\" }\n"),
            std::string::npos)
      << main_text();
  // The place ends exactly on the last column, 20 + 4 = 24. The value `false` is written as a bare
  // boolean, not as text.
  const ProgramOutput clock =
      hmi({"add", line(), "main", "clock", "clock", "--at", "20,11,4,1", "--set", "seconds=false"});
  EXPECT_EQ(clock.out, "clock\tclock\t20,11,4,1\n") << clock.err;
  EXPECT_NE(main_text().find("seconds = false\n"), std::string::npos);
  // Nothing after the equals sign means an empty string. When a key is given twice the last one
  // wins, so `decimals` is 1 and is written once.
  ASSERT_EQ(hmi({"add", line(), "main", "v", "value", "--set", "label=", "--set", "decimals=3",
                 "--set", "decimals=1"})
                .exit_code,
            0);
  EXPECT_NE(main_text().find("label = \"\"\ndecimals = 1\n"), std::string::npos) << main_text();
}

TEST_F(HmiEditTest, AddRefusesBeforeReadingAnyFile) {
  // The view does not exist: each of these is refused before it is looked for.
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  const std::string at_pipeline = line();
  // Each row holds the words after the view name. They cover the id, the kind, an option without
  // its value, a malformed value, an unknown option, and an option the kind does not take.
  const std::vector<Case> cases = {
      {{"1x", "value"},
       "`1x` cannot name an element: use letters, digits, `_` and `-`, starting with a letter, "
       "such as `light` or `seat_gap`"},
      {{"v", "Value"},
       "`Value` is not a kind of element. It is one of: verdict_light, value, counter, "
       "cycle_time, image, text, logo, clock, number, select, recipe, button"},
      {{"v", "value", "--at"}, "--at needs col,row,w,h"},
      {{"v", "value", "--bind"}, "--bind needs a member reference"},
      {{"v", "value", "--set"}, "--set needs key=value"},
      {{"v", "value", "--set", "label"}, "--set needs key=value, not `label`"},
      {{"v", "value", "--at", "1,2,3"},
       "`1,2,3` is not a place. Write col,row,w,h, such as 0,0,8,4"},
      {{"v", "value", "--size", "3"}, "unknown option '--size'"},
      {{"c", "clock", "--bind", "result.verdict"}, "a clock binds nothing, so it takes no --bind"},
  };
  for (const Case& c : cases) {
    // The view `nowhere` is named in every call, so looking for it first would give a different
    // error from the one expected.
    std::vector<std::string> words = {"add", at_pipeline, "nowhere"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const ProgramOutput run = hmi(words);
    EXPECT_EQ(run.exit_code, 64) << c.message;
    EXPECT_EQ(run.err, hmi_usage_text(c.message));
  }
  // An unknown setting is also found before the view is looked for, but it exits with 3 and a
  // plain error, without the usage lines.
  const ProgramOutput key = hmi({"add", line(), "nowhere", "v", "value", "--set", "colour=red"});
  EXPECT_EQ(key.exit_code, 3);
  EXPECT_EQ(key.err,
            "error: `colour` is not a setting of a value. It has: bind, label, decimals, units, "
            "size\n");
}

TEST_F(HmiEditTest, AddRefusalsLeaveTheScreenAsItWas) {
  write_main();
  EXPECT_EQ(refused({"add", line(), "main", "gap", "value"}, 3).err,
            "error: view `main` already has an element `gap`. Pick another id, or change that one "
            "with `hmi set`\n");
  // `abc` is not a number, so it is taken as the text "abc", and the check of the setting's type
  // then refuses it.
  EXPECT_EQ(refused({"add", line(), "main", "v", "value", "--set", "decimals=abc"}, 3).err,
            "error: element `v`: `decimals` is `\"abc\"`, and it must be a whole number\n");
  // The place runs past the right edge: 20 + 6 = 26 on a grid of 24 columns.
  const ProgramOutput off_grid =
      refused({"add", line(), "main", "v", "value", "--at", "20,0,6,2"}, 3);
  EXPECT_NE(off_grid.err, "");
  // A light bound to a picture cannot show it: the guard refuses.
  const ProgramOutput cannot =
      refused({"add", line(), "main", "pic", "verdict_light", "--bind", "cam.image"}, 3);
  // Only the start and the end are compared: the message opens with the element's id and closes by
  // saying that nothing was written.
  EXPECT_TRUE(cannot.err.starts_with("error: `pic`: ")) << cannot.err;
  EXPECT_TRUE(cannot.err.ends_with(". Nothing was written.\n")) << cannot.err;
}

// ---- set

TEST_F(HmiEditTest, SetChangesOneEntryWhereItStands) {
  write_main();
  // Each call edits the file the one before it left. The old value is shown as `(default)` while
  // the file has no such entry, otherwise as it stands in the file; the new one is shown as it was
  // typed.
  ProgramOutput run = hmi({"set", line(), "main", "gap", "decimals", "9"});
  EXPECT_EQ(run.out, "gap.decimals\t(default) -> 9\n") << run.err;
  // The inner double quotes belong to the word the program receives, and they make 12 a text
  // instead of an integer.
  run = hmi({"set", line(), "main", "gap", "label", "\"12\""});
  EXPECT_EQ(run.out, "gap.label\t\"Gap\" -> \"12\"\n") << run.err;
  run = hmi({"set", line(), "main", "gap", "bind", "result.verdict"});
  EXPECT_EQ(run.out, "gap.bind\t(default) -> result.verdict\n") << run.err;
  // The second `bind` replaces the entry the first one added, so the file ends with one `bind`
  // line and not two.
  run = hmi({"set", line(), "main", "gap", "bind", "cam.picture"});
  EXPECT_EQ(run.out, "gap.bind\t\"result.verdict\" -> cam.picture\n") << run.err;
  // A dotted key reaches into the inline table and changes that one word only.
  run = hmi({"set", line(), "main", "light", "states.pass", "GOOD"});
  EXPECT_EQ(run.out, "light.states.pass\t\"PASS\" -> GOOD\n") << run.err;
  std::string expected = kMainView;
  // `label` is changed in place, while `decimals` and `bind` are new entries and follow it in the
  // order they were first set. The 14 is the length of the old label line with its newline.
  expected.replace(expected.find("label = \"Gap\"\n"), 14,
                   "label = \"12\"\ndecimals = 9\nbind = \"cam.picture\"\n");
  // Comments, blank lines and the other words of `states` have to survive unchanged, since the
  // whole text is compared.
  expected.replace(expected.find("pass = \"PASS\""), 13, "pass = \"GOOD\"");
  EXPECT_EQ(main_text(), expected);
}

TEST_F(HmiEditTest, SetRenamesOnlyTheId) {
  write_main();
  // `id` is a key of `set` too, but its line is printed in another form: the old id, the word
  // `id`, and the change.
  const ProgramOutput run = hmi({"set", line(), "main", "gap", "id", "width"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "gap\tid\tgap -> width\n");
  std::string expected = kMainView;
  expected.replace(expected.find("id = \"gap\""), 10, "id = \"width\"");
  EXPECT_EQ(main_text(), expected);
}

TEST_F(HmiEditTest, SetRefusalsLeaveTheScreenAsItWas) {
  write_main();
  // A bare 12 is the integer 12, which a label cannot be; in double quotes it is the text.
  EXPECT_EQ(refused({"set", line(), "main", "gap", "label", "12"}, 3).err,
            "error: element `gap`: `label` must be a string\n");
  // Renaming an element to the id it already has is refused like any other taken id, not accepted
  // as no change.
  EXPECT_EQ(refused({"set", line(), "main", "gap", "id", "gap"}, 3).err,
            "error: view `main` already has an element `gap`\n");
  EXPECT_EQ(refused({"set", line(), "main", "gap", "id", "light"}, 3).err,
            "error: view `main` already has an element `light`\n");
  // A malformed id is a usage error with exit code 64, whereas a well-formed but taken id exits
  // with 3.
  EXPECT_EQ(refused({"set", line(), "main", "gap", "id", "1x"}, 64).err,
            hmi_usage_text("`1x` cannot name an element: use letters, digits, `_` and `-`, "
                           "starting with a letter, such as `light` or `seat_gap`"));
  // `at` and `kind` are keys of every element, yet `set` changes neither: the first belongs to
  // `move`, and the second would leave settings of another kind behind.
  EXPECT_EQ(refused({"set", line(), "main", "gap", "at", "0,0,1,1"}, 3).err,
            "error: a place is set with `hmi move <pipeline> <view> gap col,row,w,h`\n");
  EXPECT_EQ(refused({"set", line(), "main", "gap", "kind", "counter"}, 3).err,
            "error: an element's kind cannot change, because its settings are its kind's. Remove "
            "`gap` and add a counter\n");
  EXPECT_EQ(refused({"set", line(), "main", "gap", "colour", "red"}, 3).err,
            "error: `colour` is not a setting of a value. It has: bind, label, decimals, units, "
            "size\n");
  // `label` holds plain text, so there is nothing below it for a dotted key to name.
  EXPECT_EQ(refused({"set", line(), "main", "gap", "label.x", "1"}, 3).err,
            "error: `label` is a value, not a table, so `label.x` cannot be set\n");
  // The message lists the ids in the order they stand in the file.
  EXPECT_EQ(refused({"set", line(), "main", "nope", "label", "x"}, 3).err,
            "error: there is no element `nope` in view `main`. It has: light, gap\n");
  EXPECT_TRUE(refused({"set", line(), "main", "light", "bind", "cam.image"}, 3)
                  .err.ends_with(". Nothing was written.\n"));
}

// ---- unset

TEST_F(HmiEditTest, UnsetTakesTheEntryAwayOnce) {
  write_main();
  // The first call removes the line. The second finds none and says so, which makes `unset`
  // harmless to repeat.
  EXPECT_EQ(hmi({"unset", line(), "main", "gap", "label"}).out, "gap.label\tback to the default\n");
  EXPECT_EQ(hmi({"unset", line(), "main", "gap", "label"}).out, "gap.label\talready the default\n");
  EXPECT_EQ(hmi({"unset", line(), "main", "light", "states"}).out,
            "light.states\tback to the default\n");
  // The whole `states` table went with the call before, so a word inside it is already at its
  // default.
  EXPECT_EQ(hmi({"unset", line(), "main", "light", "states.pass"}).out,
            "light.states.pass\talready the default\n");
  std::string expected = kMainView;
  expected.erase(expected.find("label = \"Gap\"\n"), 14);
  // Removes the `states` line with its own newline, up to but not including the blank line, so the
  // comment of the next element stays set apart. All three positions are worked out before the
  // text changes.
  expected.erase(expected.find("states = "),
                 expected.find("\n\n# The reading") + 1 - expected.find("states = "));
  EXPECT_EQ(main_text(), expected);
}

TEST_F(HmiEditTest, UnsetRefusals) {
  // The three keys every element has are refused before anything is read.
  for (const std::string key : {"kind", "id", "at"}) {
    const ProgramOutput run = hmi({"unset", line(), "nowhere", "gap", key});
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.err,
              "error: every element has an `" + key + "`; it can be changed, not taken away\n");
  }
  write_main();
  // Both refusals carry the same text as those of `set`, even though the verb here takes an entry
  // away.
  EXPECT_EQ(refused({"unset", line(), "main", "gap", "label.x"}, 3).err,
            "error: `label` is a value, not a table, so `label.x` cannot be set\n");
  EXPECT_EQ(refused({"unset", line(), "main", "gap", "states"}, 3).err,
            "error: `states` is not a setting of a value. It has: bind, label, decimals, units, "
            "size\n");
}

// ---- move

TEST_F(HmiEditTest, MoveReplacesThePlaceWhereItStands) {
  write_main();
  // Blanks around the numbers and a leading plus sign are accepted; the output shows the plain
  // form.
  const ProgramOutput run = hmi({"move", line(), "main", "gap", " 8, 4 ,6,+2"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "gap\t8,4,6,2\n");
  std::string expected = kMainView;
  // Only the row differs, since the width and height given equal the old ones. The 23 characters
  // run from `at` to the row's digit.
  expected.replace(expected.find("at = { col = 8, row = 0"), 23, "at = { col = 8, row = 4");
  EXPECT_EQ(main_text(), expected);
}

TEST_F(HmiEditTest, MoveChecksThePlaceFirst) {
  // A malformed place is a usage error before the view is looked for, so `nowhere` is not
  // mentioned.
  EXPECT_EQ(hmi({"move", line(), "nowhere", "gap", "1,2,3"}).err,
            hmi_usage_text("`1,2,3` is not a place. Write col,row,w,h, such as 0,0,8,4"));
  write_main();
  // Off the grid is told before the id is looked for, even for an id that does not exist.
  const ProgramOutput off = refused({"move", line(), "main", "nope", "20,0,5,1"}, 3);
  EXPECT_EQ(off.err.find("there is no element"), std::string::npos) << off.err;
  // This place fits the grid, so the check moves on to the id. That it would cover the light plays
  // no part.
  EXPECT_EQ(refused({"move", line(), "main", "nope", "0,0,5,1"}, 3).err,
            "error: there is no element `nope` in view `main`. It has: light, gap\n");
}

// ---- rm and delete

TEST_F(HmiEditTest, RmTakesTheElementAndItsComment) {
  write_main();
  EXPECT_EQ(hmi({"rm", line(), "main", "gap"}).out, "removed gap\n");
  const std::string text = main_text();
  // The comment above an element goes with it, while the other element keeps its own comment
  // directly above its header.
  EXPECT_EQ(text.find("The reading beside it"), std::string::npos) << text;
  EXPECT_NE(text.find("# The big light the operator reads\n[[element]]\nid = \"light\""),
            std::string::npos)
      << text;
  EXPECT_EQ(hmi({"rm", line(), "main", "light"}).out, "removed light\n");
  EXPECT_EQ(main_text().find("[[element]]"), std::string::npos);
  // Still a screen: an element can be added to it again.
  EXPECT_EQ(hmi({"add", line(), "main", "again", "clock"}).out, "again\tclock\t0,0,4,1\n");
  EXPECT_EQ(refused({"rm", line(), "main", "gap"}, 3).err,
            "error: there is no element `gap` in view `main`. It has: again\n");
}

TEST_F(HmiEditTest, DeleteRemovesEvenAScreenThatNoLongerReads) {
  // An array that is never closed is not valid TOML, so a `delete` that had to parse the screen
  // first would fail here.
  write_main("view_version = [\n");
  const ProgramOutput run = hmi({"delete", line(), "main"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "deleted hmi/main.view.toml\n");
  EXPECT_FALSE(anything_at(view_file("main")));

  // The second call finds no file. As the folder holds no other screen, the list of views reads
  // `none yet` and names the command that makes one.
  const ProgramOutput missing = hmi({"delete", line(), "main"});
  EXPECT_EQ(missing.exit_code, 3);
  EXPECT_TRUE(missing.err.starts_with("error: there is no view `main` in " + line() +
                                      ": hmi/main.view.toml does not exist. The views here are: "
                                      "none yet (`velmor hmi new`)"))
      << missing.err;
}

TEST_F(HmiEditTest, DeleteNeverLeavesTheScreensFolder) {
  write_main();
  // This is the file the name `../up` would reach from the `hmi` folder. It must still be there
  // after the refusal.
  folder_.write(root_ / "line" / "up.view.toml", "not a view");
  const ProgramOutput run = hmi({"delete", line(), "../up"});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_TRUE(run.err.starts_with("error: there is no view `../up` in ")) << run.err;
  EXPECT_TRUE(anything_at(root_ / "line" / "up.view.toml"));
}

// ---- through the working copy

TEST_F(HmiEditTest, ThroughTheDraftTheSavedScreenStaysUntouched) {
  write_main();
  // The draft pipeline lies beside the saved one. Passing its path as the pipeline argument is
  // what sends the edits to the draft of the screen.
  const fs::path draft_pipeline = root_ / "line" / ".pipeline.draft.toml";
  fs::copy_file(root_ / "line" / "pipeline.toml", draft_pipeline);
  const std::string draft = draft_pipeline.string();
  const fs::path view_draft = cli::draft_path_of(view_file("main"));

  EXPECT_EQ(hmi({"set", draft, "main", "gap", "label", "Width"}).out,
            "gap.label\t\"Gap\" -> Width\n");
  // The saved screen keeps its text; the new label is found in the draft only.
  EXPECT_EQ(main_text(), kMainView);
  EXPECT_NE(folder_.read(view_draft).find("label = \"Width\""), std::string::npos);
  // The next edit reads the draft; changed back, the draft goes.
  EXPECT_EQ(hmi({"set", draft, "main", "gap", "label", "Gap"}).out,
            "gap.label\t\"Width\" -> Gap\n");
  // The old value printed was `Width`, so the edit started from the draft. Once the result equals
  // the saved screen again, no draft is kept.
  EXPECT_FALSE(anything_at(view_draft));
  EXPECT_EQ(main_text(), kMainView);

  // Deleting through the draft leaves the saved file in place and puts a marker beside it.
  EXPECT_EQ(hmi({"delete", draft, "main"}).out, "deleted hmi/main.view.toml\n");
  EXPECT_EQ(main_text(), kMainView);
  EXPECT_TRUE(anything_at(cli::deletion_marker_of(view_file("main"))));
  // With the marker there the screen counts as gone for the draft pipeline, so an edit is refused
  // although the saved file still exists.
  EXPECT_EQ(hmi({"set", draft, "main", "gap", "label", "x"}).exit_code, 3);
}

}  // namespace
}  // namespace velmor::test
