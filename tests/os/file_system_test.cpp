#include "os/file_system.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include "os/build_target.hpp"
#include "os/file.hpp"
#include "os/folder_iterator.hpp"
#include "support/temp_folder.hpp"

namespace velmor::os {
namespace {

namespace fs = std::filesystem;

// 300 characters of folder names, 30 to a part, with the separator written as `separator`.
std::wstring deep_parts(wchar_t separator) {
  std::wstring parts;
  for (int i = 0; i < 10; ++i) {
    if (i > 0) parts += separator;
    parts += std::wstring(28, static_cast<wchar_t>(L'a' + i)) + L"-" + std::to_wstring(i);
  }
  return parts;
}

struct LongNameCase {
  std::wstring name;
  std::wstring current;
  std::wstring expected;
};

// A name is made as the system makes a full one, then put behind the prefix that lets it past 260
// characters: that form is taken literally, so nothing may be left for the system to tidy.
TEST(ExtendedLengthName, IsTheFullTidiedNameBehindThePrefix) {
  const std::wstring deep = deep_parts(L'\\');
  const std::wstring deep_slashed = deep_parts(L'/');
  const LongNameCase cases[] = {
      // A drive's path, given with either separator, and repeated ones made one.
      {L"C:\\" + deep + L"\\pipeline.toml", L"D:\\x", L"\\\\?\\C:\\" + deep + L"\\pipeline.toml"},
      {L"C:/" + deep_slashed + L"//pipeline.toml", L"D:\\x",
       L"\\\\?\\C:\\" + deep + L"\\pipeline.toml"},
      // A network path: the server and the share stay, `..` never goes above them.
      {L"\\\\server\\share\\" + deep + L"\\a.png", L"C:\\",
       L"\\\\?\\UNC\\server\\share\\" + deep + L"\\a.png"},
      {L"//server/share/../../" + deep_slashed, L"C:\\", L"\\\\?\\UNC\\server\\share\\" + deep},
      // A relative name below the current folder, on a drive or on a share, also when the current
      // folder is given in the long form.
      {deep_slashed + L"/pipeline.toml", L"C:\\work",
       L"\\\\?\\C:\\work\\" + deep + L"\\pipeline.toml"},
      {deep + L"\\a", L"\\\\server\\share\\lines",
       L"\\\\?\\UNC\\server\\share\\lines\\" + deep + L"\\a"},
      {L"a", L"\\\\?\\C:\\" + deep, L"\\\\?\\C:\\" + deep + L"\\a"},
      {L"a", L"\\\\?\\UNC\\server\\share\\" + deep, L"\\\\?\\UNC\\server\\share\\" + deep + L"\\a"},
      // `.` parts go, `..` takes away the part before it and never the drive.
      {L"C:\\" + deep + L"\\.\\x\\..\\.\\y.txt", L"D:\\", L"\\\\?\\C:\\" + deep + L"\\y.txt"},
      {L"..\\..\\" + deep, L"C:\\work\\lines\\one", L"\\\\?\\C:\\work\\" + deep},
      {L"C:\\..\\..\\" + deep, L"D:\\", L"\\\\?\\C:\\" + deep},
      // From the root of the current drive or share; a drive with a relative name after it.
      {L"\\" + deep, L"E:\\work", L"\\\\?\\E:\\" + deep},
      {L"\\" + deep, L"\\\\server\\share\\lines", L"\\\\?\\UNC\\server\\share\\" + deep},
      {L"c:" + deep, L"C:\\work", L"\\\\?\\C:\\work\\" + deep},
      {L"F:" + deep, L"C:\\work", L"\\\\?\\F:\\" + deep},
      // The system drops trailing dots and blanks of the last part, and keeps a final separator.
      {L"C:\\" + deep + L"\\name. .", L"C:\\", L"\\\\?\\C:\\" + deep + L"\\name"},
      {L"C:\\" + deep + L"\\", L"C:\\", L"\\\\?\\C:\\" + deep + L"\\"},
      {L"C:\\", L"D:\\", L"\\\\?\\C:\\"},
      // A name that has its prefix, or names a device, is the system's already.
      {L"\\\\?\\C:\\" + deep + L"\\..\\x", L"D:\\", L"\\\\?\\C:\\" + deep + L"\\..\\x"},
      {L"\\\\.\\pipe\\velmor", L"C:\\", L"\\\\.\\pipe\\velmor"},
  };
  for (const LongNameCase& c : cases) {
    EXPECT_EQ(extended_length_name(c.name, c.current), c.expected)
        << fs::path(c.name).string() << " in " << fs::path(c.current).string();
  }
}

// The form is given only where it is needed and only at the call: a short path is handed over as
// it is, a long one in the extended form on Windows, and Linux takes every path as it is.
TEST(LongForm, OnlyALongPathGetsThePrefixOnWindows) {
  test::TempFolder folder("long-form");
  const fs::path short_path = folder / "pipeline.toml";
  const fs::path long_path = folder / fs::path(deep_parts(L'/')) / "pipeline.toml";
  EXPECT_EQ(os::long_form(short_path), short_path);
  if (built_for_windows()) {
    const fs::path absolute = fs::absolute(long_path).lexically_normal();
    EXPECT_EQ(os::long_form(long_path), fs::path(L"\\\\?\\" + absolute.wstring()));
  } else {
    EXPECT_EQ(os::long_form(long_path), long_path);
  }
}

// Every call reaches a folder more than 260 characters deep, as the C++ library's own calls reach
// a short one: made, looked at, written, copied, renamed, listed and removed again.
TEST(FileSystem, ReachesAFolderDeeperThan260Characters) {
  test::TempFolder folder("long-paths");
  const fs::path deep = folder / fs::path(deep_parts(L'/'));
  ASSERT_GT(deep.native().size(), 300U);
  std::error_code error;
  EXPECT_TRUE(os::create_directories(deep / "images", error)) << error.message();
  EXPECT_FALSE(os::create_directories(deep / "images", error)) << error.message();
  EXPECT_FALSE(error);
  EXPECT_TRUE(os::is_directory(deep, error));
  EXPECT_TRUE(os::is_empty(deep / "images", error));
  EXPECT_FALSE(os::create_directory(deep / "images", error));
  EXPECT_FALSE(error);

  const fs::path file = deep / "pipeline.toml";
  const Opened opened = open_file(file, OpenFlags::write | OpenFlags::create);
  ASSERT_GE(opened.fd, 0) << opened.error;
  ASSERT_EQ(write(opened.fd, "[pipeline]\n", 11), 11);
  ASSERT_EQ(close(opened.fd), 0);

  EXPECT_TRUE(os::exists(file));
  EXPECT_TRUE(os::is_regular_file(file, error)) << error.message();
  EXPECT_FALSE(os::is_symlink(file, error));
  EXPECT_EQ(os::status(file).type(), fs::file_type::regular);
  EXPECT_EQ(os::symlink_status(file, error).type(), fs::file_type::regular);
  EXPECT_EQ(os::file_size(file, error), 11U) << error.message();
  EXPECT_FALSE(os::is_empty(file));
  const auto age = fs::file_time_type::clock::now() - os::last_write_time(file, error);
  EXPECT_FALSE(error) << error.message();
  EXPECT_LT(std::chrono::abs(age), std::chrono::hours(1));
  EXPECT_EQ(os::canonical(file, error), fs::absolute(file).lexically_normal()) << error.message();
  EXPECT_EQ(os::weakly_canonical(deep / "new" / ".." / "pipeline.toml", error),
            os::canonical(file, error));

  const fs::path copy = deep / "images" / "copy.toml";
  EXPECT_TRUE(os::copy_file(file, copy, fs::copy_options::none, error)) << error.message();
  EXPECT_FALSE(os::copy_file(file, copy, fs::copy_options::none, error));
  EXPECT_EQ(error, std::errc::file_exists);
  EXPECT_TRUE(os::copy_file(file, copy, fs::copy_options::overwrite_existing, error));
  EXPECT_FALSE(os::equivalent(file, copy, error)) << error.message();
  EXPECT_TRUE(os::equivalent(file, deep / "images" / ".." / "pipeline.toml", error));

  const fs::path moved = deep / "images" / "moved.toml";
  os::rename(copy, moved, error);
  EXPECT_FALSE(error) << error.message();
  EXPECT_FALSE(os::exists(copy, error));
  EXPECT_FALSE(error);
  // The listing's entries say what they are, and look at their files, past the limit too.
  int listed = 0;
  for (FolderIterator it(deep, error); !error && it != FolderIterator(); it.increment(error)) {
    const FolderEntry& entry = *it;
    ++listed;
    if (entry.path().filename() == "images") {
      EXPECT_TRUE(entry.is_directory(error)) << error.message();
      EXPECT_FALSE(entry.is_symlink());
    } else {
      EXPECT_EQ(entry.path().filename(), "pipeline.toml");
      EXPECT_TRUE(entry.is_regular_file());
      EXPECT_EQ(entry.symlink_status(error).type(), fs::file_type::regular);
      EXPECT_EQ(entry.file_size(error), 11U) << error.message();
      EXPECT_TRUE(entry.exists());
    }
  }
  EXPECT_FALSE(error) << error.message();
  EXPECT_EQ(listed, 2);
  FolderIterator entries(deep / "images", error);
  ASSERT_FALSE(error) << error.message();
  ASSERT_NE(entries, FolderIterator());
  EXPECT_EQ(entries->path().filename(), "moved.toml");

  EXPECT_TRUE(os::remove(moved, error)) << error.message();
  EXPECT_FALSE(os::remove(moved, error));
  EXPECT_FALSE(error);
  EXPECT_TRUE(os::remove(deep / "images", error)) << error.message();
  EXPECT_FALSE(os::exists(deep / "images"));
}

// Where nothing has the name, the answers are those of the C++ library: "not there" is no error
// for exists and remove, but is one for the calls that need the file; a rename between a file and
// a folder is refused.
TEST(FileSystem, AMissingNameAndAWrongKindAnswerAsTheLibraryDoes) {
  test::TempFolder folder("missing-name");
  const fs::path missing = folder / "missing" / "pipeline.toml";
  std::error_code error;
  EXPECT_FALSE(os::exists(missing, error));
  EXPECT_FALSE(error);
  EXPECT_EQ(os::status(missing, error).type(), fs::file_type::not_found);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(os::is_directory(missing, error));
  EXPECT_EQ(os::file_size(missing, error), static_cast<std::uintmax_t>(-1));
  EXPECT_TRUE(error);
  EXPECT_FALSE(os::remove(missing, error));
  EXPECT_FALSE(error);
  EXPECT_TRUE(os::canonical(missing, error).empty());
  EXPECT_TRUE(error);
  EXPECT_EQ(os::weakly_canonical(missing, error),
            os::canonical(folder.path()) / "missing" / "pipeline.toml");
  EXPECT_THROW((void)os::file_size(missing), fs::filesystem_error);
  EXPECT_FALSE(os::exists(missing));
  EXPECT_EQ(os::file_size(folder.path(), error), static_cast<std::uintmax_t>(-1));
  EXPECT_EQ(error, std::errc::is_a_directory);
  EXPECT_FALSE(os::exists(fs::path(), error));
  EXPECT_FALSE(error);
  // A file on the way stops the making of folders.
  const fs::path file = folder.write("a.txt", "a");
  EXPECT_FALSE(os::create_directories(file / "b" / "c", error));
  EXPECT_TRUE(error);
  EXPECT_FALSE(os::exists(file / "b"));
  // A folder does not replace a file, nor a file a folder.
  ASSERT_TRUE(os::create_directory(folder / "folder"));
  os::rename(folder / "folder", file, error);
  EXPECT_EQ(error, std::errc::not_a_directory);
  os::rename(file, folder / "folder", error);
  EXPECT_EQ(error, std::errc::is_a_directory);
  EXPECT_TRUE(os::is_regular_file(file));
}

}  // namespace
}  // namespace velmor::os
