/*
 * Runs assist_skills against an inspection folder and a home folder built for each test, and
 * compares the whole printed output. Tests place SKILL.md files with skill(), then call listing(),
 * which captures standard output for the text or the JSON form. The fixture points HOME at its own
 * folder first, so both sources of skills are under the test's control. The tests cover
 * precedence, sorting, skipped entries, escaping and how the inspection is located.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "cli/assist/skill_listing.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;

// An inspection in `seat/` and a home folder in `home/`, with HOME pointing at it.
class SkillListing : public ::testing::Test {
 protected:
  // HOME is replaced before a test lists anything; otherwise skills in the real home of whoever
  // runs the tests would show up in the expected output.
  void SetUp() override {
    folder.write_pipeline("", "seat");
    fs::create_directories(folder / "home");
    env.set("HOME", (folder / "home").string());
  }

  // `entry` is the skill's folder name, which becomes its listed name when the text gives none, as
  // with "reports" below.
  void skill(const fs::path& root, const std::string& entry, std::string_view text) {
    folder.write(root / ".claude" / "skills" / entry / "SKILL.md", text);
  }

  // What `velmor assist --skills` prints, and its exit code.
  std::string listing(const std::optional<std::string>& pipeline, bool json) {
    ::testing::internal::CaptureStdout();
    const Result<int> result = assist_skills(pipeline, json);
    // The capture ends before the check below, so that a failure message goes to the real output
    // and not into the returned text.
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(result.ok() && *result == 0);
    return out;
  }

  std::string seat() const { return (folder / "seat").string(); }

  // Members are destroyed in reverse order, so this folder outlives `env`.
  test::TempFolder folder{"skills"};
  test::ScopedEnv env;
};

TEST_F(SkillListing, InspectionSkillsHideUserSkillsOfTheSameNameAndAllAreSorted) {
  skill("seat", "tune", "---\nname: tune\ndescription: Tunes this seat\n---\n");
  // Sorting goes by the name in the text: "alpha" comes first although its folder is
  // "zeta-folder".
  skill("seat", "zeta-folder", "---\nname: alpha\ndescription: First by name\n---\n");
  // The folder names differ, "mine" and "tune", so it is the equal name in the front matter that
  // hides this one.
  skill("home", "mine", "---\nname: tune\ndescription: The user's own tune\n---\n");
  skill("home", "reports", "---\ndescription: >\n  Writes a\n  report\n---\n");
  EXPECT_EQ(listing(seat(), false),
            "/alpha \u2014 First by name\n"
            "/reports \u2014 Writes a report\n"
            "/tune \u2014 Tunes this seat\n");
  EXPECT_EQ(listing(seat(), true),
            R"({"skills":[{"description":"First by name","name":"alpha","where":"inspection"},)"
            R"({"description":"Writes a report","name":"reports","where":"user"},)"
            R"({"description":"Tunes this seat","name":"tune","where":"inspection"}]})"
            "\n");
}

TEST_F(SkillListing, NoSkillsAnywhere) {
  EXPECT_EQ(listing(seat(), false), "no skills\n");
  EXPECT_EQ(listing(seat(), true), "{\"skills\":[]}\n");
}

TEST_F(SkillListing, EntriesWithoutAReadableTextSkillFileArePassedOver) {
  skill("seat", "plain", "no front matter here\n");
  // The byte e9 followed by a line break is not valid UTF-8, so the entry is dropped whole and is
  // not listed under its folder name either.
  skill("seat", "latin1", "---\nname: caf\xe9\n---\n");
  folder.write("seat/.claude/skills/loose-file", "---\nname: loose\n---\n");
  fs::create_directories(folder / "seat/.claude/skills/empty");
  // Here SKILL.md exists but is itself a folder, so looking only for the name would not be enough.
  fs::create_directories(folder / "seat/.claude/skills/folder-named/SKILL.md");
  EXPECT_EQ(listing(seat(), false), "/plain \u2014 \n");
}

TEST_F(SkillListing, ControlCharactersAreShownEscapedInTextAndKeptInJson) {
  skill("seat", "tune", "---\nname: tune\ndescription: red \x1b[31mtext\n---\n");
  EXPECT_EQ(listing(seat(), false), "/tune \u2014 red \\u{1b}[31mtext\n");
  EXPECT_EQ(
      listing(seat(), true),
      R"({"skills":[{"description":"red \u001b[31mtext","name":"tune","where":"inspection"}]})"
      "\n");
}

TEST_F(SkillListing, TheInspectionIsFoundFromTheCurrentFolderOrIsTheCurrentFolder) {
  skill("seat", "tune", "---\nname: tune\n---\n");
  // No pipeline is written in "elsewhere", so nothing there marks an inspection and the current
  // folder itself has to serve.
  skill("elsewhere", "local", "---\nname: local\n---\n");
  fs::create_directories(folder / "seat/images");
  env.enter(folder / "seat/images");
  EXPECT_EQ(listing(std::nullopt, false), "/tune \u2014 \n");
  env.enter(folder / "elsewhere");
  EXPECT_EQ(listing(std::nullopt, false), "/local \u2014 \n");
  // A pipeline that does not exist leaves the current folder as the inspection.
  EXPECT_EQ(listing((folder / "missing").string(), false), "/local \u2014 \n");
}

TEST_F(SkillListing, AnEmptyHomeGivesNoUserSkills) {
  // Listing once with HOME set proves the skill can be found, so the later "no skills" can only
  // come from the empty HOME.
  skill("home", "mine", "---\nname: mine\n---\n");
  EXPECT_EQ(listing(seat(), false), "/mine \u2014 \n");
  env.set("HOME", "");
  EXPECT_EQ(listing(seat(), false), "no skills\n");
}

}  // namespace
}  // namespace velmor::cli
