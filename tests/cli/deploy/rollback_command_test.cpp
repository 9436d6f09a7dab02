// `velmor rollback`: a folder target's previous slot made live again, its refusals, and a paired
// machine's line rolled back through a stand-in agent.
#include "cli/deploy/rollback_command.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "deploy/canned_agent.hpp"
#include "records/deployed_record.hpp"
#include "records/target_slots.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;

// Runs each test against a throwaway folder: the root holds both the per-user folder, set as
// VELMOR_HOME so that the real one is not read, and the path of the folder target. The target
// itself is not created here; a test that needs one writes its slots and its state first.
class RollbackCommand : public ::testing::Test {
 protected:
  RollbackCommand() {
    env_.set("VELMOR_HOME", (root_ / "home").string());
    fs::create_directories(root_ / "home");
  }

  // Returns the command's result untouched and hands over its standard output through `out` when a
  // test asks for it. The capture is closed before returning, so a later failed expectation prints
  // normally.
  Result<int> rollback(std::vector<std::string> words, std::string* out = nullptr) {
    testing::internal::CaptureStdout();
    Result<int> exit = rollback_command(std::move(words));
    const std::string printed = testing::internal::GetCapturedStdout();
    if (out != nullptr) *out = printed;
    return exit;
  }

  test::TempFolder root_{"rollback"};
  test::ScopedEnv env_;
  fs::path target_ = root_ / "target";
};

TEST_F(RollbackCommand, ArgumentsAreCheckedFirst) {
  const Result<int> none = rollback({});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().kind(), ErrorKind::Usage);
  EXPECT_TRUE(none.error().text().starts_with("rollback needs <target-dir>"));
  // The target folder was never created, yet the error is about the extra word: the count of
  // arguments is checked before the disk is looked at.
  const Result<int> two = rollback({target_.string(), "again"});
  ASSERT_FALSE(two.ok());
  EXPECT_TRUE(two.error().text().starts_with("unexpected argument 'again'"));
}

TEST_F(RollbackCommand, TheSlotBeforeIsLiveAgainAndTheStopIsCleared) {
  root_.write_pipeline("", "target/slots/a");
  root_.write_pipeline("", "target/slots/b");
  // The first slot is the live one and the second the one before it, so {b, a} has to come back as
  // {a, b}: the two trade places.
  ASSERT_TRUE(target_state_write(target_, TargetState{Slot::b, Slot::a}).ok());
  // Without this marker the later check that `stopped` is gone would pass for nothing.
  ASSERT_TRUE(mark_target_stopped(target_, 1000).ok());

  std::string out;
  const Result<int> exit = rollback({target_.string()}, &out);
  ASSERT_TRUE(exit.ok()) << exit.error().text();
  EXPECT_EQ(*exit, 0);
  EXPECT_EQ(out, "slot a is live\n");
  EXPECT_EQ(*read_target_state(target_), (TargetState{Slot::a, Slot::b}));
  EXPECT_FALSE(fs::exists(target_ / "stopped"));
  // The test wrote no deployed record, so the one read here, with its live time, comes from the
  // rollback.
  const std::optional<DeployedRecord> deployed = read_deployed(slot_dir(target_, Slot::a));
  ASSERT_TRUE(deployed);
  EXPECT_TRUE(deployed->live.has_value());
}

TEST_F(RollbackCommand, NothingToRollBackToChangesNothing) {
  root_.write_pipeline("", "target/slots/a");
  ASSERT_TRUE(target_state_write(target_, TargetState{Slot::a, std::nullopt}).ok());
  // Kept as text, so that even a rewrite of the file that means the same would show up.
  const std::string before = root_.read(target_ / "target.toml");
  const Result<int> exit = rollback({target_.string()});
  ASSERT_FALSE(exit.ok());
  EXPECT_TRUE(exit.error().text().starts_with("there is nothing to roll back to"))
      << exit.error().text();
  EXPECT_EQ(root_.read(target_ / "target.toml"), before);
  EXPECT_FALSE(fs::exists(slot_dir(target_, Slot::a) / "deployed.toml"));
}

TEST_F(RollbackCommand, AMachineRollsBackItsOwnLine) {
  const test::CannedAgent agent(
      {{test::verb_answer({{"exit", 0}, {"stdout", "slot b is live\n"}, {"stderr", ""}})}});
  test::pair_desk_with(root_, root_ / "home", agent);
  std::string out;
  // The word is a paired machine's name and not a folder, so the work goes to the agent, and its
  // exit code and output come back as the command's own.
  const Result<int> exit = rollback({"line7"}, &out);
  ASSERT_TRUE(exit.ok()) << exit.error().text();
  EXPECT_EQ(*exit, 0);
  EXPECT_EQ(out, "slot b is live\n");
  const std::vector<std::string> requests = agent.requests();
  ASSERT_EQ(requests.size(), 1U);
  // The machine is asked about `line`, its own word for the folder it runs; the desk's name
  // `line7` does not travel in the argv.
  EXPECT_NE(requests[0].find(R"("argv":["rollback","line"])"), std::string::npos) << requests[0];
}

}  // namespace
}  // namespace velmor::cli
