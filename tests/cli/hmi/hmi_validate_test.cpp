// `velmor hmi validate` and the screens in `velmor validate` and `velmor run`, run as the program
// on the inspection of the screens fixture: what each prints where, and its exit code.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/edit/working_copy.hpp"
#include "screens_fixture.hpp"

namespace velmor::test {
namespace {

// Two elements sharing cells: each warns of the other.
constexpr std::string_view kOverlap = R"toml([[element]]
id = "t1"
kind = "text"
at = { col = 0, row = 0, w = 6, h = 1 }

[[element]]
id = "t2"
kind = "clock"
at = { col = 2, row = 0, w = 4, h = 1 }
)toml";

constexpr const char* kUnboundLine =
    "hmi/main.view.toml:14:1: error: gap: it is bound to nothing, so on the line it would show "
    "nothing. Bind it to a number, a word, a yes/no, a status or a point [hmi.binding]\n";
constexpr const char* kUnboundJson =
    R"({"check":"hmi.binding","element":"gap","file":"hmi/main.view.toml","line":14,"message":"it is bound to nothing, so on the line it would show nothing. Bind it to a number, a word, a yes/no, a status or a point","severity":"error"})";

class HmiValidate : public ScreensFixture {
 protected:
  void SetUp() override { line_ = inspection(); }
  std::string line_text() const { return line_.string(); }

  std::filesystem::path line_;
};

TEST_F(HmiValidate, AnInspectionWithoutScreensHasNothingToSay) {
  ProgramOutput plain = velmor({"hmi", "validate", line_text()});
  EXPECT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_EQ(plain.out, "");
  EXPECT_EQ(plain.err, "");

  // Neither a text file beside the views nor a folder named like one is a view.
  write_screen(line_, "notes.txt", "not a view");
  write_screen(line_, "old.view.toml/inside.txt", "a folder");
  ProgramOutput json = velmor({"hmi", "validate", line_text(), "--json"});
  EXPECT_EQ(json.exit_code, 0) << json.err;
  EXPECT_EQ(json.out, "{\"problems\":[]}\n");
  EXPECT_EQ(json.err, "");
}

TEST_F(HmiValidate, AWarningPassesAndAnUnfinishedErrorFails) {
  write_screen(line_, "main.view.toml",
               view_text(std::string(kGoodLight) + "\n" + std::string(kUnboundGap)));
  write_screen(line_, "side.view.toml", view_text(kOverlap));

  ProgramOutput side = velmor({"hmi", "validate", line_text(), "side"});
  EXPECT_EQ(side.exit_code, 0) << side.err;
  EXPECT_EQ(side.out, "");
  EXPECT_EQ(side.err,
            "hmi/side.view.toml:7:1: warning: t1: it overlaps `t2`, so one of them hides part of "
            "the other [hmi.layout]\n"
            "hmi/side.view.toml:12:1: warning: t2: it overlaps `t1`, so one of them hides part of "
            "the other [hmi.layout]\n");

  ProgramOutput main = velmor({"hmi", "validate", line_text(), "main", "--json"});
  EXPECT_EQ(main.exit_code, 3) << main.err;
  EXPECT_EQ(main.out, std::string("{\"problems\":[") + kUnboundJson + "]}\n");
  EXPECT_EQ(main.err, "");

  // Every view, by name.
  ProgramOutput all = velmor({"hmi", "validate", line_text()});
  EXPECT_EQ(all.exit_code, 3);
  EXPECT_EQ(all.out, "");
  EXPECT_TRUE(all.err.starts_with(kUnboundLine)) << all.err;
  EXPECT_NE(all.err.find("\nhmi/side.view.toml:7:1: warning: t1:"), std::string::npos) << all.err;
}

TEST_F(HmiValidate, AViewThatDoesNotReadIsOneErrorAndTheOthersAreChecked) {
  write_screen(line_, "a.view.toml", "view_version = [\n");
  write_screen(line_, "b.view.toml", view_text(kUnboundGap));
  ProgramOutput out = velmor({"hmi", "validate", line_text()});
  EXPECT_EQ(out.exit_code, 3);
  EXPECT_TRUE(out.err.starts_with(
      "hmi/a.view.toml:1:1: error: reading hmi/a.view.toml: not a TOML document: "))
      << out.err;
  EXPECT_TRUE(
      out.err.ends_with(" [hmi.read]\nhmi/b.view.toml:7:1: error: gap: it is bound to "
                        "nothing, so on the line it would show nothing. Bind it to a "
                        "number, a word, a yes/no, a status or a point [hmi.binding]\n"))
      << out.err;
}

TEST_F(HmiValidate, ANamedViewMustExist) {
  write_screen(line_, "main.view.toml", view_text(kGoodLight));
  ProgramOutput out = velmor({"hmi", "validate", line_text(), "other"});
  EXPECT_EQ(out.exit_code, 3);
  EXPECT_EQ(out.out, "");
  EXPECT_TRUE(out.err.starts_with("error: there is no view `other` in " + line_text() +
                                  ": hmi/other.view.toml does not exist. The views here are: "
                                  "main: "))
      << out.err;
}

// A view that is there but cannot be read as text is told as such, never as one that is missing.
TEST_F(HmiValidate, AViewThatIsNotUtf8IsNoMissingOne) {
  write_screen(line_, "main.view.toml", "title = \"caf\xe9\"\n");
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"hmi", "validate", line_text(), "main"},
        std::vector<std::string>{"hmi", "show", line_text(), "main"}}) {
    const ProgramOutput out = velmor(words);
    EXPECT_EQ(out.exit_code, 3) << words[1];
    EXPECT_EQ(out.err, "error: reading hmi/main.view.toml: stream did not contain valid UTF-8\n")
        << words[1];
  }
}

TEST_F(HmiValidate, TheDraftsViewsAreTheOnesValidated) {
  const std::filesystem::path draft = line_ / ".pipeline.draft.toml";
  folder_.write(draft, kScreensPipeline);
  // `kept` is deleted in the working copy; `fresh` exists only there.
  write_screen(line_, "kept.view.toml", view_text(kUnboundGap));
  write_screen(line_, ".kept.view.toml.draft.deleted", "");
  write_screen(line_, ".fresh.view.draft.toml", view_text(kOverlap));

  ProgramOutput through = velmor({"hmi", "validate", draft.string()});
  EXPECT_EQ(through.exit_code, 0) << through.err;
  EXPECT_TRUE(through.err.starts_with("hmi/fresh.view.toml:7:1: warning: t1: it overlaps"))
      << through.err;
  EXPECT_EQ(through.err.find("kept"), std::string::npos) << through.err;

  // The saved files alone.
  ProgramOutput saved = velmor({"hmi", "validate", line_text()});
  EXPECT_EQ(saved.exit_code, 3);
  EXPECT_TRUE(saved.err.starts_with("hmi/kept.view.toml:7:1: error: gap:")) << saved.err;
  EXPECT_EQ(saved.err.find("fresh"), std::string::npos) << saved.err;
}

// A logo element is satisfied by the logo as the working copy holds it: one made only in the
// draft counts through the draft and not for the saved files.
TEST_F(HmiValidate, TheLogoIsLookedForThroughTheDraft) {
  const std::filesystem::path draft = line_ / ".pipeline.draft.toml";
  folder_.write(draft, kScreensPipeline);
  write_screen(line_, "brand.view.toml",
               view_text("[[element]]\nid = \"brand\"\nkind = \"logo\"\n"
                         "at = { col = 0, row = 0, w = 4, h = 2 }\n"));
  folder_.write(cli::draft_path_of(line_ / "hmi" / "logo.svg"),
                "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");

  ProgramOutput through = velmor({"hmi", "validate", draft.string()});
  EXPECT_EQ(through.exit_code, 0) << through.err;
  EXPECT_EQ(through.err, "");
  ProgramOutput saved = velmor({"hmi", "validate", line_text()});
  EXPECT_EQ(saved.exit_code, 0) << saved.err;
  EXPECT_NE(saved.err.find("brand: there is no hmi/logo.svg or hmi/logo.png yet"),
            std::string::npos)
      << saved.err;
}

// Names that could lead out of `hmi`, or below it, are refused before any file is touched, even
// where a file of that name exists; a hand-made name that is one of the views reads.
TEST_F(HmiValidate, TheNameReaderRefusesPathsAndKeepsListedViews) {
  write_screen(line_, "main.view.toml", view_text(kGoodLight));
  folder_.write(line_ / "evil.view.toml", view_text(kUnboundGap));
  write_screen(line_, "a/b.view.toml", view_text(kUnboundGap));
  write_screen(line_, "a\\b.view.toml", view_text(kUnboundGap));
  write_screen(line_, "x..y.view.toml", view_text(kUnboundGap));
  for (const std::string name : {"../evil", "a/b", "a\\b", "x..y", "../line/hmi/main"}) {
    ProgramOutput out = velmor({"hmi", "validate", line_text(), name});
    EXPECT_EQ(out.exit_code, 3) << name;
    EXPECT_EQ(out.out, "") << name;
    EXPECT_TRUE(out.err.starts_with("error: there is no view `" + name + "` in " + line_text() +
                                    ": hmi/" + name + ".view.toml does not exist."))
        << out.err;
  }

  write_screen(line_, "Panel.view.toml", view_text(kUnboundGap));
  ProgramOutput panel = velmor({"hmi", "validate", line_text(), "Panel"});
  EXPECT_EQ(panel.exit_code, 3);
  EXPECT_TRUE(panel.err.starts_with("hmi/Panel.view.toml:7:1: error: gap:")) << panel.err;
  // A name of the rule's form that is no view gets the same message.
  ProgramOutput other = velmor({"hmi", "validate", line_text(), "Other"});
  EXPECT_EQ(other.exit_code, 3);
  EXPECT_TRUE(other.err.starts_with("error: there is no view `Other` in ")) << other.err;
}

// `validate` lists the lint's findings, then the screens', each screen finding naming its file.
TEST_F(HmiValidate, ValidateListsScreenFindingsAfterTheLint) {
  std::string pipeline(kScreensPipeline);
  pipeline.replace(pipeline.find(", show = [\"gap\"]"), std::string(", show = [\"gap\"]").size(),
                   "");
  const std::filesystem::path folder = inspection("bare", pipeline);
  write_screen(folder, "main.view.toml",
               view_text(std::string(kGoodLight) + "\n" + std::string(kUnboundGap)));

  ProgramOutput json = velmor({"validate", folder.string(), "--json"});
  EXPECT_EQ(json.exit_code, 3) << json.err;
  EXPECT_EQ(json.err, "");
  const std::string pipeline_file = (folder / "pipeline.toml").string();
  EXPECT_TRUE(
      json.out.starts_with("{\"pipeline\":" + nlohmann::json(pipeline_file).dump() +
                           ",\"problems\":[{\"check\":\"an_annotation_that_shows_nothing\""))
      << json.out;
  EXPECT_TRUE(json.out.ends_with(
      "\"node\":\"marks\",\"severity\":\"warning\"},{\"check\":\"hmi.binding\",\"line\":14,"
      "\"message\":\"hmi/main.view.toml: gap: it is bound to nothing, so on the line it would "
      "show nothing. Bind it to a number, a word, a yes/no, a status or a point\","
      "\"severity\":\"error\",\"source\":\"hmi/main.view.toml\"}],\"skipped\":[]}\n"))
      << json.out;

  ProgramOutput plain = velmor({"validate", folder.string()});
  EXPECT_EQ(plain.exit_code, 3);
  EXPECT_EQ(plain.out, "");
  EXPECT_TRUE(plain.err.starts_with(pipeline_file + ":")) << plain.err;
  // The view's full path, in the system's own form.
  const std::string_view unbound(kUnboundLine);
  EXPECT_TRUE(plain.err.ends_with("\n" + (folder / "hmi" / "main.view.toml").string() +
                                  std::string(unbound.substr(unbound.find(':')))))
      << plain.err;
}

TEST_F(HmiValidate, RunPrintsNoScreenFinding) {
  write_screen(line_, "main.view.toml", view_text(kUnboundGap));
  write_screen(line_, "bad.view.toml", "not toml");
  ProgramOutput run = velmor({"run", line_text()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err.find("hmi"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("hmi"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace velmor::test
