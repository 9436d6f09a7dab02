/*
 * Runs a target folder with two slots through push, activate and roll back, and checks the files
 * each step leaves. A push copies the inspection into the slot that is not live and records it as
 * waiting; activating makes a slot live and keeps the former one as previous; rolling back swaps
 * the two. `target.toml` holds the live and previous slots, `waiting.toml` the staged copy and
 * `stopped` the time the line stopped. Tests prepare these files by hand or through the slot
 * functions, then compare the target with what it should hold, above all after a refusal.
 */
#include "records/target_slots.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "base/files.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// Every folder and file but those named `secret` (the real rules come with packages).
const InspectionCopyRules kRules{
    [](std::string_view relative) { return !relative.ends_with("secret"); },
    [](std::string_view relative) { return !relative.ends_with("secret"); },
    {}};

class TargetSlots : public ::testing::Test {
 protected:
  // Each test starts with an inspection that can be pushed, but with no target files at all.
  void SetUp() override { folder_.write_pipeline("version = 1\n", inspection_); }

  static std::string contents(const fs::path& path) { return read_file(path).value_or("<none>"); }

  TargetState state() {
    auto s = read_target_state(target_);
    EXPECT_TRUE(s.ok()) << s.error().text();
    return s.ok() ? *s : TargetState{};
  }

  // `root_` is taken from `folder_`, and the two paths below from `root_`, so the order of these
  // members matters.
  test::TempFolder folder_{"target"};
  const fs::path root_ = folder_.path();
  const fs::path target_ = root_ / "target";
  const fs::path inspection_ = root_ / "inspection";
};

// One target goes through the whole sequence, so each row starts from the state the row before it
// left.
TEST_F(TargetSlots, PushActivatePushActivateRollBack) {
  enum class Step { push, activate_other, rollback };
  struct Case {
    Step step;
    Slot slot;  // the slot pushed to or made live
    TargetState after;
    std::optional<Slot> waiting;
  };
  // The first push goes to slot a, as nothing is live. With a live, the next push fills b and
  // leaves the state alone; activating b then gives live b, previous a. Two rollbacks in a row
  // swap the slots and swap them back. The activation after them works without a new push, because
  // slot a still holds its earlier copy.
  const std::vector<Case> sequence = {
      {Step::push, Slot::a, {}, Slot::a},
      {Step::activate_other, Slot::a, {Slot::a, std::nullopt}, std::nullopt},
      {Step::push, Slot::b, {Slot::a, std::nullopt}, Slot::b},
      {Step::activate_other, Slot::b, {Slot::b, Slot::a}, std::nullopt},
      {Step::rollback, Slot::a, {Slot::a, Slot::b}, std::nullopt},
      {Step::rollback, Slot::b, {Slot::b, Slot::a}, std::nullopt},
      {Step::activate_other, Slot::a, {Slot::a, Slot::b}, std::nullopt},
      {Step::push, Slot::b, {Slot::a, Slot::b}, Slot::b},
  };
  // Raised at each push and written into the pipeline, so the text found in the slot proves that
  // this push filled it.
  int version = 0;
  for (const Case& c : sequence) {
    SCOPED_TRACE(::testing::Message() << "step " << version);
    switch (c.step) {
      case Step::push: {
        folder_.write(inspection_ / "pipeline.toml",
                      "version = " + std::to_string(++version) + "\n");
        auto slot = stage_waiting_copy(target_, inspection_, kRules);
        ASSERT_TRUE(slot.ok()) << slot.error().text();
        EXPECT_EQ(*slot, c.slot);
        EXPECT_EQ(contents(slot_dir(target_, c.slot) / "pipeline.toml"),
                  "version = " + std::to_string(version) + "\n");
        break;
      }
      case Step::activate_other: {
        // On a fresh target `live_slot_is_a` is false, so this picks slot a, the same slot the
        // first push fills.
        const Slot other = live_slot_is_a(target_) ? Slot::b : Slot::a;
        EXPECT_EQ(other, c.slot);
        auto done = activate_waiting(target_, other);
        ASSERT_TRUE(done.ok()) << done.error().text();
        break;
      }
      case Step::rollback: {
        auto slot = rollback_target(target_);
        ASSERT_TRUE(slot.ok()) << slot.error().text();
        EXPECT_EQ(*slot, c.slot);
        break;
      }
    }
    EXPECT_EQ(state(), c.after);
    const auto waiting = read_waiting(target_);
    // The slots alone are compared, because `sent` is the time of the push.
    EXPECT_EQ(waiting ? std::optional<Slot>(waiting->slot) : std::nullopt, c.waiting);
    if (c.after.live) {
      EXPECT_EQ(live_pipeline_path(target_), slot_dir(target_, *c.after.live) / "pipeline.toml");
    }
  }
  // The last row is a push, which does not touch `target.toml`, so the file still shows the
  // activation before it.
  EXPECT_EQ(contents(target_ / "target.toml"), "live = \"a\"\nprevious = \"b\"\n");
  EXPECT_FALSE(fs::exists(target_ / "target.toml.tmp"));
}

TEST_F(TargetSlots, AFreshTargetHasNothingLive) {
  // A missing `target.toml` reads as an empty state and is not an error, unlike the damaged files
  // in the next test.
  EXPECT_EQ(state(), TargetState{});
  EXPECT_FALSE(live_slot_is_a(target_));
  EXPECT_EQ(live_pipeline_path(target_), std::nullopt);
  EXPECT_EQ(read_waiting(target_), std::nullopt);
  EXPECT_EQ(read_stopped_marker(target_), std::nullopt);

  // Live naming a slot that holds no pipeline: nothing to run.
  folder_.write(target_ / "target.toml", "live = \"a\"\nnote = \"extra keys are ignored\"\n");
  // The state repeats what the file says, even for an empty slot; it is `live_pipeline_path` that
  // looks for the pipeline.
  EXPECT_EQ(state(), (TargetState{Slot::a, std::nullopt}));
  EXPECT_EQ(live_pipeline_path(target_), std::nullopt);
}

// With the file unreadable, nobody can tell which slot is live. Treating it as a fresh target
// would send the push to slot a, over the pipeline planted there.
TEST_F(TargetSlots, ADamagedTargetFileIsAnErrorAndNothingIsStagedOverTheLiveSlot) {
  folder_.write(slot_dir(target_, Slot::a) / "pipeline.toml", "live one\n");
  const std::vector<const char*> damaged = {
      "live = \"c\"\n",
      "live = \"a\"\nlive = \"b\"\n",
      "live = \n",
      "live = 1\n",
  };
  for (const char* text : damaged) {
    SCOPED_TRACE(text);
    folder_.write(target_ / "target.toml", text);
    auto read = read_target_state(target_);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message(), "parsing " + (target_ / "target.toml").string());
    EXPECT_FALSE(stage_waiting_copy(target_, inspection_, kRules).ok());
    EXPECT_FALSE(rollback_target(target_).ok());
    EXPECT_FALSE(activate_waiting(target_, Slot::a).ok());
    EXPECT_EQ(contents(slot_dir(target_, Slot::a) / "pipeline.toml"), "live one\n");
    // The damaged text is left as it was found, so none of the refused steps has rewritten it.
    EXPECT_EQ(contents(target_ / "target.toml"), text);
  }
}

TEST_F(TargetSlots, RefusalsChangeNoFile) {
  // A successful switch removes this marker, so finding it at the end shows that the refusals
  // stopped before changing anything.
  folder_.write(target_ / "stopped", "100\n");
  auto empty = activate_waiting(target_, Slot::b);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().text(),
            "slot b holds no pipeline, so activating it would stop the line rather than change "
            "it. Push to it first.");

  ASSERT_TRUE(stage_waiting_copy(target_, inspection_, kRules).ok());
  ASSERT_TRUE(activate_waiting(target_, Slot::a).ok());
  // Written again because the activation just above cleared it.
  folder_.write(target_ / "stopped", "100\n");
  auto first = rollback_target(target_);
  ASSERT_FALSE(first.ok());
  EXPECT_TRUE(
      first.error().text().starts_with("there is nothing to roll back to: this target has "
                                       "only ever had one pipeline activated."));

  // Slot a is live by now, so this push goes to b, and activating b makes a the slot to roll back
  // to.
  ASSERT_TRUE(stage_waiting_copy(target_, inspection_, kRules).ok());
  ASSERT_TRUE(activate_waiting(target_, Slot::b).ok());
  // Slot a stays named as previous but has lost its pipeline, so the rollback must look into the
  // slot and not trust the record alone.
  fs::remove(slot_dir(target_, Slot::a) / "pipeline.toml");
  folder_.write(target_ / "stopped", "100\n");
  auto lost = rollback_target(target_);
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error().text(), "slot a is empty, so there is nothing to roll back to");
  EXPECT_EQ(state(), (TargetState{Slot::b, Slot::a}));
  EXPECT_EQ(read_stopped_marker(target_), 100u);
}

TEST_F(TargetSlots, WaitingRecordsThatDoNotNameAStagedCopyAreIgnored) {
  // With a live, b is the one slot that can be waiting.
  folder_.write(target_ / "target.toml", "live = \"a\"\n");
  // A record counts when it names the other slot and has a `sent` that is not negative. The row
  // without a final newline is whole TOML and is taken; the one cut off inside a key is ignored,
  // not reported as an error.
  const std::vector<std::pair<const char*, std::optional<Waiting>>> cases = {
      {"slot = \"b\"\nsent = 12\n", Waiting{Slot::b, 12}},
      {"slot = \"a\"\nsent = 12\n", std::nullopt},  // the live slot: left from before a switch
      {"slot = \"b\"\n", std::nullopt},
      {"slot = \"b\"\nsent = -1\n", std::nullopt},
      {"slot = \"c\"\nsent = 1\n", std::nullopt},
      {"slot = \"b\"\nsent = 1", Waiting{Slot::b, 1}},
      {"slot = \"b\"\nsen", std::nullopt},  // cut off while being written
  };
  for (const auto& [text, expected] : cases) {
    folder_.write(target_ / "waiting.toml", text);
    EXPECT_EQ(read_waiting(target_), expected) << text;
  }
}

TEST_F(TargetSlots, SecondPushFillsTheSameSlotAgain) {
  // Taken before the push and in whole seconds, as `sent` is, so `sent` cannot be smaller unless
  // the clock is set back.
  const auto now =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
  folder_.write(inspection_ / "old.txt", "old");
  ASSERT_EQ(*stage_waiting_copy(target_, inspection_, kRules), Slot::a);
  // Gone from the inspection but still in slot a from the first push, so the second push has to
  // empty the slot before it copies.
  fs::remove(inspection_ / "old.txt");
  ASSERT_EQ(*stage_waiting_copy(target_, inspection_, kRules), Slot::a);
  EXPECT_FALSE(fs::exists(slot_dir(target_, Slot::a) / "old.txt"));
  const auto waiting = read_waiting(target_);
  ASSERT_TRUE(waiting);
  EXPECT_GE(waiting->sent, now);
  // The minute leaves room for a slow machine, yet a time in milliseconds would be far above it.
  EXPECT_LE(waiting->sent, now + 60);
}

TEST_F(TargetSlots, CopyLeavesOutScratchFoldersAndWhatTheRulesRefuse) {
  // `kRules` would let these scratch folders through, so leaving them out, at the top and deeper
  // down, is the copy's own doing.
  folder_.write(inspection_ / ".velmor" / "pipeline.last-run.toml", "x");
  folder_.write(inspection_ / "models" / ".velmor" / "cache", "x");
  folder_.write(inspection_ / "models" / "net.onnx", "weights");
  folder_.write(inspection_ / "models" / "secret", "x");
  // `inside.txt` passes the file rule; it stays out because the rule for folders refuses the one
  // it is in.
  folder_.write(inspection_ / "secret" / "inside.txt", "x");
  auto slot = stage_waiting_copy(target_, inspection_, kRules);
  ASSERT_TRUE(slot.ok()) << slot.error().text();
  const fs::path copy = slot_dir(target_, *slot);
  EXPECT_EQ(contents(copy / "models" / "net.onnx"), "weights");
  EXPECT_FALSE(fs::exists(copy / ".velmor"));
  EXPECT_FALSE(fs::exists(copy / "models" / ".velmor"));
  EXPECT_FALSE(fs::exists(copy / "models" / "secret"));
  EXPECT_FALSE(fs::exists(copy / "secret"));

  auto missing = stage_waiting_copy(target_, root_ / "nowhere", kRules);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "copying " + (root_ / "nowhere").string() + " into slot a");
  // The push before this one had left a record for slot a. The failed push fills that same slot,
  // so the record must not outlive it and offer a partial copy.
  EXPECT_EQ(read_waiting(target_), std::nullopt);
}

TEST_F(TargetSlots, StopMarkerKeepsTheFirstStopUntilASwitch) {
  ASSERT_TRUE(mark_target_stopped(target_, 1700000000).ok());
  EXPECT_EQ(contents(target_ / "stopped"), "1700000000\n");
  // The second mark succeeds but keeps the first time, so the marker tells when the line first
  // stopped.
  ASSERT_TRUE(mark_target_stopped(target_, 1800000000).ok());
  EXPECT_EQ(read_stopped_marker(target_), 1700000000u);

  // Spaces, a plus sign and a Windows line end are accepted. Text that is no valid count reads as
  // 0 and not as absent, so the target still counts as stopped; the last number is too large for
  // 64 bits.
  const std::vector<std::pair<const char*, std::uint64_t>> texts = {
      {"  +42\r\n", 42}, {"soon\n", 0}, {"", 0}, {"-5\n", 0}, {"99999999999999999999\n", 0}};
  for (const auto& [text, seconds] : texts) {
    folder_.write(target_ / "stopped", text);
    EXPECT_EQ(read_stopped_marker(target_), seconds) << text;
  }
  folder_.write(target_ / "stopped", "soon\n");
  ASSERT_TRUE(mark_target_stopped(target_, 5).ok());
  // The file's presence decides, not its contents: even a marker with an unreadable time is kept.
  EXPECT_EQ(contents(target_ / "stopped"), "soon\n");

  ASSERT_TRUE(stage_waiting_copy(target_, inspection_, kRules).ok());
  ASSERT_TRUE(activate_waiting(target_, Slot::a).ok());
  EXPECT_EQ(read_stopped_marker(target_), std::nullopt);
  // The activation has already removed the marker, so this also shows that clearing a missing one
  // succeeds.
  ASSERT_TRUE(clear_stopped_marker(target_).ok());
  ASSERT_TRUE(clear_waiting(target_).ok());
}

TEST_F(TargetSlots, TargetWriteFailuresNameTheirStep) {
  folder_.write(root_ / "file", "");
  // A regular file stands where the parent folder should be, so the target folder cannot be
  // created.
  auto blocked = target_state_write(root_ / "file" / "t", TargetState{Slot::a, std::nullopt});
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().message(), "creating " + (root_ / "file" / "t").string());

  // A folder that is not empty takes the place of `target.toml`, so the new file can be written
  // but not renamed onto it.
  fs::create_directories(target_ / "target.toml" / "x");
  auto replacing = target_state_write(target_, TargetState{Slot::a, std::nullopt});
  ASSERT_FALSE(replacing.ok());
  EXPECT_EQ(replacing.error().message(), "replacing " + (target_ / "target.toml").string());
}

}  // namespace
}  // namespace velmor
