// deployed.toml beside a slot's inspection: what is read as absent, and the file written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/deployed_record.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

// Each text goes into a slot folder of its own. A value of the wrong type, or a time below zero,
// costs just its own key, while 0 is a real time and is kept. Text that is not valid TOML costs
// the whole record.
TEST(DeployedRecord, ValuesOfAnotherTypeOrNegativeTimesAreAbsent) {
  struct Case {
    const char* text;
    std::optional<DeployedRecord> read;
  };
  const std::vector<Case> cases = {
      {"name = \"screw-kit\"\nsent = 5\nlive = 7\n", DeployedRecord{"screw-kit", 5, 7}},
      {"sent = -1\nlive = 0\n", DeployedRecord{std::nullopt, std::nullopt, 0}},
      {"name = 12\nsent = \"5\"\nlive = 1.5\nother = true\n", DeployedRecord{}},
      {"", DeployedRecord{}},
      {"name = ", std::nullopt},
      {"name = \"\xff\"\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const test::TempFolder slot("slot");
    slot.write("deployed.toml", c.text);
    EXPECT_EQ(read_deployed(slot.path()), c.read);
  }
  // No file gives nullopt, while the empty file above gives a record with absent fields, so a
  // caller can tell the two apart.
  const test::TempFolder empty("slot");
  EXPECT_EQ(read_deployed(empty.path()), std::nullopt);
}

TEST(DeployedRecord, WritesItsKeysInOrderLeavingOutAbsentOnes) {
  const test::TempFolder slot("slot");
  ASSERT_TRUE(write_deployed(DeployedRecord{"kit \"2\"", 5, std::nullopt}, slot.path()).ok());
  EXPECT_EQ(slot.read("deployed.toml"), "name = \"kit \\\"2\\\"\"\nsent = 5\n");
  EXPECT_EQ(read_deployed(slot.path()), (DeployedRecord{"kit \"2\"", 5, std::nullopt}));
  // The second write replaces the file instead of merging into it: neither name nor sent is left
  // over.
  ASSERT_TRUE(write_deployed(DeployedRecord{std::nullopt, std::nullopt, 9}, slot.path()).ok());
  EXPECT_EQ(slot.read("deployed.toml"), "live = 9\n");

  // The writer does not create the slot folder, so a missing one is an error.
  auto failed = write_deployed(DeployedRecord{}, slot / "missing");
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(
      failed.error().text().starts_with("writing " + (slot / "missing" / "deployed.toml").string()))
      << failed.error().text();
}

}  // namespace
}  // namespace velmor
