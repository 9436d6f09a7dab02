// `velmor push`, `deploy` and `activate` from the outside: their argument rules, a folder target's
// two slots and their records, and a machine reached through a real agent on this computer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/trust_desk.hpp"
#include "base/build_info.hpp"
#include "cli/deploy/camera_inspection.hpp"
#include "cli/deploy/deploy_command.hpp"
#include "cli/deploy/desk_and_line_pc.hpp"
#include "cli/package/lock_contents.hpp"
#include "cli/run_program.hpp"
#include "deploy/canned_agent.hpp"
#include "package/desk_identity.hpp"
#include "pipeline/lockfile.hpp"
#include "records/deployed_record.hpp"
#include "records/target_slots.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using test::run_program;

constexpr std::string_view kKitPipeline = test::kCameraInspection;

// The same inspection with another picture: its pins change.
std::string changed_kit_pipeline() {
  return test::camera_inspection_reading("other.png");
}

// An inspection folder called screw-kit and a folder target beside it, with a desk of this
// test's own.
class DeployCommand : public ::testing::Test {
 protected:
  DeployCommand() {
    env_.set("VELMOR_HOME", (root_ / "home").string());
    env_.set("HOSTNAME", "desk 1");
    env_.unset("COMPUTERNAME");
    root_.write_pipeline(kKitPipeline, "screw-kit");
    root_.write("screw-kit/nodes/gauge/src/gauge.cpp", "// a source the line never needs\n");
  }

  std::optional<DeployedRecord> record(Slot slot) const {
    return read_deployed(slot_dir(target_, slot));
  }

  test::TempFolder root_{"deploy-command"};
  test::ScopedEnv env_;
  std::string kit_ = (root_ / "screw-kit").string();
  fs::path target_ = root_ / "target";
};

TEST_F(DeployCommand, UsageErrorsComeBeforeAnythingIsWritten) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string target = target_.string();
  const std::vector<Case> cases{
      {{"push", kit_, target, "--name"}, "--name needs a name, or \"\" for none"},
      {{"push", kit_, target, "--name", " a/b "}, "--name is one line, with no / or \\ in it"},
      {{"deploy", "--name", "a\\b", kit_, target}, "--name is one line, with no / or \\ in it"},
      {{"activate"}, "activate needs <target-dir>"},
      {{"activate", kit_, target, "third"}, "activate needs <target-dir>"},
      {{"push", kit_}, "this needs <pipeline> <target-dir>"},
      {{"deploy", kit_, target, "third"}, "unexpected argument 'third'"},
      // Only the first --name is an option.
      {{"push", "--name", "x", kit_, target, "--name", "y"}, "unexpected argument '--name'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.message);
    const test::ProgramOutput run = run_program(c.args);
    EXPECT_EQ(run.exit_code, 64);
    EXPECT_TRUE(run.err.starts_with("error: " + c.message + "\n\n")) << run.err;
  }
  EXPECT_FALSE(fs::exists(target_));
  EXPECT_FALSE(fs::exists(root_ / "screw-kit" / kLockFileName));
}

TEST_F(DeployCommand, APushRecordsItsNameInTheSlot) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> name;
  };
  const std::string hundred(100, 'n');
  const std::string pipeline_file = kit_ + "/pipeline.toml";
  const std::vector<Case> cases{
      {{kit_}, "screw-kit"},
      {{pipeline_file}, "screw-kit"},
      {{kit_, "--name", ""}, std::nullopt},
      {{kit_, "--name", "   "}, std::nullopt},
      {{kit_, "--name", " night shift "}, "night shift"},
      {{kit_, "--name", hundred}, std::string(80, 'n')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args{"push", c.args.front(), target_.string()};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    const test::ProgramOutput run = run_program(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Nothing is live, so every push stages into slot a.
    EXPECT_EQ(run.out, "pushed to slot a\n");
    EXPECT_EQ(run.err, "");
    const std::optional<DeployedRecord> written = record(Slot::a);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->name, c.name);
    EXPECT_TRUE(written->sent.has_value());
    EXPECT_FALSE(written->live.has_value());
  }
  // The slot gets what a line runs: the inspection and its lock, not the sources of its nodes.
  EXPECT_TRUE(fs::is_regular_file(slot_dir(target_, Slot::a) / kLockFileName));
  EXPECT_TRUE(fs::is_regular_file(slot_dir(target_, Slot::a) / "pipeline.toml"));
  EXPECT_FALSE(fs::exists(slot_dir(target_, Slot::a) / "nodes/gauge/src"));
  EXPECT_EQ(read_target_state(target_)->live, std::nullopt);
}

TEST_F(DeployCommand, APushRefusesALinkOutOfTheInspectionAsAPackDoes) {
  fs::create_directories(root_ / "outside");
  root_.write("outside/private.txt", "not the inspection's\n");
  fs::create_directory_symlink(root_ / "outside", root_ / "screw-kit/linked_dir");
  const test::ProgramOutput run = run_program({"push", kit_, target_.string()});
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_NE(run.err.find("linked_dir is a symbolic link to "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(", outside the folder being packed. A package carries the inspection's "
                         "own files"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(slot_dir(target_, Slot::a) / "linked_dir/private.txt"));
}

TEST_F(DeployCommand, DeployStagesTheIdleSlotAndSwitchesToIt) {
  const test::ProgramOutput first = run_program({"deploy", kit_, target_.string()});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out, "signed by the desk `desk_1`\npushed to slot a\nslot a is live\n");
  EXPECT_TRUE(fs::is_regular_file(slot_dir(target_, Slot::a) / "pipeline.sig"));
  EXPECT_TRUE(record(Slot::a)->live.has_value());

  // Live a stages into b, and says what changed against a.
  root_.write_pipeline(changed_kit_pipeline(), "screw-kit");
  const test::ProgramOutput second = run_program({"deploy", kit_, target_.string()});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_TRUE(second.out.starts_with("signed by the desk `desk_1`\nchanges against slot a:\n  "))
      << second.out;
  EXPECT_TRUE(second.out.ends_with("\npushed to slot b\nslot b is live\n")) << second.out;
  EXPECT_EQ(read_target_state(target_).value(), (TargetState{Slot::b, Slot::a}));
}

TEST_F(DeployCommand, ActivateSwitchesToTheSlotThatIsNotLive) {
  ASSERT_EQ(run_program({"push", kit_, target_.string()}).exit_code, 0);
  // A pipeline before the target is ignored.
  const test::ProgramOutput run = run_program({"activate", "no-such-pipeline", target_.string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "slot a is live\n");
  EXPECT_EQ(read_target_state(target_)->live, Slot::a);

  // Slot b holds nothing yet, and the line stays on a.
  const test::ProgramOutput empty = run_program({"activate", target_.string()});
  EXPECT_NE(empty.exit_code, 0);
  EXPECT_NE(empty.err.find("slot b holds no pipeline"), std::string::npos) << empty.err;
  EXPECT_EQ(read_target_state(target_)->live, Slot::a);
}

TEST_F(DeployCommand, APushWarnsOfASignatureMadeBeforeTheChangeAndStillSends) {
  ASSERT_EQ(run_program({"deploy", kit_, target_.string()}).exit_code, 0);
  root_.write_pipeline(changed_kit_pipeline(), "screw-kit");
  const test::ProgramOutput run = run_program({"push", kit_, target_.string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err,
            "warning: pipeline.sig was signed for the pipeline as it was before it changed, so a "
            "line that asks for signed slots will refuse this one. Sign it again: velmor sign " +
                kit_ + "\n");
  EXPECT_TRUE(run.out.ends_with("pushed to slot b\n")) << run.out;
  // The lock was written anew, for the pipeline as it is now.
  const Result<Lockfile> lock = lockfile_load(root_ / "screw-kit" / kLockFileName);
  ASSERT_TRUE(lock.ok());
  EXPECT_EQ(lock->pipeline_hash,
            lockfile_contents(root_ / "screw-kit/pipeline.toml")->pipeline_hash);
}

// Through a real agent: the desk signs, the agent pushes into its line's idle slot and activates
// it, and the line names the desk it trusts.
TEST(DeployToMachine, DeployRelaysTheAgentsPushAndSwitchOver) {
  test::DeskAndLinePc pc;
  test::ScopedEnv env;
  env.set("HOSTNAME", "desk 1");
  env.unset("COMPUTERNAME");
  const fs::path kit = pc.desk().write_pipeline(kKitPipeline, "screw-kit").parent_path();
  const Result<Desk> desk = load_or_create_desk(pc.desk().path());
  ASSERT_TRUE(desk.ok()) << desk.error().text();
  ASSERT_TRUE(trust_desk(pc.line(), desk->name, desk->public_key).ok());

  const test::ProgramOutput run = run_program({"deploy", kit.string(), pc.name()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "signed by the desk `desk_1`\npushed to slot a\nslot a is live\ndeployed from "
            "`desk_1`, a desk this line trusts\n");
  EXPECT_EQ(read_target_state(pc.line())->live, Slot::a);
  const std::optional<DeployedRecord> deployed = read_deployed(slot_dir(pc.line(), Slot::a));
  ASSERT_TRUE(deployed);
  EXPECT_EQ(deployed->name, "screw-kit");
  EXPECT_TRUE(deployed->live.has_value());
}

// The agent's hello, naming this build, which the push's build check asks for first.
std::string hello() {
  return test::http_answer(
      200, R"({"agent":"line7","build":)" + build_info_to_json(build_info()) + R"(,"clock_ms":0})");
}

std::string verb_body(int exit_code, std::string_view out) {
  return test::http_answer(200, R"({"exit":)" + std::to_string(exit_code) + R"(,"stdout":")" +
                                    std::string(out) + R"(\n","stderr":""})");
}

// A desk whose target `line7` is paired with a stand-in agent, and a temporary folder of the
// test's own in which a link waits at the name a send package once had.
class DeployToStandIn : public ::testing::Test {
 protected:
  DeployToStandIn() {
    env_.set("TMPDIR", tmp_.path().string());
    env_.set("VELMOR_HOME", (root_ / "home").string());
    env_.set("HOSTNAME", "desk 1");
    env_.unset("COMPUTERNAME");
    root_.write_pipeline(kKitPipeline, "screw-kit");
  }

  void pair_with(const test::CannedAgent& agent) {
    test::pair_desk_with(root_, root_ / "home", agent);
  }

  test::TempFolder tmp_{"deploy-tmp"};
  test::TempFolder root_{"deploy-standin"};
  test::ScopedEnv env_;
  std::string kit_ = (root_ / "screw-kit").string();
};

TEST_F(DeployToStandIn, APushTheAgentRefusesIsNeverActivated) {
  const test::CannedAgent agent(
      {{hello()}, {verb_body(3, "refused")}, {hello()}, {verb_body(0, "slot a is live")}});
  pair_with(agent);
  testing::internal::CaptureStdout();
  const Result<int> deployed = deploy_command({kit_, "line7"}, DeployMode::Deploy);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(deployed.ok()) << deployed.error().text();
  EXPECT_EQ(*deployed, 3);
  EXPECT_EQ(out, "signed by the desk `desk_1`\nrefused\n");
  const std::vector<std::string> requests = agent.requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_TRUE(requests[1].starts_with("POST /deploy/push?name=screw-kit ")) << requests[1];
}

// The package waits in a folder of this process's own: a link planted where the old fixed name
// was is neither followed nor removed, and nothing of the send is left in the temporary folder.
TEST_F(DeployToStandIn, ALinkAtTheOldPackageNameIsNotFollowed) {
  const test::CannedAgent agent({{hello()}, {verb_body(0, "pushed to slot a")}});
  pair_with(agent);
  const fs::path victim = root_.write("victim.txt", "keep me\n");
  const fs::path planted = tmp_ / ("velmor-send-" + std::to_string(::getpid()) + ".velmor");
  fs::create_symlink(victim, planted);
  fs::create_symlink(root_ / "nowhere.velmor", tmp_ / "velmor-send-dangling.velmor");

  testing::internal::CaptureStdout();
  const Result<int> pushed = deploy_command({kit_, "line7"}, DeployMode::Push);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(pushed.ok()) << pushed.error().text();
  EXPECT_EQ(*pushed, 0);
  EXPECT_EQ(out, "pushed to slot a\n");
  EXPECT_EQ(root_.read(victim), "keep me\n");
  EXPECT_FALSE(fs::exists(root_ / "nowhere.velmor"));
  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(tmp_.path()))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"velmor-send-" + std::to_string(::getpid()) + ".velmor",
                                            "velmor-send-dangling.velmor"}));
  // What reached the agent is a package of the inspection.
  const std::vector<std::string> requests = agent.requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_NE(requests[1].find("\r\n\r\nvelmor-pack 1\n"), std::string::npos);
}

}  // namespace
}  // namespace velmor::cli
