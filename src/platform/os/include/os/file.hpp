// Files through the system's descriptors: opening by name, moving bytes, flushing to disk, what an
// open file is, and replacing one name by another in one step. Answers are plain values and
// errno-style numbers (ENOENT, EEXIST, ...: on Windows the system's codes are given as the nearest
// of these), so that the layers above build their own errors from them. Every descriptor opened
// here is closed in a program this one starts (close-on-exec; on Windows not inherited).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace velmor::os {

// How open_file opens a name; combined with |.
enum class OpenFlags : std::uint32_t {
  read = 1U << 0,
  write = 1U << 1,  // with read: both
  append = 1U << 2,
  create = 1U << 3,
  exclusive = 1U << 4,  // with create: fails with EEXIST when the name is taken
  truncate = 1U << 5,
  no_follow = 1U << 6,     // a symbolic link as the last part of the name fails with ELOOP
  non_blocking = 1U << 7,  // the open does not wait for a FIFO's other end (see make_blocking)
  no_terminal = 1U << 8,   // a terminal opened does not become the controlling one
};

constexpr OpenFlags operator|(OpenFlags a, OpenFlags b) {
  return static_cast<OpenFlags>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr bool has_flag(OpenFlags set, OpenFlags flag) {
  return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(flag)) != 0;
}

// The flags of the C library's open(): O_RDONLY, O_WRONLY or O_RDWR with O_APPEND, O_CREAT,
// O_EXCL and O_TRUNC (from <fcntl.h>, which both systems' C libraries have).
OpenFlags open_flags_from_c(int c_flags);

// An open descriptor, or -1 with the errno-style number of the refusal.
struct Opened {
  int fd = -1;
  int error = 0;
};

// Opens `path` with `flags`; a file created gets `mode` less the umask. On Windows the bits are not
// kept, but a file created with bits that give group and others nothing (0600) gets an access list
// for its owner alone (os/private_access.hpp). Never inherited by a program this one starts.
Opened open_file(const std::filesystem::path& path, OpenFlags flags, std::uint32_t mode = 0644);

// Makes a descriptor opened with OpenFlags::non_blocking block as usual: 0 or the error number.
int make_blocking(int fd);

// Byte moves as the system calls make them: a count (0 at the end of a file), or -1 with errno set,
// so that they serve as the step of base's put_all and fill_all loops. At most about 1 GiB moves
// in one call.
std::ptrdiff_t read(int fd, void* data, std::size_t size);
std::ptrdiff_t write(int fd, const void* data, std::size_t size);
// Reads at `offset` from the start of the file. On Windows the descriptor's position moves too.
std::ptrdiff_t read_at(int fd, void* data, std::size_t size, std::uint64_t offset);
// Writes at `offset` from the start of the file, as read_at reads.
std::ptrdiff_t write_at(int fd, const void* data, std::size_t size, std::uint64_t offset);

// Sets the size of an open file, cutting it or adding zeros at its end: 0 or the error number.
int resize_file(int fd, std::uint64_t size);

// Closes the descriptor: 0, or the error number of a failed close (a delayed write error).
int close(int fd);

// Flushes the file's content to disk: 0 or the error number.
int flush_to_disk(int fd);

// Flushes a folder's entries to disk, so that a name just renamed into it stays after a power cut:
// 0 or the error number. Windows has nothing of the kind (a rename made with write-through is
// durable), and there it answers 0.
int flush_folder(const std::filesystem::path& folder);

// Sets the permission bits of an open file: 0 or the error number. On Windows, where files keep
// no bits, bits that give group and others nothing replace the file's access list by one for its
// owner alone; any other bits change nothing there and answer 0.
int set_mode_bits(int fd, std::uint32_t mode);

// Gives the file open under `fd` the access the file `replaced` has, as a file that takes its
// place must keep it: its permission bits on POSIX systems; on Windows its access list when that
// list is its own (protected from the folder's), and the owner-only list when it lets in its owner
// alone. Any other list came from the folder, which gives the same one to a file made beside it.
// 0 or the error number.
int keep_access_of(const std::filesystem::path& replaced, int fd);

// What a name or an open file is.
enum class FileKind { regular, folder, pipe, character_device, block_device, socket, link, other };

struct FileStatus {
  FileKind kind = FileKind::other;
  std::uint64_t size = 0;
  std::uint32_t mode_bits = 0;  // permission bits (07777); on Windows as its C library makes them
  // Which file it is: two names with the same pair name one file (on Windows the volume's serial
  // number and the file's index on it). Both 0 for a pipe or a device on Windows.
  std::uint64_t device = 0;
  std::uint64_t file_id = 0;
  // When its content last changed and when its entry last changed (content, names, permissions),
  // in nanoseconds since 1970-01-01 UTC; 0 where the system keeps none.
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
};

// Whether files keep permission bits (POSIX systems). On Windows they keep none: the bits a status
// shows are made up from the read-only attribute and say nothing of who else may read the file.
bool permission_bits_kept();

// The status of an open file: 0 or the error number.
int status_of(int fd, FileStatus& status);
// The status of an open file without which file it is: `device` and `file_id` are left 0. On
// Windows, where the volume's serial number costs a question to the volume, this is the cheaper
// one; elsewhere it is status_of.
int status_of_content(int fd, FileStatus& status);
// The status of a name, following a symbolic link to what it leads to or not: 0 or the error
// number (ENOENT when nothing has the name).
int status_of(const std::filesystem::path& path, FileStatus& status, bool follow_links);

// Gives `to` the file `from` names in one step, replacing whatever `to` named: a reader of the old
// file keeps reading it whole, and nobody sees `to` missing. 0 or the error number. On Windows a
// replace that another program's open handle (a virus scanner's) blocks is tried again a few times.
int replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives the file `existing` names the further name `added` (a hard link), failing with EEXIST when
// `added` is taken: 0 or the error number (ENOTSUP, EPERM, EXDEV, ... where the file system has no
// such links).
int link_file(const std::filesystem::path& existing, const std::filesystem::path& added);

// Removes a name: 0 or the error number.
int remove_file(const std::filesystem::path& path);

// Swaps the files two existing names give in one step (Linux's renameat2 with RENAME_EXCHANGE):
// 0 or the error number; ENOTSUP where the system or its file system has no such swap (Windows),
// and the caller renames instead.
int exchange_names(const std::filesystem::path& first, const std::filesystem::path& second);

// Locks the file open under `fd` against every other lock of this kind on it, from another
// descriptor of this process or from another process, until the descriptor is closed. With `wait`
// it waits until the lock is free; without, it answers EWOULDBLOCK at once when another holds it.
// 0 or the error number; interruptions by signals are waited through. The lock is advisory: it
// keeps out other lockers only, never reads or writes (flock on POSIX systems; on Windows
// LockFileEx on one byte far past any content, so that the file's bytes stay open to all).
int lock_whole_file(int fd, bool wait);

// The file as Linux's list of file locks (/proc/locks) names it: its device's major and minor
// numbers in hex, then its number, "fe:00:5398544". Windows has no such list; there the volume's
// serial number in hex and the file's index, "5a3c91e2:281474976710677".
std::string lock_list_identity(const FileStatus& status);

// The descriptor of standard input, reading bytes as they came (on Windows switched to binary).
int standard_input();

}  // namespace velmor::os
