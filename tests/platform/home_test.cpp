#include "platform/home.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "os/private_access.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// The per-user folder is made with its missing parents, itself its owner's alone (it holds the
// desk's key and secrets); a folder already there is taken as it is, and a file in its place is
// refused.
TEST(HomeFolder, MadeWithItsParentsAndPrivate) {
  const test::TempFolder scratch("home");
  const fs::path home = scratch / "parent" / "velmor-home";
  test::ScopedEnv env;
  env.set("VELMOR_HOME", home.string());
  const Result<fs::path> made = home_dir();
  ASSERT_TRUE(made.ok()) << made.error().text();
  EXPECT_EQ(*made, home);
  EXPECT_TRUE(fs::is_directory(home));
  EXPECT_FALSE(os::open_to_others(home).open);
  EXPECT_TRUE(home_dir().ok()) << "found again as it is";

  scratch.write("taken", "a file");
  env.set("VELMOR_HOME", (scratch / "taken").string());
  EXPECT_FALSE(home_dir().ok());
}

}  // namespace
}  // namespace velmor
