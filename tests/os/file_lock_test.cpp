/*
 * Tries whole-file locks, positioned writes, resizes and name swaps on real files in a temporary
 * folder. The contention tests open one path twice, so two descriptors of the same process
 * compete, and closing the holder is what frees the lock. A lock call answers with 0 or an error
 * number, whereas a positioned write gives a byte count, or -1 with the number in errno.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "os/build_target.hpp"
#include "os/file.hpp"
#include "os/process.hpp"
#include "support/temp_folder.hpp"

namespace velmor::os {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, which the test of the kernel's list takes as
// no list.
std::string content_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class OsFileLock : public testing::Test {
 protected:
  int open_fresh() {
    const Opened opened = open_file(path_, OpenFlags::read | OpenFlags::write | OpenFlags::create);
    EXPECT_GE(opened.fd, 0) << opened.error;
    return opened.fd;
  }

  test::TempFolder folder_{"os-file-lock"};
  const fs::path path_ = folder_.path() / "held.lock";
};

TEST_F(OsFileLock, ASecondDescriptorIsRefusedUntilTheHolderClosesAndMayStillReadTheBytes) {
  const int holder = open_fresh();
  ASSERT_EQ(write_at(holder, "4242\n", 5, 0), 5);
  ASSERT_EQ(lock_whole_file(holder, false), 0);

  const int other = open_fresh();
  EXPECT_EQ(lock_whole_file(other, false), EWOULDBLOCK);
  // The lock keeps out lockers only: the holder's text can still be read beside it.
  char text[8] = {};
  // Eight bytes are asked for and five are there; the zeroed rest of the buffer ends the string.
  EXPECT_EQ(read_at(other, text, sizeof text, 0), 5);
  EXPECT_EQ(std::string(text), "4242\n");

  ASSERT_EQ(close(holder), 0);
  EXPECT_EQ(lock_whole_file(other, false), 0);
  EXPECT_EQ(close(other), 0);
  EXPECT_EQ(lock_whole_file(-1, false), EBADF);
}

TEST_F(OsFileLock, AWaitingLockIsGrantedOnceTheHolderLetsGo) {
  const int holder = open_fresh();
  ASSERT_EQ(lock_whole_file(holder, false), 0);
  const int waiter = open_fresh();
  std::atomic<bool> granted{false};
  int answer = -1;
  std::thread waiting([&] {
    answer = lock_whole_file(waiter, true);
    granted = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(granted.load());
  // Has to come before the join: the thread stays blocked in the lock until this descriptor is
  // closed.
  ASSERT_EQ(close(holder), 0);
  waiting.join();
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(close(waiter), 0);
}

TEST_F(OsFileLock, TheKernelsListOfLocksNamesTheHeldFileAsLockListIdentityDoes) {
  const int holder = open_fresh();
  ASSERT_EQ(lock_whole_file(holder, false), 0);
  FileStatus status;
  ASSERT_EQ(status_of(holder, status), 0);
  if (built_for_windows()) GTEST_SKIP() << "Windows keeps no list of locks";
  const std::string listing = content_of("/proc/locks");
  if (listing.empty()) GTEST_SKIP() << "this system lists no locks";
  const std::string identity = lock_list_identity(status);
  const std::string pid = std::to_string(this_process_id());
  // The blank after the identity stops a file number such as 12 from matching the start of 123.
  EXPECT_NE(listing.find(pid + " " + identity + " "), std::string::npos)
      << identity << " held by " << pid << " is not in\n"
      << listing;
  EXPECT_EQ(close(holder), 0);
}

TEST_F(OsFileLock, PositionedWritesAndResizesShapeTheFile) {
  const int fd = open_fresh();
  // Writing at offset 2 of an empty file leaves bytes 0 and 1 as zeros, so the size is 2 + 3 = 5.
  ASSERT_EQ(write_at(fd, "abc", 3, 2), 3);
  EXPECT_EQ(content_of(path_), std::string("\0\0abc", 5));
  ASSERT_EQ(resize_file(fd, 3), 0);
  EXPECT_EQ(content_of(path_), std::string("\0\0a", 3));
  ASSERT_EQ(resize_file(fd, 0), 0);
  EXPECT_EQ(content_of(path_), "");
  EXPECT_EQ(close(fd), 0);
  EXPECT_EQ(write_at(-1, "x", 1, 0), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST_F(OsFileLock, ExchangingNamesSwapsTwoFilesInOneStep) {
  const fs::path first = folder_.path() / "first";
  const fs::path second = folder_.path() / "second";
  // Each temporary stream closes at the end of its statement, so the text is in the file before
  // the swap.
  std::ofstream(first) << "one";
  std::ofstream(second) << "two";
  const int swapped = exchange_names(first, second);
  if (swapped == ENOTSUP || swapped == EINVAL) GTEST_SKIP() << "no swap on this file system";
  ASSERT_EQ(swapped, 0);
  EXPECT_EQ(content_of(first), "two");
  EXPECT_EQ(content_of(second), "one");
  EXPECT_EQ(exchange_names(first, folder_.path() / "missing"), ENOENT);
}

}  // namespace
}  // namespace velmor::os
