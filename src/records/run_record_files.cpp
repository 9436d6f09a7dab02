#include "records/run_record_files.hpp"

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "base/fd_io.hpp"
#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "os/file.hpp"
#include "os/file_system.hpp"
#include "os/folder_iterator.hpp"
#include "os/process.hpp"

namespace velmor {

std::filesystem::path temporary_toml_path(const std::filesystem::path& path) {
  std::filesystem::path out = path;
  out.replace_extension("toml.tmp");
  return out;
}

std::filesystem::path temporary_part_path(const std::filesystem::path& path) {
  std::filesystem::path out = path;
  out.replace_extension(utf8_path(std::to_string(os::this_process_id()) + ".part"));
  return out;
}

std::filesystem::path scratch_file_path(const std::filesystem::path& pipeline,
                                        std::string_view suffix) {
  // Trailing separators and `.` components name the same file as the path without them.
  std::string text = path_utf8(pipeline);
  for (;;) {
    if (text.size() > 1 && text.back() == '/') {
      text.pop_back();
    } else if (text.size() > 2 && text.ends_with("/.")) {
      text.resize(text.size() - 2);
    } else {
      break;
    }
  }
  const std::filesystem::path path = utf8_path(text);
  std::filesystem::path folder = ".";
  std::string stem = "pipeline";
  if (!path.empty() && path.has_relative_path()) {
    folder = path.parent_path();
    const std::filesystem::path name = path.filename();
    if (name != ".." && name != ".") {
      const std::string raw = path_utf8(name.stem());
      stem.clear();
      std::size_t at = 0;
      while (at < raw.size()) utf8_append(stem, utf8_next(raw, at));
    }
  }
  return folder / ".velmor" / utf8_path(stem + std::string(suffix));
}

Status create_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  os::create_directories(folder, ec);
  if (ec) return os_error(ec.value());
  return ok();
}

namespace {

// Writes all of `contents` at the descriptor's position and flushes it to disk when asked.
Status write_all(int fd, std::string_view contents, Flush flush = Flush::ToDisk) {
  if (const int error = write_all_fd(fd, contents); error != 0) return os_error(error);
  if (flush == Flush::ToDisk) {
    // A descriptor that cannot be flushed (a pipe, a terminal) answers EINVAL: nothing to do.
    if (const int error = os::flush_to_disk(fd); error != 0 && error != EINVAL) {
      return os_error(error);
    }
  }
  return ok();
}

// The temporary file opened and locked, once it is still the file under its name: a writer that
// waited for the lock may find that the holder has meanwhile renamed that file into place.
Result<int> lock_temporary(const std::filesystem::path& temporary) {
  for (;;) {
    const os::Opened opened =
        os::open_file(temporary, os::OpenFlags::write | os::OpenFlags::create, 0644);
    if (opened.fd < 0) return os_error(opened.error);
    const int fd = opened.fd;
    if (const int error = os::lock_whole_file(fd, true); error != 0) {
      (void)os::close(fd);
      return os_error(error);
    }
    os::FileStatus held;
    os::FileStatus named;
    if (os::status_of(fd, held) == 0 && os::status_of(temporary, named, true) == 0 &&
        held.device == named.device && held.file_id == named.file_id) {
      return fd;
    }
    (void)os::close(fd);
  }
}

}  // namespace

Status write_whole_file(const std::filesystem::path& path, std::string_view contents, Flush flush) {
  const os::Opened opened = os::open_file(
      path, os::OpenFlags::write | os::OpenFlags::create | os::OpenFlags::truncate, 0644);
  if (opened.fd < 0) return os_error(opened.error);
  Status written = write_all(opened.fd, contents, flush);
  if (!written.ok()) {
    (void)os::close(opened.fd);
    return written;
  }
  if (const int error = os::close(opened.fd); error != 0) return os_error(error);
  return ok();
}

Status replace_through_temporary(const std::filesystem::path& temporary,
                                 const std::filesystem::path& path, std::string_view text) {
  auto locked = lock_temporary(temporary);
  if (!locked.ok()) {
    return std::move(locked).error().context(fmt::format("writing {}", path_utf8(temporary)));
  }
  const int fd = locked.value();
  const int resized = os::resize_file(fd, 0);
  Status written = resized == 0 ? write_all(fd, text) : Status(os_error(resized));
  if (!written.ok()) {
    (void)os::close(fd);
    return std::move(written).error().context(fmt::format("writing {}", path_utf8(temporary)));
  }
  // Renamed while still locked, so the next writer finds its file gone and starts a fresh one.
  Status moved = rename_over(temporary, path);
  (void)os::close(fd);
  if (!moved.ok()) {
    return std::move(moved).error().context(fmt::format("replacing {}", path_utf8(path)));
  }
  return ok();
}

Status rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (const int error = os::replace_file(from, to); error != 0) return os_error(error);
  return ok();
}

Status remove_if_present(const std::filesystem::path& path) {
  if (const int error = os::remove_file(path); error != 0 && error != ENOENT) {
    return os_error(error);
  }
  return ok();
}

bool path_exists(const std::filesystem::path& path) {
  os::FileStatus info;
  return os::status_of(path, info, true) == 0;
}

void remove_stale_parts(const std::filesystem::path& path) {
  // The part names of `path` differ only in their process id: `{stem}.{pid}.part`.
  const std::string prefix =
      path_utf8(std::filesystem::path(path).replace_extension().filename()) + ".";
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  std::error_code error;
  os::FolderIterator it(folder, error);
  for (; !error && it != os::FolderIterator(); it.increment(error)) {
    const std::string name = path_utf8(it->path().filename());
    if (!name.starts_with(prefix) || !name.ends_with(".part")) continue;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 5);
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    // A live writer's part is its own business; only a process that is gone left this one.
    if (process_gone(std::stol(digits))) (void)os::remove_file(it->path());
  }
}

namespace {

// Puts `from` in the place of the regular file `to` by swapping the two names, then removes the
// old file, now under `from`. Readers see the old content or the new, as with a rename over it;
// but renaming onto an existing name has ext4 first start writing out the data of a file that was
// never flushed (its guard for files replaced without a flush), which costs more than all the
// rest of writing a small record. Anything else at `to`, or a failed swap, is left to a plain
// rename, which fails or replaces as it always did.
Status swap_into_place(const std::filesystem::path& from, const std::filesystem::path& to) {
  os::FileStatus held;
  if (os::status_of(to, held, false) == 0 && held.kind == os::FileKind::regular &&
      os::exchange_names(from, to) == 0) {
    if (os::remove_file(from) == 0) return ok();
    // What was swapped out is no file after all (replaced meanwhile): swapped back.
    if (const int error = os::exchange_names(from, to); error != 0) return os_error(error);
  }
  return rename_over(from, to);
}

}  // namespace

Status write_through_part(const std::filesystem::path& path, std::string_view text, Flush flush) {
  remove_stale_parts(path);
  const std::filesystem::path temporary = temporary_part_path(path);
  auto written = write_whole_file(temporary, text, flush);
  if (!written.ok()) {
    return std::move(written).error().context(fmt::format("writing {}", path_utf8(temporary)));
  }
  auto moved = flush == Flush::No ? swap_into_place(temporary, path) : rename_over(temporary, path);
  if (!moved.ok()) {
    (void)remove_if_present(temporary);
    return std::move(moved).error().context(fmt::format("writing {}", path_utf8(path)));
  }
  return ok();
}

}  // namespace velmor
