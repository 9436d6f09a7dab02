// What only Windows has under a file's name: devices and named pipes that are no files, and other
// programs (virus scanners, indexers) holding a file so that it cannot be replaced for a moment.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "base/files.hpp"
#include "os/build_target.hpp"
#include "os/windows_api.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file opened as a scanner opens it: others may read and write it, but not rename or remove it.
HANDLE hold_without_share_delete(const fs::path& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The console, the null device and a named pipe are refused as a FIFO is on Linux, in the same
// words and before anything is read or waited on.
TEST(FilesWindows, DevicesAndPipesAreRefusedAsFifosAre) {
  const std::wstring pipe_name =
      L"\\\\.\\pipe\\velmor-files-" + std::to_wstring(GetCurrentProcessId());
  HANDLE server =
      CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                       PIPE_UNLIMITED_INSTANCES, 512, 512, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  const std::string pipe = "\\\\.\\pipe\\velmor-files-" + std::to_string(GetCurrentProcessId());
  const struct {
    std::string name;
    std::string holds;
  } refused[] = {{"NUL", "a device"}, {"CON", "a device"}, {pipe, "a pipe"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    // Wine gives a program without a console a CON that is no handle at all.
    if (c.name == "CON" && os::running_under_wine()) continue;
    const Result<std::string> read = read_file(c.name);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().kind(), ErrorKind::Io);
    EXPECT_EQ(read.error().text(), "reading " + c.name + ": " + c.name + " is " + c.holds +
                                       ", and only regular files are read");
  }
  CloseHandle(server);
}

// A replace that another program's handle blocks is tried again until the handle goes; one held
// for longer fails whole, leaving the old content and no temporary file behind.
TEST(FilesWindows, AReplaceWaitsOutAHandleHeldForAMoment) {
  const test::TempFolder folder("files-held");
  const fs::path file = folder.write("settings.toml", "old");
  HANDLE held = hold_without_share_delete(file);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The scanner lets go a moment after the write began: what a scanner does is the case itself.
  std::thread scanner([held] {
    std::this_thread::sleep_for(40ms);
    CloseHandle(held);
  });
  const Status written = write_file_atomic(file, "new");
  scanner.join();
  ASSERT_TRUE(written.ok()) << written.error().text();
  EXPECT_EQ(read_file(file).value(), "new");

  HANDLE kept = hold_without_share_delete(file);
  ASSERT_NE(kept, INVALID_HANDLE_VALUE);
  const Status refused = write_file_atomic(file, "newer");
  CloseHandle(kept);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), ErrorKind::Io);
  EXPECT_TRUE(refused.error().text().starts_with("writing " + file.string() + ": "))
      << refused.error().text();
  EXPECT_EQ(read_file(file).value(), "new");
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    EXPECT_EQ(entry.path().filename(), "settings.toml");
    ++entries;
  }
  EXPECT_EQ(entries, 1U);
}

// Another program holding the file open, with each way of sharing it: one that shares deletion
// (as editors that watch a file do) does not stop the save; one that does not is told of by the
// file's name, and the file stays whole.
TEST(FilesWindows, ASaveBesideAnotherProgramsHandleGoesThroughOrSaysSo) {
  const test::TempFolder folder("files-shared");
  const struct {
    const char* name;
    DWORD share;
    bool saved;
  } cases[] = {
      {"read, write and delete", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
      {"read and write", FILE_SHARE_READ | FILE_SHARE_WRITE, false},
      {"read", FILE_SHARE_READ, false},
      {"nothing", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = folder.write("pipeline.toml", "old");
    HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const Status written = write_file_atomic(file, "new");
    CloseHandle(held);
    // Wine has no rename past a holder that shares deletion: there the save says so instead.
    if (c.saved && (written.ok() || !os::running_under_wine())) {
      ASSERT_TRUE(written.ok()) << written.error().text();
      EXPECT_EQ(read_file(file).value(), "new");
    } else {
      ASSERT_FALSE(written.ok());
      EXPECT_EQ(written.error().text(),
                "writing " + file.string() + ": another program has pipeline.toml open");
      EXPECT_EQ(read_file(file).value(), "old");
    }
  }
}

}  // namespace
}  // namespace velmor
