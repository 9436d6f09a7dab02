/*
 * Checks the file calls against what a POSIX system does: replacing a file under an open reader,
 * refused opens, modes and appends, and the kinds of names. The fixture makes plain files in a
 * temporary folder for the tests to work on. open_file hands back a descriptor and an error
 * together, while calls such as replace_file and close return the error number itself, 0 for
 * success.
 */
#include "os/file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_folder.hpp"

namespace velmor::os {
namespace {

namespace fs = std::filesystem;

// Reads on from the descriptor's position, four bytes at most a call, until a call gives 0 or -1;
// the 33 characters of the old content take nine reads and a last one that finds the end.
std::string read_all(int fd) {
  std::string out;
  char buffer[4];
  for (std::ptrdiff_t got; (got = os::read(fd, buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

class OsFile : public testing::Test {
 protected:
  fs::path file(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return dir_ / name;
  }

  test::TempFolder folder_{"os-file"};
  const fs::path dir_ = folder_.path();
};

TEST_F(OsFile, AReplaceLeavesAReaderOfTheOldFileWholeAndGivesNewOpensTheNewOne) {
  const fs::path target = file("target", "old content, longer than one read");
  const Opened reader = open_file(target, OpenFlags::read);
  ASSERT_GE(reader.fd, 0) << reader.error;

  // The reader is opened before this and read after it: its descriptor keeps the old file alive
  // although the name now leads to the new one.
  ASSERT_EQ(replace_file(file("new", "new"), target), 0);
  EXPECT_FALSE(fs::exists(dir_ / "new"));
  EXPECT_EQ(read_all(reader.fd), "old content, longer than one read");
  EXPECT_EQ(close(reader.fd), 0);

  const Opened fresh = open_file(target, OpenFlags::read);
  ASSERT_GE(fresh.fd, 0);
  EXPECT_EQ(read_all(fresh.fd), "new");
  EXPECT_EQ(close(fresh.fd), 0);
  EXPECT_EQ(replace_file(dir_ / "missing", target), ENOENT);
}

TEST_F(OsFile, OpenRefusalsAreTheSystemsErrorNumbers) {
  const fs::path taken = file("taken", "x");
  fs::create_symlink(taken, dir_ / "link");
  struct Case {
    fs::path path;
    OpenFlags flags;
    int error;
  };
  // The link leads to an existing file, so only no_follow can refuse it, and the folder is refused
  // because writing is asked for.
  const Case cases[] = {
      {taken, OpenFlags::write | OpenFlags::create | OpenFlags::exclusive, EEXIST},
      {dir_ / "link", OpenFlags::read | OpenFlags::no_follow, ELOOP},
      {dir_ / "missing", OpenFlags::read, ENOENT},
      {dir_, OpenFlags::write, EISDIR},
  };
  for (const Case& c : cases) {
    const Opened opened = open_file(c.path, c.flags);
    EXPECT_EQ(opened.fd, -1) << c.path;
    EXPECT_EQ(opened.error, c.error) << c.path;
  }
  EXPECT_EQ(link_file(file("other", "y"), taken), EEXIST);
}

TEST_F(OsFile, CreatedFilesTakeTheirModeAndAppendsGoToTheEnd) {
  const fs::path path = dir_ / "log";
  const OpenFlags append = open_flags_from_c(O_WRONLY | O_APPEND | O_CREAT);
  // Each pass opens the file anew, so only O_APPEND puts the second line at byte 4 and brings the
  // size to 8. The mode 0600 counts when the first pass creates the file.
  for (const char* line : {"one\n", "two\n"}) {
    const Opened opened = open_file(path, append, 0600);
    ASSERT_GE(opened.fd, 0) << opened.error;
    EXPECT_EQ(os::write(opened.fd, line, 4), 4);
    EXPECT_EQ(flush_to_disk(opened.fd), 0);
    EXPECT_EQ(close(opened.fd), 0);
  }
  FileStatus status;
  ASSERT_EQ(status_of(path, status, true), 0);
  EXPECT_EQ(status.kind, FileKind::regular);
  EXPECT_EQ(status.size, 8U);
  EXPECT_EQ(status.mode_bits, 0600U);

  const Opened opened = open_file(path, open_flags_from_c(O_RDONLY));
  ASSERT_GE(opened.fd, 0);
  char word[3];
  EXPECT_EQ(read_at(opened.fd, word, sizeof word, 4), 3);
  EXPECT_EQ(std::string(word, 3), "two");
  EXPECT_EQ(read_at(opened.fd, word, sizeof word, 8), 0);
  EXPECT_EQ(set_mode_bits(opened.fd, 0640), 0);
  ASSERT_EQ(status_of(opened.fd, status), 0);
  EXPECT_EQ(status.mode_bits, 0640U);
  EXPECT_EQ(close(opened.fd), 0);
}

TEST_F(OsFile, KindsOfNamesAndOpenFiles) {
  const fs::path plain = file("plain", "abc");
  fs::create_symlink(plain, dir_ / "link");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0644), 0);
  struct Case {
    fs::path path;
    bool follow;
    FileKind kind;
  };
  const Case cases[] = {
      {plain, true, FileKind::regular},       {dir_ / "link", true, FileKind::regular},
      {dir_ / "link", false, FileKind::link}, {dir_, false, FileKind::folder},
      {dir_ / "fifo", true, FileKind::pipe},  {"/dev/null", true, FileKind::character_device},
  };
  for (const Case& c : cases) {
    FileStatus status;
    ASSERT_EQ(status_of(c.path, status, c.follow), 0) << c.path;
    EXPECT_EQ(status.kind, c.kind) << c.path << " follow " << c.follow;
  }
  FileStatus status;
  EXPECT_EQ(status_of(dir_ / "missing", status, false), ENOENT);

  // A FIFO without a writer opens at once when asked not to wait, and blocks as usual afterwards.
  const Opened fifo = open_file(dir_ / "fifo", OpenFlags::read | OpenFlags::non_blocking);
  ASSERT_GE(fifo.fd, 0) << fifo.error;
  ASSERT_EQ(status_of(fifo.fd, status), 0);
  EXPECT_EQ(status.kind, FileKind::pipe);
  EXPECT_EQ(make_blocking(fifo.fd), 0);
  EXPECT_EQ(::fcntl(fifo.fd, F_GETFL) & O_NONBLOCK, 0);
  // Close-on-exec was not among the flags asked for; open_file sets it by itself, so the
  // descriptor does not pass to a program started by exec.
  EXPECT_NE(::fcntl(fifo.fd, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(close(fifo.fd), 0);
  // The number is free after the first close; EBADF holds only while nothing opens another file in
  // between.
  EXPECT_EQ(close(fifo.fd), EBADF);
}

}  // namespace
}  // namespace velmor::os
