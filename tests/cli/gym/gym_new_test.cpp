// `velmor gym new`: the project folder and gym.toml it writes, byte for byte, each read back by
// the project reader, and every refusal made before anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "cli/shell/usage_text.hpp"
#include "gym/gym_project.hpp"
#include "support/temp_folder.hpp"
#include "support/test_data.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

const std::string kHead =
    "# A Gym project: what the network is for, and what it looks at.\n"
    "# `velmor gym health` says which captures it can learn from, and why not the others.\n"
    "gym_version = 1\n";
const std::string kBandsNote =
    "# 3 for colour, 1 for grey. A grey network is smaller, and is shown a colour picture as\n"
    "# grey, the way the node will show it.\n";
const std::string kRegionNote =
    "\n# Where the network looks, in picture pixels. Its size is the network's input size,\n"
    "# so a `cnn` node using this model needs a region of exactly this size.\n[region]\n"
    "kind = \"rect\"\n";

const std::string kGoodDefect =
    "# Fitted on the `good` captures; `defect` captures only check it. The region over\n"
    "# shrink is a whole number of 14 px cells on each side.\n\n"
    "[[class]]\nname = \"good\"\n\n[[class]]\nname = \"defect\"\n";

std::string shrink_lines(const std::string& n) {
  return "# The network sees the region " + n +
         " times smaller: each of its pixels the average of\n# a " + n + " by " + n +
         " patch. A cnn node using this model says `input.shrink = " + n + "`.\nshrink = " + n +
         "\n";
}

class GymNew : public ::testing::Test {
 protected:
  GymNew() { temp_.write_pipeline("format_version = 2\n"); }

  ProgramOutput make(const std::string& name, const Words& options) {
    Words args = {"gym", "new", temp_.path().string(), name};
    args.insert(args.end(), options.begin(), options.end());
    return run_program(args);
  }

  TempFolder temp_{"gym-new"};
};

TEST_F(GymNew, WritesTheProjectAndItsGymToml) {
  struct Case {
    std::string name;
    Words options;
    std::string text;
    gym::GymTask task;
  };
  const std::vector<Case> cases = {
      {"bolts",
       {"--task", "classify"},
       kHead + "task = \"classify\"\n" + kBandsNote + "bands = 3\n",
       gym::GymTask::Classify},
      {"boxed",
       {"--region", "40,20,64,64", "--task", "classify", "--class", "ok", "--class", "bad",
        "--bands", "1"},
       kHead + "task = \"classify\"\n" + kBandsNote + "bands = 1\n" + kRegionNote +
           "center = { x = 72.0, y = 52.0 }\nsize = { width = 64.0, height = 64.0 }\n\n"
           "[[class]]\nname = \"ok\"\n\n[[class]]\nname = \"bad\"\n",
       gym::GymTask::Classify},
      {"odd",
       {"--task", "detect", "--region", "0, 0, 63, 64", "--class", "dent"},
       kHead + "task = \"detect\"\n" + kBandsNote + "bands = 3\n" + kRegionNote +
           "center = { x = 31.5, y = 32.0 }\nsize = { width = 63.0, height = 64.0 }\n\n"
           "[[class]]\nname = \"dent\"\n",
       gym::GymTask::Detect},
      {"four",
       {"--task", "classify", "--shrink", "4"},
       kHead + "task = \"classify\"\n" + kBandsNote + "bands = 3\n" + shrink_lines("4"),
       gym::GymTask::Classify},
      {"plus-four",
       {"--shrink", "1", "--shrink", "+4", "--task", "classify"},
       kHead + "task = \"classify\"\n" + kBandsNote + "bands = 3\n" + shrink_lines("4"),
       gym::GymTask::Classify},
      {"paint",
       {"--task", "segment", "--shrink", "2", "--class", "scratch"},
       kHead + "task = \"segment\"\n" + kBandsNote + "bands = 3\n" + shrink_lines("2") +
           "# Pixels nobody painted are `background`, which is never named below.\n\n"
           "[[class]]\nname = \"scratch\"\n",
       gym::GymTask::Segment},
      {"looks",
       {"--task", "anomaly"},
       kHead + "task = \"anomaly\"\n" + kBandsNote + "bands = 3\n" + kGoodDefect,
       gym::GymTask::Anomaly},
      {"named",
       {"--task", "anomaly", "--class", "good", "--class", "defect"},
       kHead + "task = \"anomaly\"\n" + kBandsNote + "bands = 3\n" + kGoodDefect,
       gym::GymTask::Anomaly},
      {"twice",
       {"--task", "classify", "--task", "detect"},
       kHead + "task = \"detect\"\n" + kBandsNote + "bands = 3\n",
       gym::GymTask::Detect},
  };
  for (const Case& c : cases) {
    const ProgramOutput r = make(c.name, c.options);
    ASSERT_EQ(r.exit_code, 0) << c.name << ": " << r.err;
    const std::string shown = "gym/" + c.name;
    EXPECT_EQ(r.out, shown + "\n");
    const fs::path folder = temp_ / shown;
    EXPECT_EQ(temp_.read(folder / "gym.toml"), c.text) << c.name;
    EXPECT_TRUE(fs::is_directory(folder / "captures"));
    EXPECT_TRUE(fs::is_empty(folder / "captures"));
    Result<gym::GymProject> back = gym::GymProject::load(folder.string());
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(back->task, c.task) << c.name;
  }
  const ProgramOutput again = make("bolts2", {"--json", "--task", "anomaly"});
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.out, "gym/bolts2\n");
  // The next step names the project as it is reached from where the command was typed.
  EXPECT_EQ(again.err, "an anomaly project. `velmor gym add " + (temp_ / "gym/bolts2").string() +
                           " <pictures>` brings pictures in.\n");
  EXPECT_EQ(make("bolts3", {"--task", "classify"}).err, "a classify project. `velmor gym add " +
                                                            (temp_ / "gym/bolts3").string() +
                                                            " <pictures>` brings pictures in.\n");
}

// Typed beside the inspection's folder, the next step names the project from there and runs as
// printed; typed inside it, it is the project's own short path.
TEST_F(GymNew, TheNextStepRunsFromWhereItWasTyped) {
  temp_.write_pipeline("format_version = 2\n", "seat line");
  const ProgramOutput made =
      run_program_in(temp_.path().string(),
                     {"gym", "new", "seat line/pipeline.toml", "parts", "--task", "classify"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(made.out, "gym/parts\n");
  EXPECT_EQ(made.err,
            "a classify project. `velmor gym add \"seat line/gym/parts\" <pictures>` brings "
            "pictures in.\n");
  temp_.copy_in(source_file("examples/hello/part.png"), "part.png");
  const ProgramOutput added =
      run_program_in(temp_.path().string(), {"gym", "add", "seat line/gym/parts", "part.png"});
  EXPECT_EQ(added.exit_code, 0) << added.err;

  const ProgramOutput inside = run_program_in(
      (temp_ / "seat line").string(), {"gym", "new", "pipeline.toml", "bolts", "--task", "detect"});
  EXPECT_EQ(inside.err,
            "a detect project. `velmor gym add gym/bolts <pictures>` brings pictures in.\n");
}

TEST_F(GymNew, RefusesBeforeAnythingIsWritten) {
  const std::string forms = "\n\n" + cli::usage_lines_of("gym");
  const std::string not_task =
      "`sort` is not a task. A Gym project makes one of: classify (one class for the whole "
      "region), segment (a class for every pixel), detect (a box round every object), anomaly "
      "(how unlike the good parts, learned from good parts only).";
  const std::string region = "--region is x,y,width,height in pixels, like 40,20,64,64; got `";
  const std::string shrink =
      "--shrink is how many times smaller than the region the network sees it, a whole number "
      "from 1 to 64, like 4; got `";
  struct Case {
    std::string name;
    Words options;
    int exit;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"p",
       {"--task", "classify", "--colour", "red"},
       64,
       "gym new does not take `--colour`" + forms},
      {"p", {"--class", "a", "--task"}, 64, "--task needs a value" + forms},
      {"p",
       {"--task", "classify", "--bands", "3.0"},
       64,
       "--bands is 1 for a grey network or 3 for colour, not `3.0`" + forms},
      {"p", {"--task", "classify", "--region", "40,20,64"}, 64, region + "40,20,64`" + forms},
      {"p", {"--task", "classify", "--region", "40,20,0,64"}, 64, region + "40,20,0,64`" + forms},
      {"p", {"--task", "classify", "--shrink", "65"}, 64, shrink + "65`" + forms},
      {"p", {"--task", "classify", "--shrink", "0"}, 64, shrink + "0`" + forms},
      {"p", {"--task", "classify", "--shrink", "-4"}, 64, shrink + "-4`" + forms},
      {"p", {"--task", "classify", "--shrink", "4.0"}, 64, shrink + "4.0`" + forms},
      {"p",
       {"--class", "a"},
       64,
       "gym new needs --task classify, --task segment, --task detect or --task anomaly" + forms},
      {"p",
       {"--task", "anomaly", "--class", "defect", "--class", "good"},
       64,
       "an anomaly project's classes are always `good` and `defect`, so it takes no --class: "
       "leave them out" +
           forms},
      {"Bolts",
       {"--task", "classify"},
       64,
       "`Bolts` is not a project name. Use lower-case letters, digits, `_` and `-`: it is a "
       "folder name and goes into a model's file name." +
           forms},
      {"p", {"--task", "sort"}, 3, not_task},
      {"p",
       {"--task", "segment", "--class", "background"},
       3,
       "`background` is the class a segmenter gives every pixel nobody painted, so it is never "
       "named. Name only the things to paint."},
      {"p",
       {"--task", "detect", "--class", "dent", "--class", "dent"},
       3,
       "the class `dent` is named twice"},
  };
  for (const Case& c : cases) {
    const ProgramOutput r = make(c.name, c.options);
    EXPECT_EQ(r.exit_code, c.exit) << c.message;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: " + c.message + "\n");
  }
  EXPECT_FALSE(fs::exists(temp_ / "gym"));

  // A folder with no pipeline in it is the pipeline word's own refusal.
  const fs::path empty = temp_ / "empty";
  fs::create_directories(empty);
  const ProgramOutput lost = run_program({"gym", "new", empty.string(), "p", "--task", "detect"});
  EXPECT_EQ(lost.exit_code, 3);
  EXPECT_NE(lost.err.find("is a directory with no pipeline.toml in it"), std::string::npos)
      << lost.err;
}

TEST_F(GymNew, ASecondRunChangesNothing) {
  ASSERT_EQ(make("bolts", {"--task", "classify"}).exit_code, 0);
  temp_.write("gym/bolts/captures/000001.toml", "capture_version = 1\n");
  const std::string text = temp_.read("gym/bolts/gym.toml");
  const ProgramOutput again = make("bolts", {"--task", "detect", "--class", "dent"});
  EXPECT_EQ(again.exit_code, 3);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err,
            "error: gym/bolts already exists, and a new project would write over it. Pick another "
            "name.\n");
  EXPECT_EQ(temp_.read("gym/bolts/gym.toml"), text);
  EXPECT_EQ(temp_.read("gym/bolts/captures/000001.toml"), "capture_version = 1\n");

  // A file in the project's place is just as much in the way.
  temp_.write("gym/taken", "");
  EXPECT_EQ(make("taken", {"--task", "classify"}).exit_code, 3);
  EXPECT_EQ(temp_.read("gym/taken"), "");
}

}  // namespace
}  // namespace velmor::test
