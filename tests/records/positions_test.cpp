/*
 * Checks how a picture source steps through a folder and how the last picture taken is remembered
 * in a TOML file between runs. A run loads a handle, gets the remembered name, turns it into an
 * index, sets the chosen name and writes. The handle's dirty flag marks a change that still has to
 * reach the disk. A read-only handle goes the same way but keeps its places as loaded.
 */
#include "records/positions.hpp"

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// The answer is the first name sorting after the remembered one or, when held, the first not
// sorting before it; past the end it wraps to 0. With p2 gone from p1 and p3, both rules land on
// p3, index 1. An empty list also gives 0, so callers must check for names before indexing.
TEST(FolderResumeIndex, PicksTheNextPictureInNameOrder) {
  using Names = std::vector<std::string>;
  struct Case {
    Names names;
    std::optional<std::string> remembered;
    bool held;
    std::size_t expected;
  };
  const std::vector<Case> cases = {
      {{"p1", "p2", "p3"}, std::nullopt, false, 0},
      {{"p1", "p2", "p3"}, "p2", false, 2},
      {{"p1", "p2", "p3"}, "p2", true, 1},
      {{"p1", "p3"}, "p2", false, 1},  // the remembered picture was deleted
      {{"p1", "p3"}, "p2", true, 1},
      {{"p1", "p2", "p3"}, "p3", false, 0},  // after the last comes the first
      {{"p1", "p2"}, "z", false, 0},
      {{"img0", "img1.png"}, "img1", false, 1},  // a prefix sorts first
      {{"B.png", "a.png"}, "B.png", false, 1},   // bytes, not letters
      {{"b", "\xc3\xa9"}, "b", false, 1},        // bytes above 0x7f sort last
      {{}, "p1", false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(folder_resume_index(c.names, c.remembered, c.held), c.expected)
        << c.remembered.value_or("(none)") << (c.held ? " held" : "");
  }
}

class PositionsFiles : public ::testing::Test {
 protected:
  // One run of a source over `names`, as camera_source takes its picture.
  std::string run(bool read_only, const std::vector<std::string>& names,
                  const std::string& folder = "pictures") {
    // The handle is loaded afresh on each call, so the file alone carries the position from one
    // run to the next.
    PositionsHandle handle = positions_load(path_, read_only);
    const auto remembered = positions_get(handle, "cam", folder);
    // `names` must not be empty here. read_only doubles as `held`, which is why a preview repeats
    // the remembered picture.
    const std::string picture = names[folder_resume_index(names, remembered, read_only)];
    positions_set(handle, "cam", folder, picture);
    EXPECT_TRUE(positions_write(handle).ok());
    return picture;
  }

  // Declared first because dir_ and path_ are built from it, and members are initialised in order
  // of declaration.
  test::TempFolder folder_{"positions"};
  const fs::path dir_ = folder_.path();
  const fs::path path_ = positions_path(dir_ / "pipeline.toml");
};

TEST_F(PositionsFiles, RunsStepThroughTheFolderAndPreviewsDoNotMoveThemOn) {
  EXPECT_EQ(path_, dir_ / ".velmor" / "pipeline.positions.toml");
  const std::vector<std::string> names = {"a.png", "b.png", "c.png"};
  EXPECT_EQ(run(false, names), "a.png");
  EXPECT_EQ(read_file(path_).value_or(""),
            "[step.cam]\ndirectory = \"pictures\"\nlast = \"a.png\"\n");
  EXPECT_EQ(run(false, names), "b.png");
  EXPECT_EQ(run(true, names), "b.png");  // a preview shows the last run's picture
  EXPECT_EQ(run(false, names), "c.png");
  EXPECT_EQ(run(false, names), "a.png");
  EXPECT_EQ(run(false, names, "other"), "a.png");  // another folder starts at its first
  // A step has one place: the run over "other" replaced the one for "pictures", so asking with the
  // old folder finds nothing.
  EXPECT_EQ(positions_get(positions_load(path_, false), "cam", "pictures"), std::nullopt);
}

TEST_F(PositionsFiles, UnchangedAndReadOnlyPositionsAreNotWritten) {
  PositionsHandle handle = positions_load(path_, false);
  positions_set(handle, "cam", "pictures", "only.png");
  ASSERT_TRUE(positions_write(handle).ok());
  // With the file removed, a needless second write would show by bringing it back.
  fs::remove(path_);
  positions_set(handle, "cam", "pictures", "only.png");
  EXPECT_FALSE(handle->dirty);
  ASSERT_TRUE(positions_write(handle).ok());
  EXPECT_FALSE(fs::exists(path_));

  PositionsHandle held = positions_load(path_, true);
  positions_set(held, "cam", "pictures", "x.png");
  EXPECT_TRUE(held->places.empty());
  EXPECT_EQ(positions_read_only(held), true);

  // An empty handle is accepted throughout: set does nothing, write succeeds, and the read-only
  // question gets no answer instead of false.
  const PositionsHandle none;
  positions_set(none, "cam", "p", "x");
  EXPECT_EQ(positions_get(none, "cam", "p"), std::nullopt);
  EXPECT_EQ(positions_read_only(none), std::nullopt);
  EXPECT_TRUE(positions_write(none).ok());
}

TEST_F(PositionsFiles, KeysOfAnyTextRoundTrip) {
  PositionsHandle handle = positions_load(path_, false);
  // Unquoted, the dot in this key would make TOML nest `left` inside the step `cam`, which is
  // stored beside it.
  positions_set(handle, "cam.left", "/data/a b", "x \"1\".png");
  positions_set(handle, "cam", "d", "y.png");
  ASSERT_TRUE(positions_write(handle).ok());
  EXPECT_FALSE(handle->dirty);
  EXPECT_EQ(positions_load(path_, false)->places, handle->places);
}

TEST_F(PositionsFiles, DamagedFilesGiveNoPlaces) {
  const std::vector<const char*> texts = {
      "[step.cam]\ndirectory = \"p\"\n",  // a place without `last` spoils the whole file
      "step = 3\n",
      "[step\n",
  };
  for (const char* text : texts) {
    folder_.write(path_, text);
    EXPECT_TRUE(positions_load(path_, false)->places.empty()) << text;
  }
  // positions_load hides the damage behind an empty map; positions_parse reports it, even though
  // step.ok is complete.
  auto refused = positions_parse(
      "[step.ok]\ndirectory = \"p\"\nlast = \"a\"\n[step.cam]\ndirectory = \"p\"\n");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().text().find("missing field `last`"), std::string::npos);

  auto other =
      positions_parse("other = 1\n[step.cam]\ndirectory = \"p\"\nlast = \"a\"\nnote = 2\n");
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other->at("cam"), (Place{"p", "a"}));
  EXPECT_TRUE(positions_parse("")->empty());
}

TEST_F(PositionsFiles, WriteFailuresNameTheirStep) {
  folder_.write(".velmor", "in the way");
  PositionsHandle handle = positions_load(path_, false);
  positions_set(handle, "cam", "d", "a");
  auto failed = positions_write(handle);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "creating " + (dir_ / ".velmor").string());
  // The change stays marked after a failure, so it is not taken for saved.
  EXPECT_TRUE(handle->dirty);
}

}  // namespace
}  // namespace velmor
