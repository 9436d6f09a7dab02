// This computer as a RemoteMachine: commands through `sh -c` with and without standard input,
// both streams apart, -1 for a signal, text made valid; files written with their folders, a
// Windows drive path written for SFTP taken as a drive path, and this program never written over
// itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/files.hpp"
#include "deploy/remote_machine.hpp"
#include "os/build_target.hpp"
#include "platform/child_process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;

TEST(LocalMachine, RunsThroughTheShellWithTheStreamsApartAndInputOnlyWhenGiven) {
  if (os::built_for_windows()) GTEST_SKIP() << "cmd's road: local_machine_windows_test.cpp";
  LocalMachine machine;
  const Result<CommandOutput> both = machine.run("echo out; echo err >&2; exit 3", std::nullopt);
  ASSERT_TRUE(both.ok()) << both.error().text();
  EXPECT_EQ(both->standard_output, "out\n");
  EXPECT_EQ(both->standard_error, "err\n");
  EXPECT_EQ(both->code, 3);

  const Result<CommandOutput> empty = machine.run("wc -c", std::nullopt);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->standard_output, "0\n");
  // Input larger than a pipe holds, with output written before it is all read.
  const std::string big(100000, 'x');
  const Result<CommandOutput> fed = machine.run("head -c 70000 /dev/zero | tr '\\0' y; wc -c", big);
  ASSERT_TRUE(fed.ok());
  EXPECT_EQ(fed->standard_output, std::string(70000, 'y') + "100000\n");
  EXPECT_EQ(fed->code, 0);
}

TEST(LocalMachine, ASignalGivesMinusOneAndBadBytesAreReplaced) {
  if (os::built_for_windows()) GTEST_SKIP() << "cmd's road: local_machine_windows_test.cpp";
  LocalMachine machine;
  const Result<CommandOutput> killed = machine.run("kill -9 $$", std::nullopt);
  ASSERT_TRUE(killed.ok());
  EXPECT_EQ(killed->code, -1);
  const Result<CommandOutput> bad = machine.run("printf 'a\\377b'", std::nullopt);
  ASSERT_TRUE(bad.ok());
  EXPECT_EQ(bad->standard_output,
            "a\xEF\xBF\xBD"
            "b");
}

TEST(LocalMachine, UploadMakesTheFoldersAndTakesADrivePathWithoutItsSlash) {
  test::TempFolder folder("local-upload");
  test::ScopedEnv env;
  env.enter(folder.path());
  LocalMachine machine;
  // On Windows the drive path is the folder's own, so nothing outside it is written.
  const fs::path drive_file = os::built_for_windows()
                                  ? folder / "bin/velmor.exe"
                                  : folder / "C:/ProgramData/Velmor/bin/velmor.exe";
  const std::string drive_path = os::built_for_windows() ? "/" + drive_file.generic_string()
                                                         : "/C:/ProgramData/Velmor/bin/velmor.exe";
  ASSERT_TRUE(machine.upload("program", drive_path).ok());
  EXPECT_EQ(folder.read(drive_file), "program");
  const fs::path plain = folder / "opt/velmor/velmor";
  ASSERT_TRUE(machine.upload("first", plain.string()).ok());
  ASSERT_TRUE(machine.upload("second", plain.string()).ok());
  EXPECT_EQ(folder.read(plain), "second");

  folder.write("file", "");
  const Status under_file = machine.upload("x", (folder / "file/inside").string());
  EXPECT_FALSE(under_file.ok());
}

TEST(LocalMachine, UploadingThisProgramOntoItselfWritesNothing) {
  const Result<fs::path> own = platform::own_executable();
  ASSERT_TRUE(own.ok());
  const Result<std::string> before = read_file(*own);
  ASSERT_TRUE(before.ok());
  test::TempFolder folder("local-self");
  // Reached through a link where the C++ library makes one (the MinGW build's does not), else
  // by its own path.
  fs::path target = *own;
  if (!os::built_for_windows()) {
    target = folder / "velmor";
    fs::create_symlink(*own, target);
  }
  LocalMachine machine;
  ASSERT_TRUE(machine.upload("not a program", target.string()).ok());
  EXPECT_EQ(fs::is_symlink(target), !os::built_for_windows());
  const Result<std::string> after = read_file(*own);
  ASSERT_TRUE(after.ok());
  EXPECT_TRUE(*after == *before);
}

}  // namespace
}  // namespace velmor
