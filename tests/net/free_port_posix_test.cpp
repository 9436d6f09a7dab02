// The tests' free loopback ports: each is held by a lock file while the test process that took it
// lives, and the file goes when that process ends, whichever process forked it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/peer_process.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;

fs::path lock_file(std::uint16_t port) {
  return fs::path("/tmp/velmor-test-ports") / std::to_string(port);
}

TEST(FreePort, ALockFileLastsAsLongAsTheProcessThatTookIt) {
  const TempFolder folder("free-port");
  const fs::path record = folder / "child-port";
  const std::uint16_t ours = free_port();
  ASSERT_TRUE(fs::exists(lock_file(ours)));

  // A forked child takes a port of its own and ends through exit, as a test process does.
  EXPECT_EXIT(
      {
        std::ofstream(record) << free_port();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");

  int theirs = 0;
  std::ifstream(record) >> theirs;
  ASSERT_GT(theirs, 0);
  EXPECT_NE(theirs, ours);
  EXPECT_FALSE(fs::exists(lock_file(static_cast<std::uint16_t>(theirs))));
  // The child's end leaves this process's lock in place.
  EXPECT_TRUE(fs::exists(lock_file(ours)));
}

}  // namespace
}  // namespace velmor::test
