#include "platform/folder_listing.hpp"

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "folder_listing_fixture.hpp"
#include "support/temp_folder.hpp"

namespace velmor::platform {
namespace {

using test_listing::listed;

TEST(FolderListing, EmptyAndMissingFoldersDiffer) {
  const test::TempFolder folder("listing");
  bool ok = false;
  EXPECT_TRUE(listed(folder.path(), &ok).empty());
  EXPECT_TRUE(ok);
  EXPECT_TRUE(listed(folder / "missing", &ok).empty());
  EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace velmor::platform
