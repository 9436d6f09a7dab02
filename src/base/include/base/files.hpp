// Reading and writing whole files. A file whose loss loses work is written atomically: readers
// see the old content or the new, never a part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/result.hpp"
#include "os/file.hpp"

namespace velmor {

// A file open for reading or appending, closed when dropped.
class RegularFile {
 public:
  RegularFile() = default;
  RegularFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  int fd() const { return fd_; }
  // The size when it was opened.
  std::uint64_t size() const { return size_; }
  // Closes now, giving the errno of a failed close (a delayed write error) or 0.
  int close();

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Carried by every failure of open_regular_file: the errno of the system's refusal, or 0 with
// what the name holds instead of a regular file ("a pipe", "a device", "a socket").
struct FileOpenFailure final : ErrorDetail {
  FileOpenFailure(int errno_value, std::string_view holds)
      : errno_value(errno_value), holds(holds) {}
  int errno_value = 0;
  std::string_view holds;
};

// Opens a file a user, an inspection or a node names, with `flags` (read, or write | append |
// create with `mode`). The open never waits: it is made without blocking, so a FIFO
// under the name cannot hold it, and anything but a regular file there (a pipe, a device, a
// socket; a folder fails as the system says, "Is a directory") is refused at once with "{path} is
// a pipe, and only regular files are read" (kind Io), never read or waited on. The descriptor
// then blocks as usual. Failures carry a FileOpenFailure and no context.
Result<RegularFile> open_regular_file(const std::filesystem::path& path, os::OpenFlags flags,
                                      std::uint32_t mode = 0644);
// The same with the flags of the C library's open() (O_RDONLY, or O_WRONLY | O_APPEND | O_CREAT).
Result<RegularFile> open_regular_file(const std::filesystem::path& path, int c_flags,
                                      std::uint32_t mode = 0644);

// The whole content. A file that exists but cannot be read is a failure, never empty text. Only
// regular files are read, opened as open_regular_file opens them: a pipe, a device or a folder
// under the name is refused at once, never waited on or read without end. Failures are of kind Io
// with "reading {path}" as context.
Result<std::string> read_file(const std::filesystem::path& path);

// The same, refusing a file of more than `max_bytes` before anything is allocated for it.
Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes);

// The whole content as read_file reads it, which must be well-formed UTF-8: other bytes are a
// failure "stream did not contain valid UTF-8" of kind Io, with "reading {path}" as context.
Result<std::string> read_text_file(const std::filesystem::path& path,
                                   std::size_t max_bytes = SIZE_MAX);

// The first `max_bytes` bytes of the file (all of it when shorter), opened as open_regular_file
// opens it. Failures have "reading {path}" as context.
Result<std::string> read_file_head(const std::filesystem::path& path, std::size_t max_bytes);

// Reads the file from start to end in pieces of at most the buffer's size, going on after
// interruptions, and hands each piece to `take`. Only a regular file is read (open_regular_file). A
// failure to open or read is the system's error with `context` added; a failure `take` answers ends
// the reading and is answered as it came.
Status read_file_pieces(const std::filesystem::path& path, std::span<char> buffer,
                        std::string_view context,
                        const std::function<Status(std::string_view)>& take);

// All of standard input, refusing it (kind Io) as soon as more than `max_bytes` have arrived, so
// an endless or oversized input is never held whole. Bytes are given as they came.
Result<std::string> read_standard_input(std::size_t max_bytes);
// The same, as text: input that is not UTF-8 is refused (kind Io).
Result<std::string> read_standard_input_text(std::size_t max_bytes);

// Replaces the file's content atomically: the content goes to a new temporary file in the same
// folder, is flushed to disk, and the temporary file is renamed over `path`; the folder is then
// flushed too, as far as the file system allows (the content is in place once renamed). Through a
// symbolic link, the file it leads to is replaced and the link stays. The file keeps the
// access of the file it replaces (its permission bits; on Windows a private file's access list);
// a new file gets 0644 less the umask. On failure the old
// file is untouched, the temporary file is removed, and the error (kind Io) has the context
// "writing {path}".
Status write_file_atomic(const std::filesystem::path& path, std::string_view contents);

// The same with the permission bits given (0600 for a private key), whatever the old file had.
Status write_file_atomic(const std::filesystem::path& path, std::string_view contents,
                         std::uint32_t mode);

// write_file_atomic for one file in a folder that may hold very many (the sidecars of a Gym
// project's captures): the folder is not swept for stale temporaries (see below), so the write
// costs the same however many files stand beside it. The writers that add files to such a folder
// sweep it.
Status write_file_atomic_unswept(const std::filesystem::path& path, std::string_view contents);

// The atomic write above for content that comes a piece at a time, so that it never has to be
// held whole: open() makes the temporary file, write() adds to it, commit() flushes it and
// renames it over the target. Until commit() the target is untouched; a file not committed is
// removed when the object goes. Failures are of kind Io with the context "writing {path}".
class AtomicFile {
 public:
  // `mode` as write_file_atomic takes it: none keeps the bits of the file replaced. Without
  // `sweep_folder` the folder is not swept for stale temporaries (write_file_atomic_unswept).
  static Result<AtomicFile> open(const std::filesystem::path& path,
                                 std::optional<std::uint32_t> mode = std::nullopt,
                                 bool sweep_folder = true);
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  Status write(std::string_view bytes);
  Status commit();

 private:
  AtomicFile(std::filesystem::path named, std::filesystem::path target,
             std::filesystem::path temporary, int fd);
  void discard();

  std::filesystem::path named_;      // as the caller gave it, for messages
  std::filesystem::path target_;     // the file replaced (through a link, what it leads to)
  std::filesystem::path temporary_;  // empty once renamed or removed
  int fd_ = -1;
};

// Creates a new file under `path` whole or not at all: the content goes to a temporary file in the
// same folder, is flushed, and takes the name only while no file has it. False when the name is
// taken (nothing is written then); a failure (kind Io, context "writing {path}") leaves nothing
// behind.
Result<bool> create_file_exclusive(const std::filesystem::path& path, std::string_view contents);

// The temporary files of the writes above are named `.{name}.{pid}-{counter}-{random}.tmp` beside
// the file they become, so that the process that made one can be told from its name. The first
// such write of a process into a folder removes those that processes killed before they could
// rename or remove them left there; those of running processes stay.

// Whether no process runs under this id (and it is not this one): the process that left a
// temporary file of its id behind is gone.
bool process_gone(long pid);

// Removes the temporary files the writes above left in `folder` when their process was killed
// before it could rename or remove them; those of running processes stay. Troubles are silent.
void remove_stale_temporaries(const std::filesystem::path& folder);

// Writes straight over the file (created 0644 less the umask when missing). For files nothing
// else reads while they are written.
Status write_file(const std::filesystem::path& path, std::string_view contents);

}  // namespace velmor
