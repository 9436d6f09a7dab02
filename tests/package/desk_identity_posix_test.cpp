// A desk's private key whose permission bits let other users in, as only a POSIX system keeps
// them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "package/desk_identity.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// A key others could read (or change) is no longer the desk's alone: it is refused with the
// command that makes it private, and signs again once that is done.
TEST(DeskKeyPermissions, RefusesAKeyOthersCanReach) {
  test::ScopedEnv env;
  env.unset("COMPUTERNAME");
  env.set("HOSTNAME", "7 line");
  test::TempFolder home_;
  const fs::path key_ = home_ / "desk-key.pk8";
  ASSERT_TRUE(load_or_create_desk(home_.path()).ok());
  for (const mode_t open_to_others : {0644, 0640, 0604, 0620}) {
    ASSERT_EQ(::chmod(key_.c_str(), open_to_others), 0);
    auto refused = load_or_create_desk(home_.path());
    ASSERT_FALSE(refused.ok()) << open_to_others;
    EXPECT_EQ(refused.error().text(),
              fmt::format("{} is open to other users (permissions {:04o}), and a desk's private "
                          "key must be its owner's alone, so it is not used. Make it private: "
                          "chmod 600 {}",
                          key_.string(), open_to_others, key_.string()));
  }
  for (const mode_t private_mode : {0600, 0400}) {
    ASSERT_EQ(::chmod(key_.c_str(), private_mode), 0);
    EXPECT_TRUE(load_or_create_desk(home_.path()).ok()) << private_mode;
  }
}

}  // namespace
}  // namespace velmor
