// Listing a project's captures: ids in byte order, each read through the index, and a project
// without a captures folder listing none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture_fixture.hpp"
#include "gym/capture_listing.hpp"
#include "support/temp_folder.hpp"

namespace velmor::gym {
namespace {

namespace fs = std::filesystem;

TEST(ListCaptures, GivesEveryCaptureInByteOrderOfItsId) {
  velmor::test::TempFolder temp("gym-list");
  const GymProject project =
      fixture::make_project(temp, fixture::gym_toml("classify", {"good"}, 0, 0, 16, 16));
  EXPECT_TRUE(list_captures(project).empty());  // no captures folder yet
  EXPECT_FALSE(fs::exists(temp / "gym/parts/.velmor"));

  const fs::path captures = temp / "gym/parts" / "captures";
  for (const char* id : {"extra", "000010", "000003"}) {
    temp.write(captures / (std::string(id) + ".toml"), "label.class = \"good\"\n");
  }
  temp.write_bytes(captures / "000003.png", fixture::picture_bytes(16, 16));
  temp.write_bytes(captures / "extra.png", fixture::picture_bytes(16, 16));
  temp.write(captures / "notes.txt", "");

  const std::vector<Capture> listed = list_captures(project);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].id, "000003");
  EXPECT_EQ(listed[1].id, "000010");
  EXPECT_EQ(listed[2].id, "extra");
  EXPECT_EQ(listed[0].picture, captures / "000003.png");
  EXPECT_TRUE(std::holds_alternative<Labelled>(listed[0].state));
  EXPECT_TRUE(std::holds_alternative<Labelled>(listed[2].state));
  // A sidecar without its picture.
  ASSERT_TRUE(std::holds_alternative<LeftOut>(listed[1].state));
  EXPECT_EQ(std::get<LeftOut>(listed[1].state).why,
            "its picture " + (captures / "000010.png").string() + " is missing or unreadable");

  std::optional<OpenedIndex> ids = list_capture_ids(captures, project.folder);
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids->stems, (std::vector<std::string>{"000003", "000010", "extra"}));
}

}  // namespace
}  // namespace velmor::gym
