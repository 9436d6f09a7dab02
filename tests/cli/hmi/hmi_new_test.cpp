// `velmor hmi new` and `velmor hmi state` on a copy of the bundled example.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/edit/working_copy.hpp"
#include "cli/hmi/hmi_fixture.hpp"
#include "screens/view_reader.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;

// Adds nothing to the fixture; a class of its own gives these tests their own suite name.
class HmiNewTest : public HmiFolderTest {};

// The whole file is compared as text, so a change to the defaults, the order of the keys or the
// blank line shows up here. Without `--title` the view's name serves as its title.
TEST_F(HmiNewTest, WritesTheSevenLinesAndNamesTheFile) {
  const ProgramOutput run = hmi({"new", line(), "sup"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "sup\thmi/sup.view.toml\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(folder_.read(view_file("sup")),
            "view_version = 1\n"
            "\n"
            "[view]\n"
            "title = \"sup\"\n"
            "columns = 24\n"
            "rows = 12\n"
            "theme = \"dark\"\n");
}

// An option given twice takes its last value: `+8` then `20` gives 20 rows, and `Supervisor`
// replaces `First`. The columns stay at 24.
TEST_F(HmiNewTest, OptionsReplaceTheDefaults) {
  const ProgramOutput run = hmi({"new", line(), "sup", "--rows", "+8", "--theme", "light",
                                 "--title", "First", "--rows", "20", "--title", "Supervisor"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(folder_.read(view_file("sup")),
            "view_version = 1\n\n[view]\ntitle = \"Supervisor\"\ncolumns = 24\nrows = 20\n"
            "theme = \"light\"\n");
  // A run of its own, because the `+8` above was overridden. The sign is accepted but not written,
  // and the newlines around `rows = 8` keep a longer number from matching.
  ASSERT_EQ(hmi({"new", line(), "plus", "--rows", "+8"}).exit_code, 0);
  EXPECT_NE(folder_.read(view_file("plus")).find("\nrows = 8\n"), std::string::npos);
}

// Each refused name breaks the rule in its own way: a capital, a leading `_` or `-`, a letter
// outside ASCII, a dot, and a path. All give the usage exit code 64 and create no view.
TEST_F(HmiNewTest, NamesFollowTheViewNameRule) {
  for (const std::string name : {"Line3", "_x", "-x", "caf\xc3\xa9", "a.b", "../up"}) {
    const ProgramOutput run = hmi({"new", line(), name});
    EXPECT_EQ(run.exit_code, 64) << name;
    EXPECT_EQ(run.err, hmi_usage_text("`" + name +
                                      "` cannot name a view: use lower-case letters, digits, `_` "
                                      "and `-`, starting with a letter or digit, such as `line3` "
                                      "or `supervisor`"));
    EXPECT_FALSE(anything_at(view_file(name)));
  }
  // Where `../up` would have landed: one step up from `hmi`, in the inspection's own folder.
  EXPECT_FALSE(anything_at(root_ / "line" / "up.view.toml"));
  // After the refusals, so that a file system that ignores case (Windows') never finds
  // `Line3` in `line3`.
  for (const std::string name : {"line3", "3d-view", "a_b"}) {
    const ProgramOutput run = hmi({"new", line(), name});
    EXPECT_EQ(run.exit_code, 0) << name << ": " << run.err;
    EXPECT_EQ(run.out, name + "\thmi/" + name + ".view.toml\n");
  }
}

// Rows run from 1 to 96, and the cases include the nearest values outside, 0 and 97. The
// twenty-digit number does not fit in 64 bits and must get the same message instead of wrapping
// round to some other count. Themes are matched by case, so `Dark` is refused.
TEST_F(HmiNewTest, BadOptionsAreUsageErrors) {
  struct Case {
    std::vector<std::string> options;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--rows", "0"}, "--rows is 1 to 96, not `0`"},
      {{"--rows", "97"}, "--rows is 1 to 96, not `97`"},
      {{"--rows", "x"}, "--rows is 1 to 96, not `x`"},
      {{"--rows", "99999999999999999999"}, "--rows is 1 to 96, not `99999999999999999999`"},
      {{"--theme", "Dark"}, "--theme is one of: dark, light"},
      {{"--rows"}, "--rows needs a number of rows"},
      {{"--title"}, "--title needs a title"},
      {{"--rows", "4", "--theme"}, "--theme needs dark or light"},
      {{"--size", "3"}, "unknown option '--size'"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"new", line(), "sup"};
    // The bad options follow a valid inspection and name, so nothing else in the command can be
    // the cause of the refusal.
    words.insert(words.end(), c.options.begin(), c.options.end());
    const ProgramOutput run = hmi(words);
    EXPECT_EQ(run.exit_code, 64) << c.message;
    EXPECT_EQ(run.err, hmi_usage_text(c.message));
    // Not even the `hmi` folder may appear: the options are checked before anything is created.
    EXPECT_FALSE(anything_at(root_ / "line" / "hmi")) << c.message;
  }
}

TEST_F(HmiNewTest, TitleWithQuoteAndBackslashReadsBack) {
  const std::string title = "Gap \"A\" \\ B";
  ASSERT_EQ(hmi({"new", line(), "sup", "--title", title}).exit_code, 0);
  const Result<screens::View> view =
      screens::read_view("sup", "hmi/sup.view.toml", folder_.read(view_file("sup")));
  ASSERT_TRUE(view.ok()) << view.error().text();
  EXPECT_EQ(view->title, title);
}

TEST_F(HmiNewTest, AnExistingViewIsKept) {
  ASSERT_EQ(hmi({"new", line(), "sup"}).exit_code, 0);
  const std::string before = folder_.read(view_file("sup"));
  // `--rows 3` would produce a different file, so comparing the text before and after does show
  // whether the view was overwritten. The command itself is well formed, hence exit code 3 and not
  // 64.
  const ProgramOutput again = hmi({"new", line(), "sup", "--rows", "3"});
  EXPECT_EQ(again.exit_code, 3);
  EXPECT_EQ(
      again.err,
      "error: there is already a view `sup` (hmi/sup.view.toml). Pick another name, or change "
      "that one with `velmor hmi add | move | set`\n");
  EXPECT_EQ(folder_.read(view_file("sup")), before);
}

// The output names the view as it will be called once saved, while the file itself is written to
// the draft path that belongs to that name.
TEST_F(HmiNewTest, ThroughTheDraftTheSavedFolderStaysUntouched) {
  const fs::path draft_pipeline = root_ / "line" / ".pipeline.draft.toml";
  fs::copy_file(root_ / "line" / "pipeline.toml", draft_pipeline);
  const ProgramOutput run = hmi({"new", draft_pipeline.string(), "sup"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "sup\thmi/sup.view.toml\n");
  EXPECT_FALSE(anything_at(view_file("sup")));
  EXPECT_TRUE(anything_at(cli::draft_path_of(view_file("sup"))));
  // The view exists in the working copy now, and only there.
  EXPECT_EQ(hmi({"new", draft_pipeline.string(), "sup"}).exit_code, 3);
  // The saved folder does not see the draft's view, so the name is still free there. This run
  // writes the saved view, so it has to follow the check that the saved folder was untouched.
  EXPECT_EQ(hmi({"new", line(), "sup"}).exit_code, 0);
}

class HmiStateTest : public HmiFolderTest {};

TEST_F(HmiStateTest, SaysWhereTheFloorStateIsKept) {
  // With nothing else set, the store lies in `.velmor` beside the pipeline and takes its name from
  // the pipeline file: `pipeline.toml` gives `pipeline.state.toml`.
  const std::string fallback = (root_ / "line" / ".velmor" / "pipeline.state.toml").string() + "\n";
  ProgramOutput run = hmi({"state", line()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, fallback);
  // Asking for the path only reports it; the folder must not be created by the question.
  EXPECT_FALSE(anything_at(root_ / "line" / ".velmor"));

  env_.set("VELMOR_STATE", "");
  EXPECT_EQ(hmi({"state", line()}).out, fallback);

  // The draft shares the saved pipeline's store.
  const fs::path draft_pipeline = root_ / "line" / ".pipeline.draft.toml";
  fs::copy_file(root_ / "line" / "pipeline.toml", draft_pipeline);
  EXPECT_EQ(hmi({"state", draft_pipeline.string()}).out, fallback);

  // A path set in the environment replaces the one worked out from the pipeline and is printed as
  // given.
  env_.set("VELMOR_STATE", "/floor/state.toml");
  EXPECT_EQ(hmi({"state", line()}).out, "/floor/state.toml\n");
}

// The pipeline's text is the same as the example's, so only its place differs. From
// `proj/nodes/.bench/gauge.toml` the store goes up to the project, `proj/.velmor`, and keeps the
// file's own name, as `gauge.state.toml`.
TEST_F(HmiStateTest, ABenchPipelineUsesTheProjectFolder) {
  const fs::path bench =
      folder_.write("proj/nodes/.bench/gauge.toml", folder_.read(root_ / "line" / "pipeline.toml"));
  const ProgramOutput run = hmi({"state", bench.string()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, (root_ / "proj" / ".velmor" / "gauge.state.toml").string() + "\n");
}

}  // namespace
}  // namespace velmor::test
