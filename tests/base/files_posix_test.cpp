/*
 * Runs the file readers and writers against a real temporary folder: plain and bounded reads,
 * refusals, exclusive creation, atomic and streamed replacement, and the sweep of leftover
 * temporaries. Many tests end by listing the folder, because a temporary left behind shows up
 * there as one name too many. Failures are checked by their parts: the kind, the context such as
 * "writing" and the path, and the root cause, often the system's own strerror text. Tests that
 * change the umask or the folder's permissions put them back before any assertion can leave the
 * test early. Others fork, to get a pid that is gone or a writer killed midway.
 */
#include "base/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// Gives empty text for a success, so a call that should have failed shows up as a plain mismatch
// against the expected message, and error() is only asked of a failed result.
template <typename T>
std::string error_text(const Result<T>& result) {
  return result.ok() ? "" : result.error().text();
}

class Files : public testing::Test {
 protected:
  // Keeps the permission bits and drops the file type: a regular file's 0100640 becomes 0640. When
  // stat fails, the expectation records it and the zeroed struct makes the result 0.
  static mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
  }
  // Lists one level only. Directory order is unspecified, so the names are sorted by byte to
  // compare with fixed lists; '.' comes before digits and letters, which puts temporaries first.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  test::TempFolder folder_{"files"};
  // Built from folder_, and members are initialised in the order they are declared, so folder_ has
  // to stay above this line.
  const fs::path dir_ = folder_.path();
};

TEST_F(Files, ReadsWholeFilesIncludingNulBytesAndEmptyOnes) {
  // The length is given because a string made from the bare literal would end at the NUL, after
  // "a".
  const std::string binary("a\0b\xFF\n", 5);
  folder_.write(dir_ / "bin", binary);
  folder_.write(dir_ / "empty", "");
  const std::string big(300000, 'x');  // more than one read's buffer
  folder_.write(dir_ / "big", big);
  EXPECT_EQ(read_file(dir_ / "bin").value(), binary);
  // value() needs a successful result, so an empty file counts as read, with empty text, and not
  // as a failure.
  EXPECT_EQ(read_file(dir_ / "empty").value(), "");
  EXPECT_EQ(read_file(dir_ / "big").value(), big);
}

// A pipe, a device, a socket or a folder under the name is refused at once instead of hanging or
// reading without end, by every reader and by an open for appending, and a bound refuses a larger
// file before reading it.
TEST_F(Files, OnlyRegularFilesAreReadWithinTheirBound) {
  // Nothing ever writes to this pipe, so an ordinary blocking open for reading would wait here for
  // good.
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0644), 0);
  // The device is reached through a link, so the type that counts is the target's, while the
  // message names the link. Reading it would never come to an end.
  fs::create_symlink("/dev/zero", dir_ / "zero");
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (dir_ / "sock").string();
  // sun_path is a short fixed array. The size must be strictly smaller, because the copy below
  // takes one byte more for the closing NUL.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  // Binding alone puts the socket's name into the folder; nothing has to listen or connect.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  // For the special files the root cause names the path itself, so it is still told when the
  // context is only "hashing". A folder gives the bare system text instead.
  const struct {
    fs::path path;
    std::string root;
  } refused[] = {
      {dir_ / "pipe", (dir_ / "pipe").string() + " is a pipe, and only regular files are read"},
      {dir_ / "zero", (dir_ / "zero").string() + " is a device, and only regular files are read"},
      {dir_ / "sock", (dir_ / "sock").string() + " is a socket, and only regular files are read"},
      {dir_, std::strerror(EISDIR)},
  };
  char piece[16];
  // Accepts every piece, so an error from read_file_pieces can only come from the reader itself.
  const auto take = [](std::string_view) { return ok(); };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.path.string());
    const std::string context = "reading " + c.path.string();
    Result<std::string> whole = read_file(c.path);
    ASSERT_FALSE(whole.ok());
    EXPECT_EQ(whole.error().kind(), ErrorKind::Io);
    EXPECT_EQ(whole.error().text(), context + ": " + c.root);
    EXPECT_EQ(error_text(read_file_head(c.path, 8)), context + ": " + c.root);
    EXPECT_EQ(error_text(read_file_pieces(c.path, piece, "hashing", take)), "hashing: " + c.root);
  }
  // Appending to a pipe waits for no reader, and is refused with one there too.
  for (const bool reader : {false, true}) {
    // A non-blocking open for writing fails with ENXIO while a pipe has no reader and succeeds
    // once it has one. Both ways must end in the same refusal, so the second round holds a reading
    // end open; O_NONBLOCK lets that open return without a writer.
    const int held = reader ? ::open((dir_ / "pipe").c_str(), O_RDONLY | O_NONBLOCK) : -1;
    Result<RegularFile> append = open_regular_file(dir_ / "pipe", O_WRONLY | O_APPEND | O_CREAT);
    ASSERT_FALSE(append.ok());
    const auto* failure = append.error().find_detail<FileOpenFailure>();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->holds, "a pipe");
    if (held >= 0) ::close(held);
  }
  ::close(listener);

  folder_.write(dir_ / "ten", "0123456789");
  // The bound is inclusive: ten bytes pass a bound of 10 and fail one of 9.
  EXPECT_EQ(read_file(dir_ / "ten", 10).value(), "0123456789");
  Result<std::string> over = read_file(dir_ / "ten", 9);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().root(),
            (dir_ / "ten").string() + " is larger than the 9 bytes this file may have");
  // The count is an upper limit: 4 gives the first four bytes, and 64 gives all ten without an
  // error for the short file.
  EXPECT_EQ(read_file_head(dir_ / "ten", 4).value(), "0123");
  EXPECT_EQ(read_file_head(dir_ / "ten", 64).value(), "0123456789");
  // An opened file blocks again: its reads wait as a plain descriptor's do.
  Result<RegularFile> opened = open_regular_file(dir_ / "ten", O_RDONLY);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened->size(), 10u);
  EXPECT_EQ(::fcntl(opened->fd(), F_GETFL) & O_NONBLOCK, 0);
}

// A new file takes its name only while no other has it, whole, and leaves nothing else behind.
TEST_F(Files, ExclusiveCreateClaimsANameOnce) {
  // A name already taken is an answer, false, and not an error. Only a failure to create the file,
  // as in the missing folder below, makes the result fail.
  EXPECT_EQ(create_file_exclusive(dir_ / "1.png", "first").value(), true);
  EXPECT_EQ(create_file_exclusive(dir_ / "1.png", "second").value(), false);
  EXPECT_EQ(read_file(dir_ / "1.png").value(), "first");
  EXPECT_EQ(names(), std::vector<std::string>{"1.png"});
  Result<bool> nowhere = create_file_exclusive(dir_ / "missing" / "1.png", "x");
  ASSERT_FALSE(nowhere.ok());
  EXPECT_EQ(nowhere.error().contexts().front(), "writing " + (dir_ / "missing/1.png").string());
}

// A pid no process has: a child that has been waited for.
std::string gone_pid() {
  const pid_t child = ::fork();
  // _exit runs no exit handlers and flushes no buffers copied from the parent, so the child
  // repeats none of the test program's output or cleanup.
  if (child == 0) ::_exit(0);
  // Until it is waited for, an ended child remains as a zombie and its pid still counts as
  // existing.
  EXPECT_EQ(::waitpid(child, nullptr, 0), child);
  return std::to_string(child);
}

// Temporaries a killed process left are removed; a live process's, and other files, stay.
TEST_F(Files, StaleTemporariesOfGoneProcessesAreRemoved) {
  const std::string gone = gone_pid();
  // The parent is a process that is running and is not this one.
  const std::string live = std::to_string(::getppid());
  // Only the first name is to go: it has the leading dot, a gone pid and sixteen hex digits. The
  // others differ by a live pid, by only four digits, by the missing dot, or in the whole pattern.
  for (const std::string& name : std::vector<std::string>{
           ".1.png." + gone + "-0-0123456789abcdef.tmp",
           ".1.png." + live + "-0-0123456789abcdef.tmp", ".1.png." + gone + "-0-0123.tmp",
           "1.png." + gone + "-0-0123456789abcdef.tmp", "a.tmp"}) {
    folder_.write(dir_ / name, "x");
  }
  remove_stale_temporaries(dir_);
  std::vector<std::string> kept = {".1.png." + gone + "-0-0123.tmp",
                                   ".1.png." + live + "-0-0123456789abcdef.tmp",
                                   "1.png." + gone + "-0-0123456789abcdef.tmp", "a.tmp"};
  // The pids are known only at run time and their text decides the order, so the expected list is
  // sorted just as names() sorts.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names(), kept);
}

// A write into a folder of very many files leaves the folder unswept: it lists nothing.
TEST_F(Files, AnUnsweptWriteLeavesTheFolderAlone) {
  // The pid is gone and the name has the full pattern, so a sweep would remove this file; that it
  // survives shows that none ran.
  const std::string stale = ".2.toml." + gone_pid() + "-0-0123456789abcdef.tmp";
  folder_.write(dir_ / stale, "x");
  folder_.write(dir_ / "1.toml", "old");
  ASSERT_TRUE(write_file_atomic_unswept(dir_ / "1.toml", "new").ok());
  EXPECT_EQ(read_file(dir_ / "1.toml").value(), "new");
  EXPECT_EQ(names(), (std::vector<std::string>{stale, "1.toml"}));
}

TEST_F(Files, ReadFailuresAreIoErrorsNeverEmptyText) {
  auto missing = read_file(dir_ / "missing.toml");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), ErrorKind::Io);
  // root() is the innermost cause alone, while text() puts the contexts before it, joined by ": ".
  EXPECT_EQ(missing.error().root(), std::strerror(ENOENT));
  EXPECT_EQ(missing.error().text(),
            "reading " + (dir_ / "missing.toml").string() + ": " + std::strerror(ENOENT));

  // On Linux a folder can be opened for reading and only the read fails, so the error of the read
  // has to be passed on too.
  auto folder = read_file(dir_);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().root(), std::strerror(EISDIR));

  // Root reads files whatever their permission bits say, so EACCES can only be seen as another
  // user.
  if (::geteuid() != 0) {
    folder_.write(dir_ / "secret", "hidden");
    fs::permissions(dir_ / "secret", fs::perms::none);
    auto locked = read_file(dir_ / "secret");
    ASSERT_FALSE(locked.ok());
    EXPECT_EQ(locked.error().root(), std::strerror(EACCES));
  }
}

TEST_F(Files, AtomicWriteReplacesContentAndKeepsTheMode) {
  const fs::path target = dir_ / "pipeline.toml";
  // Longer than the new text, so a write over the old bytes without truncation would leave a tail
  // behind.
  folder_.write(target, "old content that is longer than the new");
  // Set by chmod because the mode of a newly made file depends on the umask. 0640 also differs
  // from the common 0644, so a default mode would be noticed.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);

  ASSERT_TRUE(write_file_atomic(target, "new").ok());
  EXPECT_EQ(read_file(target).value(), "new");
  EXPECT_EQ(mode_of(target), 0640u);
  EXPECT_EQ(names(), std::vector<std::string>{"pipeline.toml"});

  ASSERT_TRUE(write_file_atomic(target, "").ok());
  EXPECT_EQ(read_file(target).value(), "");
}

// An inspection kept elsewhere and linked into place stays linked: the write goes to the file
// the link leads to.
TEST_F(Files, AtomicWriteThroughALinkReplacesTheLinkedFile) {
  fs::create_directories(dir_ / "real");
  const fs::path real = dir_ / "real" / "pipeline.toml";
  folder_.write(real, "old");
  const fs::path link = dir_ / "pipeline.toml";
  // The target is relative, and it is resolved from the folder that holds the link, not from the
  // working directory.
  fs::create_symlink("real/pipeline.toml", link);
  ASSERT_TRUE(write_file_atomic(link, "new").ok());
  // A rename onto the link's own name would have put a regular file in its place.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(real).value(), "new");
  EXPECT_EQ(names(), (std::vector<std::string>{"pipeline.toml", "real"}));
}

TEST_F(Files, AtomicWriteOfANewFileFollowsTheUmask) {
  // With this mask a new file's 0666 becomes 0640. The mask belongs to the whole process, so it is
  // restored before the first assertion that may return.
  const mode_t old_mask = ::umask(027);
  const Status written = write_file_atomic(dir_ / "new.toml", "x = 1\n");
  const Status plain = write_file(dir_ / "plain.toml", "y = 2\n");
  ::umask(old_mask);
  ASSERT_TRUE(written.ok());
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(mode_of(dir_ / "new.toml"), 0640u);
  EXPECT_EQ(mode_of(dir_ / "plain.toml"), 0640u);
  EXPECT_EQ(read_file(dir_ / "new.toml").value(), "x = 1\n");
}

TEST_F(Files, AtomicWriteWithAModeSetsExactlyThatMode) {
  const fs::path key = dir_ / "desk.key";
  folder_.write(key, "old key");
  // The old mode is wider than the one given below, so keeping it, as a write without a mode does,
  // would fail the test.
  ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
  ASSERT_TRUE(write_file_atomic(key, "new key", 0600).ok());
  EXPECT_EQ(mode_of(key), 0600u);
  EXPECT_EQ(read_file(key).value(), "new key");

  ASSERT_TRUE(write_file_atomic(dir_ / "fresh.key", "k", 0600).ok());
  EXPECT_EQ(mode_of(dir_ / "fresh.key"), 0600u);
}

TEST_F(Files, AtomicWriteIntoAMissingFolderFails) {
  const fs::path target = dir_ / "no-such-folder" / "state.toml";
  const Status status = write_file_atomic(target, "x");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().kind(), ErrorKind::Io);
  // The message names the file asked for, not the temporary that could not be made.
  EXPECT_EQ(status.error().text(), "writing " + target.string() + ": " + std::strerror(ENOENT));
  EXPECT_TRUE(names().empty());
}

TEST_F(Files, FailedAtomicWriteLeavesTheOldFileAndNoTemporary) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const fs::path target = dir_ / "links.toml";
  folder_.write(target, "kept");
  // Without write permission no entry can be added to the folder, though the old file itself could
  // still be written in place; the save must fail and not fall back to that.
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  const Status status = write_file_atomic(target, "lost");
  // Restored before the assertions: one that returns early would otherwise leave a folder whose
  // contents cannot be removed.
  fs::permissions(dir_, fs::perms::owner_all);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().kind(), ErrorKind::Io);
  EXPECT_EQ(status.error().contexts(), std::vector<std::string>{"writing " + target.string()});
  EXPECT_EQ(read_file(target).value(), "kept");
  EXPECT_EQ(names(), std::vector<std::string>{"links.toml"});
}

TEST_F(Files, FailedRenameRemovesTheTemporary) {
  // A folder where the file should be: everything succeeds up to the rename.
  const fs::path target = dir_ / "occupied";
  fs::create_directory(target);
  // Gives the folder content, so the check at the end can tell that the failed rename left it
  // untouched.
  folder_.write(target / "inside", "x");
  const Status status = write_file_atomic(target, "new");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().contexts(), std::vector<std::string>{"writing " + target.string()});
  EXPECT_EQ(names(), std::vector<std::string>{"occupied"});
  EXPECT_EQ(read_file(target / "inside").value(), "x");
}

// Content given a piece at a time takes the name only on commit; dropped uncommitted, it leaves
// the old file and nothing else.
TEST_F(Files, AtomicFileStreamsPiecesAndCommitsOrLeavesNothing) {
  const fs::path target = dir_ / "p.velmor";
  folder_.write(target, "old");
  {
    // Lives only in this block: its destructor runs at the closing brace without a commit, and
    // that must remove the temporary.
    Result<AtomicFile> file = AtomicFile::open(target);
    ASSERT_TRUE(file.ok()) << file.error().text();
    ASSERT_TRUE(file->write("new ").ok());
    EXPECT_EQ(read_file(target).value(), "old");
    EXPECT_EQ(names().size(), 2u);  // the target and its temporary
  }
  EXPECT_EQ(read_file(target).value(), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"p.velmor"});

  Result<AtomicFile> file = AtomicFile::open(target);
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(file->write("new ").ok());
  ASSERT_TRUE(file->write("content").ok());
  ASSERT_TRUE(file->commit().ok());
  EXPECT_EQ(read_file(target).value(), "new content");
  EXPECT_EQ(names(), std::vector<std::string>{"p.velmor"});
  // The first commit has used up the temporary, so a second one must report failure.
  EXPECT_FALSE(file->commit().ok());
}

// Killed once its temporary file is whole and before the rename, a writer leaves the temporary
// behind; the next write into that folder, by any writer, removes it.
TEST_F(Files, AWriterKilledBeforeItsRenameLeavesATemporaryTheNextWriteRemoves) {
  struct Case {
    const char* name;
    std::function<bool(const fs::path&)> write;
  } cases[] = {
      {"replace", [](const fs::path& p) { return write_file_atomic(p, "whole").ok(); }},
      {"mode", [](const fs::path& p) { return write_file_atomic(p, "whole", 0600).ok(); }},
      {"exclusive", [](const fs::path& p) { return create_file_exclusive(p, "whole").ok(); }},
      {"streamed",
       [](const fs::path& p) {
         Result<AtomicFile> file = AtomicFile::open(p);
         return file.ok() && file->write("whole").ok() && file->commit().ok();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir_ / c.name;
    fs::create_directories(folder);
    const fs::path target = folder / "000001.toml";
    const pid_t child = ::fork();
    // The variable is set in the child's copy of the environment only, so the parent's write to
    // the same target further down runs to its end. A child that is not killed leaves through
    // _exit and fails the signal check.
    if (child == 0) {
      ::setenv("VELMOR_TEST_KILL_BEFORE_RENAME", "01.toml", 1);
      (void)c.write(target);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // SIGKILL cannot be caught, so no destructor or handler in the child had a chance to clean up.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
      left.push_back(entry.path().filename());
    ASSERT_EQ(left.size(), 1u);
    // The name carries the target's name and the writer's pid; the pid is how a sweep can tell a
    // dead writer's file from a live one's.
    EXPECT_TRUE(left[0].starts_with(".000001.toml." + std::to_string(child) + "-")) << left[0];
    EXPECT_TRUE(left[0].ends_with(".tmp")) << left[0];
    EXPECT_EQ(read_file(folder / left[0]).value(), "whole");
    // A live writer's temporary in the same folder is kept.
    const std::string live =
        ".000002.toml." + std::to_string(::getppid()) + "-0-0123456789abcdef.tmp";
    folder_.write(folder / live, "working");

    // The same kind of writer now runs in the parent, finds the name still free, and has to clear
    // the child's leftover on the way.
    ASSERT_TRUE(c.write(target));
    left.clear();
    for (const auto& entry : fs::directory_iterator(folder))
      left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{live, "000001.toml"}));
  }
}

TEST_F(Files, PlainWriteReplacesContent) {
  const fs::path target = dir_ / "waiting.toml";
  // Longer than "short", so the check below fails if the file is not truncated.
  folder_.write(target, "a much longer old content");
  ASSERT_TRUE(write_file(target, "short").ok());
  EXPECT_EQ(read_file(target).value(), "short");

  const Status status = write_file(dir_ / "missing" / "x", "y");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().kind(), ErrorKind::Io);
  // message() gives the context alone here, without the system's cause that text() adds.
  EXPECT_EQ(status.error().message(), "writing " + (dir_ / "missing" / "x").string());
}

}  // namespace
}  // namespace velmor
