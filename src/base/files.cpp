#include "base/files.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/fd_io.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "os/file.hpp"
#include "os/file_system.hpp"
#include "os/folder_iterator.hpp"
#include "os/process.hpp"

namespace velmor {
namespace {

// How text that is not UTF-8 is refused.
constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";

// Closes a descriptor when it goes out of scope unless released.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) os::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now: 0, or the errno of the failure a close can bring (a delayed write error).
  int close() {
    const int fd = fd_;
    fd_ = -1;
    return os::close(fd);
  }

 private:
  int fd_;
};

Error io_failure(int errno_value, const char* verb, const std::filesystem::path& path) {
  return os_error(errno_value).context(fmt::format("{} {}", verb, path_utf8(path)));
}

// The platform answers EBUSY when another program holds the file open so that this one cannot
// have it (Windows): one that shares it with nobody, or one past which a replace could not rename.
Error held_by_another_program(const std::filesystem::path& path) {
  return Error(fmt::format("another program has {} open", path_utf8(path.filename())),
               ErrorKind::Io);
}

// A replace that failed; the file is whole as it was.
Error replace_failure(int errno_value, const std::filesystem::path& path) {
  if (errno_value != EBUSY) return io_failure(errno_value, "writing", path);
  return held_by_another_program(path).context(fmt::format("writing {}", path_utf8(path)));
}

// When this process started, as the system tells it; read once for each id it has (a forked
// child has an id and a start of its own).
std::uint64_t own_start_time() {
  static std::atomic<long> read_for{0};
  static std::atomic<std::uint64_t> started{0};
  const long id = os::this_process_id();
  if (read_for.load() != id) {
    started = os::process_start_time(id);
    read_for = id;
  }
  return started.load();
}

// A name in the folder of `target` that no other writer uses: the target's own name hidden
// behind a dot, then the process id and when the process started, a counter and a random part.
// The stale-temporary sweep below reads names of exactly this form: the start time tells a
// writer that is gone from a later process given the same id (Wine gives one id again and
// again).
std::filesystem::path temporary_name(const std::filesystem::path& target) {
  static std::atomic<unsigned long> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  // Cut long names so that the additions still fit within a file name's 255 bytes.
  const std::string stem = path_utf8(target.filename()).substr(0, 180);
  const std::string name =
      fmt::format(".{}.{}-{}-{}-{:016x}.tmp", stem, os::this_process_id(), own_start_time(),
                  counter.fetch_add(1), static_cast<unsigned long long>(random()));
  return target.parent_path() / utf8_path(name);
}

// The file a write replaces: through a symbolic link, the file the link leads to, so the link
// stays a link; a link that leads nowhere is replaced itself.
std::filesystem::path replaced_file(const std::filesystem::path& path) {
  std::error_code error;
  if (!os::is_symlink(path, error)) return path;
  std::filesystem::path target = os::canonical(path, error);
  return error ? path : target;
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// Sweeps a folder for stale temporaries the first time this process writes into it: a killed
// writer's leftovers go with the next write, and a folder written every frame is listed once.
void tidy_folder_once(const std::filesystem::path& folder) {
  static std::mutex mutex;
  static std::set<std::string> tidied;
  {
    const std::lock_guard lock(mutex);
    // Bounded: a process that writes into ever new folders only sweeps some of them again.
    if (tidied.size() >= 4096) tidied.clear();
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    if (!tidied.insert(path_utf8(error ? folder : absolute)).second) return;
  }
  remove_stale_temporaries(folder);
}

#ifdef VELMOR_FAULT_INJECTION
// For tests of interrupted writes: a write whose file name ends with the text of
// VELMOR_TEST_KILL_BEFORE_RENAME kills its process once the temporary file is complete, as a
// power cut or kill -9 would at the worst moment.
void killed_here_if_asked(const std::filesystem::path& target) {
  const char* ending =
      std::getenv("VELMOR_TEST_KILL_BEFORE_RENAME");  // NOLINT(concurrency-mt-unsafe)
  if (ending != nullptr && *ending != '\0' && path_utf8(target.filename()).ends_with(ending)) {
    os::end_this_process_at_once();
  }
}
#else
void killed_here_if_asked(const std::filesystem::path&) {}
#endif

// A new temporary file for `target`, opened for writing with `mode` (less the umask).
Result<std::pair<std::filesystem::path, int>> create_temporary(const std::filesystem::path& target,
                                                               std::uint32_t mode,
                                                               const std::filesystem::path& named,
                                                               bool sweep = true) {
  if (sweep) tidy_folder_once(folder_of(target));
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::filesystem::path temporary = temporary_name(target);
    const os::Opened opened = os::open_file(
        temporary, os::OpenFlags::write | os::OpenFlags::create | os::OpenFlags::exclusive, mode);
    if (opened.fd >= 0) return std::make_pair(std::move(temporary), opened.fd);
    if (opened.error != EEXIST) return io_failure(opened.error, "writing", named);
  }
  return io_failure(EEXIST, "writing", named);
}

// Flushes and closes a complete temporary file: 0, or the errno of the step that failed. Some
// file systems cannot flush a file (EINVAL); what they hold is written all the same.
int finish_temporary(Descriptor& file) {
  if (const int error = os::flush_to_disk(file.get());
      error != 0 && error != EINVAL && error != ENOTSUP) {
    file.close();
    return error;
  }
  return file.close();
}

}  // namespace

Result<AtomicFile> AtomicFile::open(const std::filesystem::path& named,
                                    std::optional<std::uint32_t> requested_mode,
                                    bool sweep_folder) {
  const std::filesystem::path path = replaced_file(named);
  // The bits the new file must end with; none for a new file, which takes 0644 less the umask.
  std::optional<std::uint32_t> mode = requested_mode;
  bool replaces = false;
  if (mode) {
    *mode &= 07777;
  } else {
    os::FileStatus old;
    if (const int error = os::status_of(path, old, true); error == 0) {
      mode = old.mode_bits;
      replaces = true;
    } else if (error != ENOENT) {
      return io_failure(error, "writing", named);
    }
  }
  // Created no wider than its final bits (the umask may narrow it further, fixed below).
  VELMOR_TRY_ASSIGN(auto made, create_temporary(path, mode.value_or(0644), named, sweep_folder));
  AtomicFile file(named, path, std::move(made.first), made.second);
  // Bits asked for are set; a file replaced without them hands on its own access (its bits, or on
  // Windows a private file's access list).
  const int error = requested_mode ? os::set_mode_bits(file.fd_, *mode)
                    : replaces     ? os::keep_access_of(path, file.fd_)
                                   : 0;
  if (error != 0) {
    file.discard();
    return io_failure(error, "writing", named);
  }
  return file;
}

AtomicFile::AtomicFile(std::filesystem::path named, std::filesystem::path target,
                       std::filesystem::path temporary, int fd)
    : named_(std::move(named)),
      target_(std::move(target)),
      temporary_(std::move(temporary)),
      fd_(fd) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : named_(std::move(other.named_)),
      target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})),
      fd_(std::exchange(other.fd_, -1)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    discard();
    named_ = std::move(other.named_);
    target_ = std::move(other.target_);
    temporary_ = std::exchange(other.temporary_, {});
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

AtomicFile::~AtomicFile() {
  discard();
}

void AtomicFile::discard() {
  if (fd_ >= 0) os::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) os::remove_file(temporary_);
  temporary_.clear();
}

Status AtomicFile::write(std::string_view bytes) {
  if (fd_ < 0) return io_failure(EBADF, "writing", named_);
  if (const int error = write_all_fd(fd_, bytes); error != 0) {
    discard();
    return io_failure(error, "writing", named_);
  }
  return ok();
}

Status AtomicFile::commit() {
  if (fd_ < 0) return io_failure(EBADF, "writing", named_);
  Descriptor file(std::exchange(fd_, -1));
  if (const int error = finish_temporary(file); error != 0) {
    discard();
    return io_failure(error, "writing", named_);
  }
  killed_here_if_asked(target_);
  if (const int error = os::replace_file(temporary_, target_); error != 0) {
    discard();
    return replace_failure(error, named_);
  }
  temporary_.clear();
  // The rename is durable only once the folder itself is on disk. The new content is in place
  // from here on, so a folder that cannot be opened or flushed is no failure of the write: the
  // caller must not take the old content for still being there.
  (void)os::flush_folder(folder_of(target_));
  return ok();
}

namespace {

// What read_to_end gives for content past its bound.
constexpr int kTooLarge = -1;

// Appends everything the descriptor gives until its end, going on after interruptions: 0, the
// errno of a failed read, or kTooLarge as soon as more than `max_bytes` are held in all.
int read_to_end(int fd, std::size_t max_bytes, std::string& contents) {
  char buffer[65536];
  for (;;) {
    const std::ptrdiff_t got = os::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    if (static_cast<std::size_t>(got) > max_bytes - contents.size()) return kTooLarge;
    contents.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) os::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) os::close(fd_);
}

int RegularFile::close() {
  const int fd = std::exchange(fd_, -1);
  if (fd < 0) return 0;
  return os::close(fd);
}

namespace {

Error open_refusal(int errno_value) {
  return os_error(errno_value).detail(FileOpenFailure(errno_value, {}));
}

// What a name holds that is not a regular file, as a refusal says it; none for a folder, which is
// refused with the system's own EISDIR.
std::string_view irregular_kind(os::FileKind kind) {
  switch (kind) {
    case os::FileKind::pipe:
      return "a pipe";
    case os::FileKind::character_device:
    case os::FileKind::block_device:
      return "a device";
    case os::FileKind::socket:
      return "a socket";
    default:
      return "not a file";
  }
}

Error irregular_refusal(const std::filesystem::path& path, os::FileKind kind) {
  if (kind == os::FileKind::folder) return open_refusal(EISDIR);
  const std::string_view holds = irregular_kind(kind);
  return Error(fmt::format("{} is {}, and only regular files are read", path_utf8(path), holds),
               ErrorKind::Io)
      .detail(FileOpenFailure(0, holds));
}

}  // namespace

Result<RegularFile> open_regular_file(const std::filesystem::path& path, os::OpenFlags flags,
                                      std::uint32_t mode) {
  // Without blocking, so that a FIFO under the name cannot hold the open.
  const os::Opened opened =
      os::open_file(path, flags | os::OpenFlags::non_blocking | os::OpenFlags::no_terminal, mode);
  if (opened.fd < 0) {
    // A FIFO or socket opened for writing with no reader answers ENXIO: say what is there.
    os::FileStatus there;
    if (opened.error == ENXIO && os::status_of(path, there, true) == 0 &&
        there.kind != os::FileKind::regular) {
      return irregular_refusal(path, there.kind);
    }
    if (opened.error == EBUSY) {
      return held_by_another_program(path).detail(FileOpenFailure(EBUSY, {}));
    }
    return open_refusal(opened.error);
  }
  const int fd = opened.fd;
  auto refuse = [fd](Error error) {
    os::close(fd);
    return error;
  };
  os::FileStatus info;
  if (const int error = os::status_of_content(fd, info); error != 0) {
    return refuse(open_refusal(error));
  }
  if (info.kind != os::FileKind::regular) return refuse(irregular_refusal(path, info.kind));
  // Reads and writes of a regular file block as usual from here on.
  if (const int error = os::make_blocking(fd); error != 0) return refuse(open_refusal(error));
  return RegularFile(fd, info.size);
}

Result<RegularFile> open_regular_file(const std::filesystem::path& path, int c_flags,
                                      std::uint32_t mode) {
  return open_regular_file(path, os::open_flags_from_c(c_flags), mode);
}

Result<std::string> read_file(const std::filesystem::path& path) {
  return read_file(path, std::numeric_limits<std::size_t>::max());
}

Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
  const std::string reading = fmt::format("reading {}", path_utf8(path));
  Result<RegularFile> opened = open_regular_file(path, os::OpenFlags::read);
  if (!opened.ok()) return std::move(opened).error().context(reading);
  const RegularFile& file = *opened;
  auto too_large = [&] {
    return Error(fmt::format("{} is larger than the {} bytes this file may have", path_utf8(path),
                             max_bytes),
                 ErrorKind::Io)
        .context(reading);
  };
  if (file.size() > max_bytes) return too_large();

  std::string contents;
  if (file.size() > 0) contents.reserve(static_cast<std::size_t>(file.size()));
  // A file that grows while it is read is still held to the bound.
  const int failure = read_to_end(file.fd(), max_bytes, contents);
  if (failure == kTooLarge) return too_large();
  if (failure != 0) return io_failure(failure, "reading", path);
  return contents;
}

Result<std::string> read_file_head(const std::filesystem::path& path, std::size_t max_bytes) {
  const std::string reading = fmt::format("reading {}", path_utf8(path));
  Result<RegularFile> opened = open_regular_file(path, os::OpenFlags::read);
  if (!opened.ok()) return std::move(opened).error().context(reading);
  // Sized by the bound, not the recorded size, which a file of the system's may leave at 0.
  std::string head(max_bytes, '\0');
  const Filled filled = fill_all(head.data(), head.size(), [&](char* data, std::size_t size) {
    return os::read(opened->fd(), data, size);
  });
  if (filled.error != 0) return io_failure(filled.error, "reading", path);
  head.resize(filled.done);
  return head;
}

Result<std::string> read_text_file(const std::filesystem::path& path, std::size_t max_bytes) {
  VELMOR_TRY_ASSIGN(std::string text, read_file(path, max_bytes));
  if (!utf8_valid(text)) {
    return Error(kNotUtf8, ErrorKind::Io).context("reading " + path_utf8(path));
  }
  return text;
}

Status read_file_pieces(const std::filesystem::path& path, std::span<char> buffer,
                        std::string_view context,
                        const std::function<Status(std::string_view)>& take) {
  Result<RegularFile> opened = open_regular_file(path, os::OpenFlags::read);
  if (!opened.ok()) return std::move(opened).error().context(std::string(context));
  const int fd = opened->fd();
  for (;;) {
    const Filled filled = fill_all(buffer.data(), buffer.size(), [&](char* data, std::size_t size) {
      return os::read(fd, data, size);
    });
    if (filled.error != 0) return os_error(filled.error).context(std::string(context));
    if (filled.done > 0) VELMOR_CHECK(take(std::string_view(buffer.data(), filled.done)));
    if (filled.done < buffer.size()) return ok();
  }
}

Result<std::string> read_standard_input(std::size_t max_bytes) {
  std::string contents;
  const int failure = read_to_end(os::standard_input(), max_bytes, contents);
  if (failure == kTooLarge) {
    return Error(fmt::format("more than {} bytes arrived", max_bytes), ErrorKind::Io);
  }
  if (failure != 0) return os_error(failure);
  return contents;
}

Result<std::string> read_standard_input_text(std::size_t max_bytes) {
  VELMOR_TRY_ASSIGN(std::string text, read_standard_input(max_bytes));
  if (!utf8_valid(text)) return Error(kNotUtf8, ErrorKind::Io);
  return text;
}

namespace {

Status write_atomic(const std::filesystem::path& path, std::string_view contents,
                    std::optional<std::uint32_t> mode, bool sweep_folder = true) {
  VELMOR_TRY_ASSIGN(AtomicFile file, AtomicFile::open(path, mode, sweep_folder));
  VELMOR_CHECK(file.write(contents));
  return file.commit();
}

}  // namespace

Status write_file_atomic(const std::filesystem::path& path, std::string_view contents) {
  return write_atomic(path, contents, std::nullopt);
}

Status write_file_atomic(const std::filesystem::path& path, std::string_view contents,
                         std::uint32_t mode) {
  return write_atomic(path, contents, mode);
}

Status write_file_atomic_unswept(const std::filesystem::path& path, std::string_view contents) {
  return write_atomic(path, contents, std::nullopt, false);
}

Result<bool> create_file_exclusive(const std::filesystem::path& path, std::string_view contents) {
  const char* verb = "writing";
  VELMOR_TRY_ASSIGN(auto made, create_temporary(path, 0644, path));
  const std::filesystem::path temporary = std::move(made.first);
  Descriptor file(made.second);
  int error = write_all_fd(file.get(), contents);
  if (error == 0) {
    error = finish_temporary(file);
  } else {
    file.close();
  }
  if (error != 0) {
    os::remove_file(temporary);
    return io_failure(error, verb, path);
  }
  killed_here_if_asked(path);
  // A hard link claims the name only if nothing has it, in one step, and only once the content
  // is whole. File systems without hard links get the name checked and renamed into instead.
  int saved = os::link_file(temporary, path);
  const bool claimed = saved == 0;
  if (!claimed && (saved == EPERM || saved == ENOTSUP || saved == EOPNOTSUPP || saved == EXDEV ||
                   saved == EMLINK)) {
    os::FileStatus existing;
    if (os::status_of(path, existing, false) == 0) {
      saved = EEXIST;
    } else if (saved = os::replace_file(temporary, path); saved == 0) {
      return true;
    }
  }
  os::remove_file(temporary);
  if (claimed) return true;
  if (saved == EEXIST) return false;
  return io_failure(saved, verb, path);
}

bool process_gone(long pid) {
  return pid > 0 && pid != os::this_process_id() && os::process_gone(pid);
}

namespace {

bool is_stale_temporary_name(std::string_view name) {
  // `.{name}.{pid}-{start}-{counter}-{16 hex digits}.tmp`, or without the start as older
  // versions wrote it.
  if (name.size() < 2 || name.front() != '.' || !name.ends_with(".tmp")) return false;
  name.remove_suffix(4);
  const std::size_t random_at = name.rfind('-');
  if (random_at == std::string_view::npos || name.size() - random_at - 1 != 16) return false;
  const std::size_t counter_at = name.rfind('-', random_at - 1);
  const std::size_t pid_at =
      counter_at == std::string_view::npos ? std::string_view::npos : name.rfind('.', counter_at);
  if (pid_at == std::string_view::npos || pid_at == 0) return false;
  std::string_view pid = name.substr(pid_at + 1, counter_at - pid_at - 1);
  std::string_view start;
  if (const std::size_t dash = pid.find('-'); dash != std::string_view::npos) {
    start = pid.substr(dash + 1);
    pid = pid.substr(0, dash);
  }
  const std::string_view counter = name.substr(counter_at + 1, random_at - counter_at - 1);
  const std::string_view random = name.substr(random_at + 1);
  auto all_of = [](std::string_view text, std::string_view set) {
    return !text.empty() && text.find_first_not_of(set) == std::string_view::npos;
  };
  if (!all_of(pid, "0123456789") || pid.size() > 9 || !all_of(counter, "0123456789") ||
      !all_of(random, "0123456789abcdef")) {
    return false;
  }
  if (!start.empty() && (!all_of(start, "0123456789") || start.size() > 19)) return false;
  const long writer = std::stol(std::string(pid));
  // Only a process that is gone left it: a live writer is still working on its file. A live
  // process under the writer's id that started at another time, this one included, is a later
  // process given the same id, and the writer is gone.
  if (writer > 0 && os::process_gone(writer)) return true;
  if (start.empty()) return false;
  const std::uint64_t running =
      writer == os::this_process_id() ? own_start_time() : os::process_start_time(writer);
  return running != 0 && running != std::stoull(std::string(start));
}

}  // namespace

void remove_stale_temporaries(const std::filesystem::path& folder) {
  std::error_code error;
  os::FolderIterator it(folder.empty() ? "." : folder, error);
  for (; !error && it != os::FolderIterator(); it.increment(error)) {
    if (is_stale_temporary_name(path_utf8(it->path().filename()))) {
      (void)os::remove_file(it->path());
    }
  }
}

Status write_file(const std::filesystem::path& path, std::string_view contents) {
  const os::Opened opened = os::open_file(
      path, os::OpenFlags::write | os::OpenFlags::create | os::OpenFlags::truncate, 0644);
  if (opened.fd < 0) return io_failure(opened.error, "writing", path);
  Descriptor file(opened.fd);
  if (const int error = write_all_fd(file.get(), contents); error != 0) {
    return io_failure(error, "writing", path);
  }
  if (const int error = file.close(); error != 0) return io_failure(error, "writing", path);
  return ok();
}

}  // namespace velmor
