#include "platform/file_change_wait.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "os/build_target.hpp"
#include "support/temp_folder.hpp"

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Long enough that a wait which is not ended by the change makes the test fail plainly.
constexpr auto kNeverInTime = 60s;
constexpr auto kInTime = 30s;

// Replaces the file as the screens feed does: a part written beside it, renamed over it.
void replace(const test::TempFolder& folder, const fs::path& file, std::string_view text) {
  const fs::path part = folder.write(file.parent_path() / "feed.part", text);
  fs::rename(part, file);
}

Clock::duration waited(FileChangeWait& change, std::chrono::milliseconds limit) {
  const Clock::time_point start = Clock::now();
  change.wait(limit);
  return Clock::now() - start;
}

TEST(FileChangeWait, AChangeEndsTheWaitWhenItComesBeforeOrDuring) {
  const test::TempFolder folder("change-wait");
  const fs::path file = folder / "feed" / "live.json";
  fs::create_directories(file.parent_path());
  FileChangeWait change(file, 25ms);
  ASSERT_TRUE(change.watching());
  // Made between two looks at the file, before the wait began.
  replace(folder, file, "1");
  EXPECT_LT(waited(change, kNeverInTime), kInTime);
  // Made while the wait goes on.
  std::thread writer([&] {
    std::this_thread::sleep_for(50ms);
    replace(folder, file, "2");
  });
  EXPECT_LT(waited(change, kNeverInTime), kInTime);
  writer.join();
  // Written in place, and removed.
  folder.write(file, "3");
  EXPECT_LT(waited(change, kNeverInTime), kInTime);
  fs::remove(file);
  EXPECT_LT(waited(change, kNeverInTime), kInTime);
}

TEST(FileChangeWait, OtherFilesOfTheFolderLetTheWaitRunOut) {
  if (os::built_for_windows()) GTEST_SKIP() << "Windows tells a change in the folder, not which";
  const test::TempFolder folder("change-wait");
  const fs::path file = folder / "feed" / "live.json";
  fs::create_directories(file.parent_path());
  FileChangeWait change(file, 25ms);
  folder.write("feed/other.json", "x");
  EXPECT_GE(waited(change, 200ms), 200ms);
}

TEST(FileChangeWait, AFolderMadeLaterIsWatchedFromThenAndOneRemovedIsLetGo) {
  const test::TempFolder folder("change-wait");
  const fs::path file = folder / "feed" / "live.json";
  FileChangeWait change(file, 25ms);
  EXPECT_FALSE(change.watching());
  EXPECT_LT(waited(change, kNeverInTime), kInTime);  // a pause of 25 ms, not the whole limit
  fs::create_directories(file.parent_path());
  change.wait(kNeverInTime);
  ASSERT_TRUE(change.watching());
  replace(folder, file, "1");
  EXPECT_LT(waited(change, kNeverInTime), kInTime);
  if (os::built_for_windows()) return;  // a watched folder cannot be removed there
  fs::remove_all(file.parent_path());
  EXPECT_LT(waited(change, kNeverInTime), kInTime);
  EXPECT_FALSE(change.watching());
}

}  // namespace
}  // namespace velmor::platform
