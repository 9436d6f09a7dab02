// `velmor target` on this computer: the list, removing a machine, a folder for this computer, and
// pulling from a folder target, run as the program.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/trust_desk.hpp"
#include "cli/run_program.hpp"
#include "package/desk_identity.hpp"
#include "records/target_slots.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using test::ProgramOutput;
using test::run_program;

// Names in a folder, none when it is missing.
std::vector<std::string> folder_names(const fs::path& folder) {
  // A folder that cannot be opened sets the error code and yields no entries instead of throwing.
  // An empty result therefore means either an empty folder or none at all.
  std::vector<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is read in no particular order, so the names are sorted to compare with fixed
  // lists.
  std::sort(names.begin(), names.end());
  return names;
}

// Gives each test its own home, projects and temporary folder under one root, so that a test can
// check the whole of what a command wrote or left behind. Commands run as the program through
// `target`, and the files are then read directly.
class TargetCommand : public ::testing::Test {
 protected:
  TargetCommand() {
    env_.set("VELMOR_HOME", (root_ / "home").string());
    env_.set("VELMOR_PROJECTS", (root_ / "projects").string());
    // The temporary folder, as each system names it.
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) env_.set(name, (root_ / "tmp").string());
    // The temporary folder has to exist before a program can use it. Having one of its own lets
    // the pull tests prove that nothing stays behind in it.
    fs::create_directories(root_ / "tmp");
  }

  ProgramOutput target(std::vector<std::string> words) const {
    words.insert(words.begin(), "target");
    return run_program(words);
  }

  // A folder target `name` whose slot a (live) and slot b hold inspections; slot a's record names
  // its deployment.
  fs::path folder_target(const std::string& name) const {
    const fs::path folder = root_ / name;
    folder_.write(folder / "slots/a/pipeline.toml", "# seat\n");
    folder_.write(folder / "slots/a/notes.txt", "first");
    folder_.write(folder / "slots/a/deployed.toml", "name = \"screw kit\"\nsent = 5\n");
    folder_.write(folder / "slots/b/pipeline.toml", "# other\n");
    // An EXPECT, since an ASSERT returns without a value and cannot be used in a function that
    // returns a path.
    EXPECT_TRUE(target_state_write(folder, TargetState{Slot::a, std::nullopt}).ok());
    // Single quotes make a TOML literal string, so the backslashes of a Windows path are not read
    // as escapes.
    folder_.write("home/targets.toml", name + " = '" + folder.string() + "'\n");
    return folder;
  }

  test::TempFolder folder_{"target-command"};
  // Initialised from `folder_`, so it has to stay declared after it: members are built in the
  // order of their declaration.
  const fs::path root_ = folder_.path();
  test::ScopedEnv env_;
};

TEST_F(TargetCommand, ListsTargetsAsTextAndJson) {
  const fs::path machine = root_ / "m";
  folder_.write(machine / "agent.toml", "host = \"10.0.0.7:7374\"\ntoken = \"t\"\n");
  fs::create_directories(root_ / "plain");
  // Written out of order on purpose, as the list comes back sorted by name. `odd` is not a path at
  // all and `gone` points nowhere, yet both stay on the list: `odd` with an empty path, `gone`
  // with the path it was given.
  folder_.write("home/targets.toml", "zeta = '" + (root_ / "plain").string() + "'\nalpha = '" +
                                         machine.string() + "'\nodd = 3\ngone = '" +
                                         (root_ / "nowhere").string() + "'\n");
  // The third column appears only for a folder whose agent.toml names a host. The text does not
  // mark a folder that does not exist; only the JSON tells that, with `exists`.
  const std::string text = "alpha\t" + machine.string() + "\t10.0.0.7:7374\ngone\t" +
                           (root_ / "nowhere").string() + "\nodd\t\nzeta\t" +
                           (root_ / "plain").string() + "\n";
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{}, std::vector<std::string>{"ls"}}) {
    const ProgramOutput listed = target(words);
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_EQ(listed.out, text);
  }
  // Words after --json are not looked at.
  const ProgramOutput json = target({"ls", "--json", "x"});
  EXPECT_EQ(json.exit_code, 0) << json.err;
  // The paths as JSON strings (a Windows path's backslashes doubled).
  const auto quoted = [](const std::filesystem::path& path) {
    return nlohmann::json(path.string()).dump();
  };
  EXPECT_EQ(json.out, R"([{"agent":"10.0.0.7:7374","exists":true,"name":"alpha","path":)" +
                          quoted(machine) + R"(},{"agent":null,"exists":false,"name":"gone",)" +
                          R"("path":)" + quoted(root_ / "nowhere") +
                          R"(},{"agent":null,"exists":false,"name":"odd","path":""},)" +
                          R"({"agent":null,"exists":true,"name":"zeta","path":)" +
                          quoted(root_ / "plain") + "}]\n");

  const ProgramOutput wrong = target({"ls", "-j"});
  EXPECT_EQ(wrong.exit_code, 64);
  EXPECT_EQ(wrong.err.rfind("error: target ls takes nothing more than --json\n", 0), 0U)
      << wrong.err;
}

// Removing a target deletes its agent.toml, and with it the address, but leaves the other files in
// the folder alone. The remaining entries are written back with double quotes, so '/x' becomes
// "/x".
TEST_F(TargetCommand, RmForgetsTheMachineWithItsEntry) {
  const fs::path machine = root_ / "m";
  folder_.write(machine / "agent.toml", "host = \"10.0.0.7:7374\"\n");
  folder_.write(machine / "notes.txt", "kept");
  folder_.write("home/targets.toml", "m = '" + machine.string() + "'\nn = '/x'\n");
  const ProgramOutput removed = target({"rm", "m"});
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_EQ(folder_names(machine), std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(folder_.read("home/targets.toml"), "n = \"/x\"\n");

  // The entry is already gone, so the same words now fail with 3, while leaving out the name is a
  // usage error with 64.
  const ProgramOutput unknown = target({"rm", "m"});
  EXPECT_EQ(unknown.exit_code, 3);
  EXPECT_EQ(unknown.err, "error: no target called `m`\n");
  EXPECT_EQ(target({"rm"}).exit_code, 64);
}

// Without a name the folder is called `this_machine` and lies under `targets` in the per-user
// folder.
TEST_F(TargetCommand, HereRecordsAFolderForThisComputer) {
  const ProgramOutput made = target({"here"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  // The program prints the path with its links resolved, and the temporary folder may itself lie
  // behind a link. `canonical` throws if the folder does not exist, so the exit code is asserted
  // first.
  const fs::path folder = fs::canonical(root_ / "home/targets/this_machine");
  EXPECT_EQ(made.out, "this_machine\t" + folder.string() + "\n");
  // Quoted as TOML writes it (a Windows path's `\` escaped).
  EXPECT_EQ(folder_.read("home/targets.toml"),
            "this_machine = " + nlohmann::json(folder.string()).dump() + "\n");
  // The folder trusts this desk, made on first use, and only it.
  const Result<Desk> desk = load_or_create_desk(root_ / "home");
  ASSERT_TRUE(desk.ok()) << desk.error().text();
  const Result<std::vector<TrustedDesk>> trusted = read_trusted_desks(folder);
  ASSERT_TRUE(trusted.ok()) << trusted.error().text();
  // Asserted, because `front` on an empty list is undefined.
  ASSERT_EQ(trusted->size(), 1U);
  EXPECT_EQ(trusted->front().name, desk->name);
  EXPECT_EQ(trusted->front().key, desk->public_key);

  struct Case {
    std::vector<std::string> words;
    int exit_code;
    std::string err_start;
  };
  // The first two fail on their words, with 64. `2nd-line` is a well-formed word but no valid
  // name, so it fails later with 3, and its reason is checked separately below.
  const std::vector<Case> refused{
      {{"here", "-x"}, 64, "error: `-x` is not an option `velmor target here` takes\n"},
      {{"here", "line2", "more"}, 64, "error: unexpected argument 'more'\n"},
      {{"here", "2nd-line"}, 3, "error: "},
  };
  for (const Case& c : refused) {
    const ProgramOutput answer = target(c.words);
    EXPECT_EQ(answer.exit_code, c.exit_code) << c.words.back() << ": " << answer.err;
    EXPECT_EQ(answer.err.rfind(c.err_start, 0), 0U) << answer.err;
  }
  EXPECT_NE(target({"here", "2nd-line"}).err.find("node id"), std::string::npos);
  // The name is checked before anything is made, so a refused one leaves no folder behind.
  EXPECT_FALSE(fs::exists(root_ / "home/targets/2nd-line"));
}

// The name appears once in the reason and once in the command suggested, which can then be copied
// as it stands. Words after the name are not refused.
TEST_F(TargetCommand, ScreenOfAFolderNamesItTwice) {
  folder_target("bench");
  const ProgramOutput answer = target({"screen", "bench", "ignored"});
  EXPECT_EQ(answer.exit_code, 3);
  EXPECT_EQ(answer.err,
            "error: `bench` is a folder, not a machine with an agent, so nothing serves its "
            "screen. A line's screen is served by its agent: velmor target pair bench <host> "
            "--user <account>\n");
  const ProgramOutput none = target({"screen"});
  EXPECT_EQ(none.exit_code, 64);
  EXPECT_EQ(
      none.err.rfind("error: target screen needs <name>, a machine reached through its agent\n", 0),
      0U);
}

TEST_F(TargetCommand, PullFromAFolderTarget) {
  const fs::path bench = folder_target("bench");
  // Without --slot the live slot is pulled, here a.
  const ProgramOutput live = target({"pull", "bench"});
  ASSERT_EQ(live.exit_code, 0) << live.err;
  // The new folder is named after the deployment and the target: `screw kit` from slot a's record,
  // then `-from-bench`. It lies in the folder that VELMOR_PROJECTS names.
  const fs::path pulled = fs::canonical(root_ / "projects") / "screw kit-from-bench";
  // The folder is shown with `/` between its parts, on every system.
  EXPECT_EQ(live.out,
            "Pulled `screw kit` (what is live) from bench into " + pulled.generic_string() + ".\n");
  EXPECT_EQ(folder_names(pulled),
            (std::vector<std::string>{"deployed.toml", "notes.txt", "pipeline.toml"}));
  EXPECT_EQ(folder_.read(pulled / "notes.txt"), "first");

  // Slot b has no deployed record; an empty folder given is used.
  fs::create_directories(root_ / "empty");
  // The second --slot wins, so b is pulled although a is named first and is live. Options may
  // stand before, between and after the two plain words.
  const ProgramOutput other =
      target({"pull", "--slot", "a", "bench", (root_ / "empty").string(), "--json", "--slot", "b"});
  ASSERT_EQ(other.exit_code, 0) << other.err;
  // With no record to name the deployment, the name falls back to `inspection`.
  EXPECT_EQ(other.out, R"({"folder":)" + nlohmann::json((root_ / "empty").generic_string()).dump() +
                           R"(,"name":"inspection","slot":"b","target":"bench"})" + "\n");
  EXPECT_EQ(folder_.read(root_ / "empty/pipeline.toml"), "# other\n");
  // Nothing of either pull is left in the temporary folder.
  EXPECT_TRUE(folder_names(root_ / "tmp").empty());
  // A pull only reads: the slot on the target still has all its files.
  EXPECT_EQ(folder_names(bench / "slots/a"),
            (std::vector<std::string>{"deployed.toml", "notes.txt", "pipeline.toml"}));
}

// Each refusal must come before anything is written, so after all the cases the full folder, the
// projects and the temporary folder are checked for traces.
TEST_F(TargetCommand, PullRefusals) {
  folder_target("bench");
  folder_.write("full/keep.txt", "mine");
  struct Case {
    std::vector<std::string> words;
    int exit_code;
    std::string err_start;
  };
  // A missing slot letter or a word too many gives 64. Slot `c` gets past that check and is
  // refused with 3, by a message that names the target. A path may stand in place of a target's
  // name, so the message for an unknown one speaks of a folder too.
  const std::vector<Case> cases{
      {{"pull"}, 64, "error: target pull needs <target>: the machine or folder to pull from\n"},
      {{"pull", "bench", "x", "y"}, 64, "error: unexpected argument 'y'\n"},
      {{"pull", "bench", "--slot"}, 64, "error: --slot needs a or b\n"},
      {{"pull", "bench", "--all"}, 64, "error: unexpected argument '--all'\n"},
      {{"pull", "bench", "--slot", "c"},
       3,
       "error: `bench`: there is no slot `c` on this line. Name slot a or b, or leave it out for "
       "the one that is live.\n"},
      {{"pull", (root_ / "nowhere").string()},
       3,
       "error: no target is called `" + (root_ / "nowhere").string() +
           "`, and there is no folder there. `velmor target ls` lists the targets this computer "
           "knows.\n"},
      {{"pull", "bench", (root_ / "full").string()},
       3,
       "error: " + (root_ / "full").string() +
           " already has something in it. A pull never writes over an inspection: name a new or "
           "empty folder, then compare the two with `velmor diff`.\n"},
  };
  for (const Case& c : cases) {
    const ProgramOutput answer = target(c.words);
    EXPECT_EQ(answer.exit_code, c.exit_code) << c.words.back() << ": " << answer.err;
    EXPECT_EQ(answer.err.rfind(c.err_start, 0), 0U) << answer.err;
  }
  EXPECT_EQ(folder_names(root_ / "full"), std::vector<std::string>{"keep.txt"});
  // Holds whether the projects folder was never made or was made and left empty.
  EXPECT_TRUE(folder_names(root_ / "projects").empty());
  EXPECT_TRUE(folder_names(root_ / "tmp").empty());
}

// Checks that each word reaches its own command, by an answer only that command gives. `add` has
// to run first, because `update` and `version` look up `cell` afterwards.
TEST_F(TargetCommand, RoutesTheOtherWords) {
  const ProgramOutput added = target({"add", "cell", (root_ / "cell").string()});
  EXPECT_EQ(added.exit_code, 0) << added.err;
  EXPECT_EQ(added.out, "cell\n");
  const ProgramOutput unknown = target({"frobnicate"});
  EXPECT_EQ(unknown.exit_code, 64);
  const ProgramOutput install = target({"install", "x"});
  EXPECT_EQ(install.exit_code, 64);
  EXPECT_TRUE(install.err.starts_with("error: target install needs <name> <host>")) << install.err;
  EXPECT_EQ(target({"firewall", "x"}).exit_code, 64);
  // The --user option is accepted and the refusal is about the target: a folder on this computer
  // has no other Velmor to update.
  const ProgramOutput update = target({"update", "cell", "--user", "admin"});
  EXPECT_EQ(update.exit_code, 3);
  EXPECT_EQ(update.err,
            "error: `cell` is a folder on this computer, and runs this computer's Velmor "
            "already\n");
  const ProgramOutput version = target({"version", "cell"});
  EXPECT_EQ(version.exit_code, 3);
  EXPECT_NE(version.err.find("`cell` is a folder"), std::string::npos) << version.err;
}

}  // namespace
}  // namespace velmor::cli
