// Reading gym.toml into a project: every key, default, range and message in the order the checks
// run, the input size and problems a loaded project reports, and loading by folder or file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gym/gym_project.hpp"
#include "support/temp_folder.hpp"

namespace velmor::gym {
namespace {

namespace fs = std::filesystem;

Result<GymProject> parsed(const std::string& text) {
  return GymProject::parse("gym/parts", text);
}

std::string failure(const std::string& text) {
  Result<GymProject> project = parsed(text);
  return project.ok() ? std::string("(loaded)") : project.error().text();
}

const std::string kNotTask =
    "`{}` is not a task. A Gym project makes one of: classify (one class for the whole region), "
    "segment (a class for every pixel), detect (a box round every object), anomaly (how unlike "
    "the good parts, learned from good parts only).";

std::string not_task(const std::string& word) {
  std::string text = kNotTask;
  return text.replace(1, 2, word);
}

TEST(GymToml, RefusesInTheOrderTheChecksRun) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string needs_task = "gym.toml needs `task = \"classify\"`, \"segment\" or \"detect\"";
  const std::string not_tables = "`class` is a list of [[class]] tables";
  const std::string bands = "`bands` is 1 (a grey network) or 3 (colour)";
  const std::string shrink =
      "`shrink` is how many times smaller than the region the network sees it: a whole number "
      "from 1 to 64";
  const std::string bad_name =
      "` is not a class name. A class is letters, digits, `_` and `-`, because it becomes a "
      "port's record key and a file's label.";
  const std::vector<Case> cases = {
      {"zeta = 1\nalpha = 2\ntask = \"detect\"\n",
       "`alpha` is not part of gym.toml. Its keys are: gym_version, task, bands, shrink, region, "
       "class."},
      {"Task = \"detect\"\n",
       "`Task` is not part of gym.toml. Its keys are: gym_version, task, bands, shrink, region, "
       "class."},
      {"", needs_task},
      {"task = 3\n", needs_task},
      {"task = \"Classify\"\n", not_task("Classify")},
      {"task = \"detect\"\nclass = \"a\"\n", not_tables},
      {"task = \"detect\"\nclass = [1]\n", not_tables},
      {"task = \"detect\"\n[[class]]\nname = \"a\"\n[[class]]\ntarget = 3\n",
       "[[class]] 2 needs a `name`"},
      {"task = \"detect\"\n[[class]]\ncolour = \"red\"\n",
       "`colour` is not part of a [[class]]. A class has: name, target."},
      {"task = \"detect\"\n[[class]]\nname = \"part s\"\n", "`part s" + bad_name},
      {"task = \"detect\"\n[[class]]\nname = \"\"\n", "`" + bad_name},
      {"task = \"detect\"\n[[class]]\nname = \"d\xc3\xa9nt\"\n", "`d\xc3\xa9nt" + bad_name},
      {"task = \"segment\"\n[[class]]\nname = \"background\"\n",
       "`background` is the class a segmenter gives every pixel nobody painted, so it is never "
       "named. Name only the things to paint."},
      {"task = \"detect\"\n[[class]]\nname = \"dent\"\n[[class]]\nname = \"dent\"\n",
       "the class `dent` is named twice"},
      {"task = \"detect\"\n[[class]]\nname = \"dent\"\ntarget = 0\n",
       "`dent`'s target is a count, like `target = 100`"},
      {"task = \"detect\"\n[[class]]\nname = \"dent\"\ntarget = -5\n",
       "`dent`'s target is a count, like `target = 100`"},
      {"task = \"detect\"\n[[class]]\nname = \"dent\"\ntarget = 1.5\n",
       "`dent`'s target is a count, like `target = 100`"},
      {"task = \"detect\"\n[[class]]\nname = \"dent\"\ntarget = \"100\"\n",
       "`dent`'s target is a count, like `target = 100`"},
      {"task = \"detect\"\nbands = 2\n", bands},
      {"task = \"detect\"\nbands = 3.0\n", bands},
      {"task = \"detect\"\nbands = \"3\"\n", bands},
      {"task = \"detect\"\nshrink = 0\n", shrink},
      {"task = \"detect\"\nshrink = 65\n", shrink},
      {"task = \"detect\"\n[region]\nkind = \"rect\"\ncenter = { x = 5, y = 5 }\nsize = { width "
       "= 4, height = 4 }\nrelative_to = \"part\"\n",
       "gym.toml's region cannot hang on a fixture: a capture is a still picture and nothing "
       "locates the part in it. Captures from a fixtured region on the line carry the region "
       "they were cut from in their own [region]; give gym.toml's region the same size."},
      // Classes are checked before bands, bands before shrink.
      {"task = \"detect\"\nbands = 2\nshrink = 0\n", bands},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.text), c.message) << c.text;

  // The region reader's own refusal comes under the project's context.
  const std::string region = failure("task = \"detect\"\nregion = { colour = 1 }\n");
  EXPECT_EQ(region.rfind("in gym.toml's [region]: ", 0), 0u) << region;
  EXPECT_NE(region.find("`colour` is not part of a region."), std::string::npos) << region;
}

TEST(GymToml, TextThatIsNotTomlEndsAsAnUnreadableFile) {
  Result<GymProject> project = parsed("task = = 1\n");
  ASSERT_FALSE(project.ok());
  EXPECT_EQ(project.error().root(), "gym.toml is not TOML");
  EXPECT_TRUE(project.error().is_unreadable_format());
  EXPECT_NE(project.error().text().find("TOML parse error at line 1, column 8"), std::string::npos)
      << project.error().text();
  // The other refusals are ordinary failures.
  EXPECT_FALSE(parsed("task = 3\n").error().is_unreadable_format());
}

TEST(GymToml, LoadsWithItsDefaultsAndKeepsWhatItReads) {
  Result<GymProject> only_task = parsed("task = \"anomaly\"\n");
  ASSERT_TRUE(only_task.ok()) << only_task.error().text();
  EXPECT_EQ(only_task->task, GymTask::Anomaly);
  EXPECT_EQ(only_task->bands, 3u);
  EXPECT_EQ(only_task->shrink, 1u);
  EXPECT_FALSE(only_task->region.has_value());
  EXPECT_TRUE(only_task->classes.empty());
  EXPECT_EQ(only_task->folder, fs::path("gym/parts"));
  EXPECT_EQ(only_task->name(), "parts");

  Result<GymProject> empty = parsed("task = \"detect\"\nclass = []\n");
  ASSERT_TRUE(empty.ok()) << empty.error().text();
  EXPECT_TRUE(empty->classes.empty());

  Result<GymProject> classes = parsed(
      "gym_version = \"anything\"\ntask = \"classify\"\nbands = 1\nshrink = 64\n"
      "[[class]]\nname = \"dent\"\ntarget = 1\n[[class]]\nname = \"Dent\"\n"
      "[[class]]\nname = \"B_7\"\n[[class]]\nname = \"scratch-2\"\n[[class]]\nname = "
      "\"background\"\n");
  ASSERT_TRUE(classes.ok()) << classes.error().text();
  EXPECT_EQ(classes->bands, 1u);
  EXPECT_EQ(classes->shrink, 64u);
  const std::vector<GymClass> expected = {{"dent", 1},
                                          {"Dent", std::nullopt},
                                          {"B_7", std::nullopt},
                                          {"scratch-2", std::nullopt},
                                          {"background", std::nullopt}};
  EXPECT_EQ(classes->classes, expected);
  EXPECT_EQ(class_names_text(*classes), "dent, Dent, B_7, scratch-2, background");
  EXPECT_EQ(class_names_text(*empty), "none yet: add a [[class]] to gym.toml");
}

// A rect region of this size at (10, 10), with the task, shrink and classes given.
GymProject project_of(const std::string& task, int width, int height, int shrink,
                      const std::string& classes = "") {
  const std::string text =
      "task = \"" + task + "\"\nshrink = " + std::to_string(shrink) +
      "\n[region]\nkind = \"rect\"\ncenter = { x = " + std::to_string(10 + width / 2.0) +
      ", y = " + std::to_string(10 + height / 2.0) +
      " }\nsize = { width = " + std::to_string(width) + ", height = " + std::to_string(height) +
      " }\n" + classes;
  Result<GymProject> project = GymProject::parse("gym/p", text);
  EXPECT_TRUE(project.ok()) << text << project.error().text();
  return project.ok() ? *project : GymProject{};
}

const std::string kNoRegion =
    "gym.toml names no region, so nothing can be cut for the network: add a [region], or make "
    "the project with `--region x,y,width,height`";
const std::string kTwoClasses = "[[class]]\nname = \"ok\"\n[[class]]\nname = \"bad\"\n";
const std::string kGoodDefect = "[[class]]\nname = \"good\"\n[[class]]\nname = \"defect\"\n";

TEST(GymProjectProblems, SayWhatKeepsTheProjectFromTraining) {
  Result<GymProject> detect = parsed("task = \"detect\"\n");
  ASSERT_TRUE(detect.ok());
  EXPECT_EQ(project_problems(*detect),
            (std::vector<std::string>{
                kNoRegion, "gym.toml names no class: add a [[class]] for each thing to find"}));
  EXPECT_FALSE(detect->input_size().has_value());

  const GymProject shrunk = project_of("classify", 100, 60, 8, kTwoClasses);
  EXPECT_EQ(shrunk.input_size(), (InputSize{12, 7}));
  EXPECT_EQ(project_problems(shrunk),
            (std::vector<std::string>{
                "the region is 100x60 and `shrink` is 8, which does not divide it: make the region "
                "a whole number of 8 px cells on each side, like 96x56"}));

  const GymProject narrow = project_of("classify", 3, 8, 4, kTwoClasses);
  EXPECT_FALSE(narrow.input_size().has_value());
  EXPECT_EQ(project_problems(narrow),
            (std::vector<std::string>{
                "gym.toml's region holds no pixels",
                "the region is 3x8 and `shrink` is 4, which does not divide it: make the region "
                "a whole number of 4 px cells on each side, like 0x8"}));

  EXPECT_EQ(project_problems(project_of("classify", 64, 64, 1, "[[class]]\nname = \"ok\"\n")),
            (std::vector<std::string>{
                "a classifier chooses between classes, and gym.toml names 1: add a [[class]] for "
                "each answer, including the one that means nothing is wrong"}));
  EXPECT_TRUE(project_problems(project_of("classify", 64, 64, 1, kTwoClasses)).empty());

  EXPECT_EQ(project_problems(project_of("anomaly", 196, 196, 1, kTwoClasses)),
            (std::vector<std::string>{
                "an anomaly project's classes are `good` (what it is fitted on) and `defect` "
                "(what only checks it), in that order, and gym.toml names ok, bad"}));
  EXPECT_EQ(project_problems(project_of("anomaly", 200, 200, 1, kGoodDefect)),
            (std::vector<std::string>{
                "an anomaly model looks in 14 px cells, and the network's input is 200x200: make "
                "it a whole number of cells on each side, like 196x196"}));
  EXPECT_EQ(project_problems(project_of("anomaly", 200, 200, 2, kGoodDefect)),
            (std::vector<std::string>{
                "an anomaly model looks in 14 px cells, and the network's input is 100x100: make "
                "it a whole number of cells on each side, like 98x98 (the region over shrink "
                "2)"}));
  // Fewer than half a cell still suggests one cell.
  EXPECT_EQ(project_problems(project_of("anomaly", 6, 21, 1, kGoodDefect)),
            (std::vector<std::string>{
                "an anomaly model looks in 14 px cells, and the network's input is 6x21: make it "
                "a whole number of cells on each side, like 14x28"}));
}

TEST(GymProjectLoad, ReadsTheFolderOrItsGymToml) {
  test::TempFolder temp("gym-load");
  temp.write("gym/parts/gym.toml", "task = \"detect\"\n[[class]]\nname = \"dent\"\n");
  for (const fs::path& typed : {temp / "gym/parts", temp / "gym/parts/gym.toml"}) {
    Result<GymProject> project = GymProject::load(typed.string());
    ASSERT_TRUE(project.ok()) << project.error().text();
    EXPECT_EQ(project->folder, temp / "gym/parts");
    EXPECT_EQ(project->name(), "parts");
    EXPECT_EQ(project->classes.size(), 1u);
  }

  fs::create_directories(temp / "gym/empty");
  const std::string empty = (temp / "gym/empty").string();
  Result<GymProject> missing = GymProject::load(empty);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), ErrorKind::Usage);
  EXPECT_EQ(missing.error().text(),
            empty +
                " is not a Gym project: it has no gym.toml. A project is a folder under `gym/` "
                "beside the pipeline; `velmor gym new <pipeline> <name> --task classify` "
                "makes one.");

  // A folder named gym.toml is not the file the project needs.
  fs::create_directories(temp / "gym/odd/gym.toml");
  EXPECT_EQ(GymProject::load((temp / "gym/odd").string()).error().kind(), ErrorKind::Usage);

  temp.write("gym/bad/gym.toml", "task = \"detect\"\nbands = 2\n");
  EXPECT_EQ(GymProject::load((temp / "gym/bad").string()).error().text(),
            "in " + (temp / "gym/bad" / "gym.toml").string() +
                ": `bands` is 1 (a grey network) or 3 (colour)");
}

TEST(GymTomlCheck, HoldsASavedFileToTheReader) {
  EXPECT_TRUE(check_gym_toml_text("gym/p/gym.toml", "task = \"detect\"\n").ok());
  Status bad = check_gym_toml_text("gym/p/gym.toml", "task = \"sort\"\n");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "in gym/p/gym.toml: " + not_task("sort"));
}

}  // namespace
}  // namespace velmor::gym
