#include "records/state_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// The process that really holds the lock is named, not the velmor process whose id the lock file
// still holds from an earlier turn: here the holder is a process that never wrote its id.
TEST(StateLock, TheWaitNamesTheProcessThatHoldsTheLock) {
  test::TempFolder folder("state-lock");
  const fs::path store = folder / "state.toml";
  folder.write(state_lock_path(store), "4242\n");

  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    const int fd = ::open(state_lock_path(store).c_str(), O_RDWR | O_CLOEXEC);
    const char done = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &done, 1);
    char ignored = 0;
    (void)!::read(release[0], &ignored, 1);
    ::_exit(0);
  }
  char locked = 0;
  ASSERT_EQ(::read(ready[0], &locked, 1), 1);
  ASSERT_EQ(locked, 'y');

  Result<StateFileLock> waited = lock_state_file(store, std::chrono::milliseconds(50));
  (void)!::write(release[1], "x", 1);
  ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
  for (const int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
  ASSERT_FALSE(waited.ok());
  EXPECT_EQ(waited.error().text(), store.string() + " is in use by process " +
                                       std::to_string(holder) +
                                       " and was not let go of within 0.05 s");

  // Let go of, the lock is taken and the file names this process.
  Result<StateFileLock> taken = lock_state_file(store, std::chrono::milliseconds(50));
  ASSERT_TRUE(taken.ok()) << taken.error().text();
  EXPECT_EQ(folder.read(state_lock_path(store)), std::to_string(::getpid()) + "\n");
}

}  // namespace
}  // namespace velmor
