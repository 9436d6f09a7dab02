// `velmor gym rename` and `velmor gym rm`: the one project-name rule, a project renamed in place
// or deleted with what it counts, and links removed as links, never what they lead to.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "cli/shell/usage_text.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;

// Runs `gym rename` and `gym rm` on a project in a temporary folder and checks exit code, stdout,
// stderr and what is then on disk. The fixture gives each test a fresh `gym/parts` with one
// capture, beside a pipeline.toml that both commands must leave as it is. On success stdout holds
// just the project as `gym/` and its name, and the sentence for people goes to stderr.
const std::string kGymToml = "task = \"classify\"\n\n[[class]]\nname = \"ok\"\n";

class GymRename : public ::testing::Test {
 protected:
  GymRename() {
    temp_.write_pipeline("format_version = 2\n");
    temp_.write("gym/parts/gym.toml", kGymToml);
    temp_.write("gym/parts/captures/000001.toml", "capture_version = 1\n");
  }

  // Builds the path from the name alone, so it can also point at a project that is already renamed
  // or deleted.
  std::string project(const std::string& name = "parts") const {
    return (temp_ / "gym" / name).string();
  }

  TempFolder temp_{"gym-rename"};
};

TEST_F(GymRename, NamesFollowOneRule) {
  const std::string forms = "\n\n" + cli::usage_lines_of("gym");
  // Each name breaks the rule in its own way: empty, a capital, a space, a dot, and a letter
  // outside ASCII given as its two UTF-8 bytes.
  for (const std::string name : {"", "Parts", "part s", "parts.new", "p\xc3\xa4rts"}) {
    const ProgramOutput r = run_program({"gym", "rename", project(), name});
    EXPECT_EQ(r.exit_code, 64) << name;
    EXPECT_EQ(r.err, "error: `" + name +
                         "` is not a project name. Use lower-case letters, digits, `_` and `-`: "
                         "it is a folder name and goes into a model's file name." +
                         forms + "\n");
  }
  // Each accepted name is the source of the next round, parts to parts_2 to a-b to 0, so a round
  // succeeds only if the one before really moved the folder.
  std::string current = "parts";
  for (const std::string name : {"parts_2", "a-b", "0"}) {
    const ProgramOutput r = run_program({"gym", "rename", project(current), name});
    EXPECT_EQ(r.exit_code, 0) << name << ": " << r.err;
    current = name;
  }
  EXPECT_EQ(temp_.read("gym/0/gym.toml"), kGymToml);
}

TEST_F(GymRename, RenamesTheFolderAlone) {
  // The project may be given by its gym.toml as well as by its folder.
  const ProgramOutput r = run_program({"gym", "rename", project() + "/gym.toml", "rails"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "gym/rails\n");
  EXPECT_EQ(r.err,
            "renamed parts to rails. A cnn node already running models/parts.onnx keeps it; the "
            "next Use writes models/rails.onnx.\n");
  EXPECT_FALSE(fs::exists(project()));
  EXPECT_EQ(temp_.read("gym/rails/gym.toml"), kGymToml);
  EXPECT_EQ(temp_.read("gym/rails/captures/000001.toml"), "capture_version = 1\n");
  EXPECT_EQ(temp_.read("pipeline.toml"), "format_version = 2\n");

  // The target exists here, but it is the project itself, so this succeeds instead of being
  // refused as taken.
  const ProgramOutput same = run_program({"gym", "rename", project("rails"), "rails"});
  EXPECT_EQ(same.exit_code, 0);
  EXPECT_EQ(same.out, "gym/rails\n");
  EXPECT_EQ(same.err, "already called rails: nothing changed\n");

  // The word `.` inside the project names the folder itself.
  const ProgramOutput here = run_program_in(project("rails"), {"gym", "rename", ".", "bolts"});
  EXPECT_EQ(here.exit_code, 0) << here.err;
  EXPECT_TRUE(fs::is_regular_file(temp_ / "gym/bolts/gym.toml"));
}

TEST_F(GymRename, RefusesATakenName) {
  temp_.write("gym/rails/gym.toml", "task = \"detect\"\n");
  temp_.write("gym/notes", "a file beside the project\n");
  // One name is taken by another project, the other by a plain file; both block the rename.
  for (const std::string name : {"rails", "notes"}) {
    const ProgramOutput r = run_program({"gym", "rename", project(), name});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err, "error: gym/" + name +
                         " already exists. Pick another name, or delete that project first.\n");
  }
  EXPECT_EQ(temp_.read("gym/parts/gym.toml"), kGymToml);
  EXPECT_EQ(temp_.read("gym/rails/gym.toml"), "task = \"detect\"\n");
  EXPECT_EQ(temp_.read("gym/notes"), "a file beside the project\n");

  // The gym folder has no gym.toml of its own. `x` passes the name rule, so the 64 is about the
  // folder.
  const ProgramOutput none = run_program({"gym", "rename", (temp_ / "gym").string(), "x"});
  EXPECT_EQ(none.exit_code, 64);
}

TEST_F(GymRename, RemovesWithWhatItCounted) {
  struct Case {
    std::string what;
    std::vector<std::string> files;
    std::string counts;
  };
  // In the first case 000001.toml from the loop and 000002.toml make 2 captures, the .png adding
  // none, and two of the three run folders hold a run.toml. In the second the broken gym.toml
  // brings the captures to 0 although 000001.toml is there, while the run still counts.
  const std::vector<Case> cases = {
      {"captures and runs, one folder in runs without a record",
       {"captures/000002.toml", "captures/000002.png", "runs/20250101-000000/run.toml",
        "runs/20250102-000000/run.toml", "runs/20250103-000000/log.jsonl", "runs/notes.txt"},
       "2 capture(s) and 2 run(s)"},
      {"a gym.toml that does not load",
       {"gym.toml", "runs/20250101-000000/run.toml"},
       "0 capture(s) and 1 run(s)"},
  };
  for (const Case& c : cases) {
    // The round before deleted the project. This good gym.toml must come before the case's files,
    // or it would overwrite the broken one.
    temp_.write("gym/parts/gym.toml", kGymToml);
    temp_.write("gym/parts/captures/000001.toml", "capture_version = 1\n");
    for (const std::string& file : c.files) {
      temp_.write("gym/parts/" + file, file == "gym.toml" ? "task = [" : "");
    }
    const ProgramOutput r = run_program({"gym", "rm", project()});
    EXPECT_EQ(r.exit_code, 0) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, "gym/parts\n");
    EXPECT_EQ(r.err, "deleted, with " + c.counts + ". A cnn node keeps the model it already has.\n")
        << c.what;
    EXPECT_FALSE(fs::exists(project())) << c.what;
  }
  EXPECT_EQ(temp_.read("pipeline.toml"), "format_version = 2\n");
}

TEST_F(GymRename, RemovesLinksNeverWhatTheyLeadTo) {
  // A link inside the project to a folder elsewhere.
  temp_.write("elsewhere/data/keep.png", "picture");
  fs::create_directory_symlink(temp_ / "elsewhere/data", project() + "/shared");
  ProgramOutput r = run_program({"gym", "rm", project()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(fs::exists(fs::symlink_status(project())));
  EXPECT_EQ(temp_.read("elsewhere/data/keep.png"), "picture");

  // A project folder that is itself a link goes as the link.
  temp_.write("elsewhere/real/gym.toml", kGymToml);
  fs::create_directory_symlink(temp_ / "elsewhere/real", project("linked"));
  // On POSIX systems a path ending in a slash resolves through the link to the folder behind it,
  // so this form must still remove the link and not its target.
  r = run_program({"gym", "rm", project("linked") + "/"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "gym/linked\n");
  // symlink_status asks about the link itself. A plain exists follows it, and would also be false
  // for a link left behind after its target was deleted.
  EXPECT_FALSE(fs::exists(fs::symlink_status(project("linked"))));
  EXPECT_EQ(temp_.read("elsewhere/real/gym.toml"), kGymToml);
}

}  // namespace
}  // namespace velmor::test
