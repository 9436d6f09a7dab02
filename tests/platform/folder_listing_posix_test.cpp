// Listing a folder whose entries carry nanosecond times (utimensat) and symbolic links.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "folder_listing_fixture.hpp"
#include "support/temp_folder.hpp"

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;
using test_listing::listed;
using test_listing::Seen;

// Every entry but . and .. comes with its size and its time to the nanosecond; a link shows what
// it leads to, and a link that leads nowhere shows itself.
TEST(FolderListing, EntriesCarrySizeAndTimeThroughLinks) {
  const test::TempFolder folder("listing");
  const fs::path file = folder.write("a.png", "12345");
  folder.write("sub/inner.txt", "x");
  const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  fs::create_symlink("a.png", folder / "link.png");
  fs::create_symlink("gone.png", folder / "dangling.png");

  bool ok = false;
  const std::map<std::string, Seen> seen = listed(folder.path(), &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(seen.size(), 4U);
  for (const char* name : {"a.png", "link.png"}) {
    ASSERT_TRUE(seen.contains(name)) << name;
    EXPECT_EQ(seen.at(name).size, 5U) << name;
    EXPECT_EQ(seen.at(name).seconds, 1'700'000'000) << name;
    EXPECT_EQ(seen.at(name).nanoseconds, 123'456'789U) << name;
  }
  EXPECT_EQ(seen.at("dangling.png").size, std::string("gone.png").size());
  EXPECT_TRUE(seen.contains("sub"));
}

}  // namespace
}  // namespace velmor::platform
