/*
 * Answers questions about files and folders, and creates, copies, renames and removes them, with
 * the same set of calls on each platform. On Windows the work goes straight to the system API:
 * names pass through `system_name`, failures become errno numbers, and `find` gathers the kind,
 * permissions, size and time that the status, size, time and copy calls read. Elsewhere the calls
 * hand over to the C++ library. In the Windows half, most calls come in pairs, where the form
 * taking an `error_code` does the work and the other throws what it reports. A missing name gives
 * `not_found` with the error still set, so callers must tell that apart from `none`, a lookup that
 * failed.
 */
#include "os/file_system.hpp"

#include <cerrno>

#ifdef _WIN32
#include <chrono>

#include "os/file.hpp"
#include "os/folder_iterator.hpp"
#include "os/windows_api.hpp"
#endif

namespace velmor::os {
namespace fs = std::filesystem;

// These four judge a status that was fetched earlier and do not touch the disk, so their answer is
// as old as that status.
bool exists(fs::file_status status) {
  return fs::exists(status);
}
bool is_directory(fs::file_status status) {
  return fs::is_directory(status);
}
bool is_regular_file(fs::file_status status) {
  return fs::is_regular_file(status);
}
bool is_symlink(fs::file_status status) {
  return fs::is_symlink(status);
}

#ifdef _WIN32

namespace {

// The numbers are errno values, so the generic category lets callers compare the result with
// `std::errc`.
std::error_code code_of(int number) {
  return {number, std::generic_category()};
}

// Nothing has the name: Windows also calls a name it cannot hold (with `?` or `*` in it, or
// empty) invalid, which the C library reads as not found too.
bool gone(int number) {
  // ENOTDIR belongs here because a name below a plain file cannot exist.
  return number == ENOENT || number == ENOTDIR || number == EINVAL;
}

// What a name is, as much of it as the calls here need.
struct Found {
  fs::file_type type = fs::file_type::none;
  fs::perms perms = fs::perms::unknown;
  // Stays 0 for folders and for links that are not followed.
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
};

// A kind without a match becomes `unknown`, which `fs::exists` still counts as there.
fs::file_type type_of(FileKind kind) {
  switch (kind) {
    case FileKind::regular:
      return fs::file_type::regular;
    case FileKind::folder:
      return fs::file_type::directory;
    case FileKind::pipe:
      return fs::file_type::fifo;
    case FileKind::character_device:
      return fs::file_type::character;
    case FileKind::block_device:
      return fs::file_type::block;
    case FileKind::socket:
      return fs::file_type::socket;
    case FileKind::link:
      return fs::file_type::symlink;
    case FileKind::other:
      break;
  }
  return fs::file_type::unknown;
}

// Read-only files show as 0444, others as 0666, as the C library shows them.
fs::perms perms_of_attributes(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? static_cast<fs::perms>(0444)
                                                     : static_cast<fs::perms>(0666);
}

// A FILETIME (100 ns steps since 1601) as nanoseconds since 1970.
std::int64_t nanoseconds_since_1970(FILETIME time) {
  constexpr std::int64_t kSteps1601To1970 = 116444736000000000;
  // The high half is widened before the shift, as shifting a 32-bit value by 32 would not give the
  // upper bits. A step count of 116444736010000000 leaves 10000000 steps after the subtraction,
  // which times 100 is 1000000000 ns: one second into 1970.
  const auto steps = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  return (steps - kSteps1601To1970) * 100;
}

// Whether the reparse point `name` is a symbolic link or a junction: other reparse points (a
// file kept in the cloud, a deduplicated one) are files and folders as any other.
bool is_link_point(const std::wstring& name) {
  // The search is used because it reports the reparse tag in `dwReserved0`, which the plain
  // attribute call in `find` does not. That field means a tag only when the reparse attribute is
  // set, so `find` tests the attribute first.
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW(name.c_str(), &found);
  // With no tag to read, the name is treated as an ordinary file or folder.
  if (search == INVALID_HANDLE_VALUE) return false;
  ::FindClose(search);
  return found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
         found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT;
}

// 0 or the error number.
int find(const fs::path& path, bool follow_links, Found& found) {
  if (path.empty()) return ENOENT;
  const std::wstring name = system_name(path);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // This call describes a link itself and not what it leads to, which is why links need the
  // separate branch below.
  if (!::GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data)) {
    return errno_for_path(::GetLastError(), name.c_str());
  }
  const DWORD attributes = data.dwFileAttributes;
  // The attribute test comes first and spares ordinary files the second lookup.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && is_link_point(name)) {
    if (!follow_links) {
      found = {fs::file_type::symlink, perms_of_attributes(attributes), 0,
               nanoseconds_since_1970(data.ftLastWriteTime)};
      return 0;
    }
    FileStatus status;
    // Following a link takes a full status lookup of its target; a link to nothing fails here with
    // that lookup's number.
    if (const int failed = status_of(path, status, true)) return failed;
    // The mask drops the file type bits and keeps the permission bits: 0100644 becomes 0644.
    found = {type_of(status.kind), static_cast<fs::perms>(status.mode_bits & 07777), status.size,
             status.modified_ns};
    return 0;
  }
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // The size comes in two 32-bit halves: a high half of 1 and a low half of 5 make 4294967301
  // bytes. Folders report 0 whatever the system says.
  found = {folder ? fs::file_type::directory : fs::file_type::regular,
           perms_of_attributes(attributes),
           folder ? 0 : (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
           nanoseconds_since_1970(data.ftLastWriteTime)};
  return 0;
}

// Shared by the status calls. A missing name sets `error` as well as giving `not_found`; other
// failures give `none`. Callers that accept a missing name must therefore look at the type, or
// clear the error themselves.
fs::file_status status_of_name(const fs::path& path, bool follow_links, std::error_code& error) {
  Found found;
  if (const int failed = find(path, follow_links, found)) {
    error = code_of(failed);
    return fs::file_status(gone(failed) ? fs::file_type::not_found : fs::file_type::none);
  }
  error.clear();
  return fs::file_status(found.type, found.perms);
}

// A file's status where the name must be there: its size and time with it.
int find_regular(const fs::path& path, Found& found) {
  if (const int failed = find(path, true, found)) return failed;
  // A folder and other special kinds get different errors, so a caller can tell why there is no
  // size or content to work with.
  if (found.type == fs::file_type::directory) return EISDIR;
  if (found.type != fs::file_type::regular) return ENOTSUP;
  return 0;
}

// Does nothing when `error` is clear, so the throwing forms can call it unconditionally after
// their work.
void throw_on(const char* what, const fs::path& path, const std::error_code& error) {
  if (error) throw fs::filesystem_error(what, path, error);
}

void throw_on(const char* what, const fs::path& first, const fs::path& second,
              const std::error_code& error) {
  if (error) throw fs::filesystem_error(what, first, second, error);
}

}  // namespace

fs::path long_form(const fs::path& path) {
  return fs::path(system_name(path));
}

// Follows links: the answer is about the target, and a link whose target is gone counts as
// `not_found`.
fs::file_status status(const fs::path& path, std::error_code& error) {
  return status_of_name(path, true, error);
}

// Stops at a link and describes the link itself.
fs::file_status symlink_status(const fs::path& path, std::error_code& error) {
  return status_of_name(path, false, error);
}

fs::file_status status(const fs::path& path) {
  std::error_code error;
  // The `os::` here is needed: the `fs::path` argument also brings the library's function of the
  // same name into the lookup, and a bare call would be ambiguous. The other calls between these
  // functions are qualified for the same reason.
  const fs::file_status found = os::status(path, error);
  // Only `none` throws. A missing name has its error set too, but is returned as an ordinary
  // `not_found` answer.
  if (found.type() == fs::file_type::none) throw_on("status", path, error);
  return found;
}

fs::file_status symlink_status(const fs::path& path) {
  std::error_code error;
  const fs::file_status found = os::symlink_status(path, error);
  if (found.type() == fs::file_type::none) throw_on("symlink_status", path, error);
  return found;
}

bool exists(const fs::path& path, std::error_code& error) {
  const fs::file_status found = os::status(path, error);
  // A missing name is a proper answer to this question, so the error that came with `not_found` is
  // dropped. Only a failed lookup keeps its error.
  if (fs::status_known(found)) error.clear();
  return fs::exists(found);
}

bool exists(const fs::path& path) {
  return fs::exists(os::status(path));
}

// Unlike `exists`, this leaves the error set for a missing name, so false with an error can mean
// either missing or not readable.
bool is_directory(const fs::path& path, std::error_code& error) {
  return fs::is_directory(os::status(path, error));
}

bool is_directory(const fs::path& path) {
  return fs::is_directory(os::status(path));
}

bool is_regular_file(const fs::path& path, std::error_code& error) {
  return fs::is_regular_file(os::status(path, error));
}

bool is_regular_file(const fs::path& path) {
  return fs::is_regular_file(os::status(path));
}

// Asks for the status without following, since a followed link would show as its target.
bool is_symlink(const fs::path& path, std::error_code& error) {
  return fs::is_symlink(os::symlink_status(path, error));
}

bool is_symlink(const fs::path& path) {
  return fs::is_symlink(os::symlink_status(path));
}

bool is_empty(const fs::path& path, std::error_code& error) {
  const fs::file_status found = os::status(path, error);
  // Here a missing name is an error, as there is nothing that could be empty.
  if (error) return false;
  if (fs::is_directory(found)) {
    // The iterator reads the whole folder when it is built, and equals a default one when no entry
    // was found. The cost therefore grows with the folder's size even though one entry would
    // settle the answer.
    const FolderIterator entries(path, error);
    return !error && entries == FolderIterator();
  }
  // Anything that is neither a folder nor a regular file ends as an error from `file_size`, not as
  // an answer.
  const std::uintmax_t size = os::file_size(path, error);
  return !error && size == 0;
}

bool is_empty(const fs::path& path) {
  std::error_code error;
  const bool empty = os::is_empty(path, error);
  throw_on("is_empty", path, error);
  return empty;
}

std::uintmax_t file_size(const fs::path& path, std::error_code& error) {
  Found found;
  if (const int failed = find_regular(path, found)) {
    error = code_of(failed);
    // The largest value of the type marks failure; the error must be checked before the size is
    // used.
    return static_cast<std::uintmax_t>(-1);
  }
  error.clear();
  return found.size;
}

std::uintmax_t file_size(const fs::path& path) {
  std::error_code error;
  const std::uintmax_t size = os::file_size(path, error);
  throw_on("file_size", path, error);
  return size;
}

fs::file_time_type last_write_time(const fs::path& path, std::error_code& error) {
  Found found;
  // Uses `find` rather than `find_regular`, so folders have a time as well.
  if (const int failed = find(path, true, found)) {
    error = code_of(failed);
    return fs::file_time_type::min();
  }
  error.clear();
  const std::chrono::sys_time<std::chrono::nanoseconds> written{
      std::chrono::nanoseconds(found.modified_ns)};
  // The file clock has its own epoch and step, so the time is moved to that clock first and then
  // cut to its step.
  return std::chrono::time_point_cast<fs::file_time_type::duration>(
      fs::file_time_type::clock::from_sys(written));
}

fs::file_time_type last_write_time(const fs::path& path) {
  std::error_code error;
  const fs::file_time_type written = os::last_write_time(path, error);
  throw_on("last_write_time", path, error);
  return written;
}

bool equivalent(const fs::path& first, const fs::path& second, std::error_code& error) {
  FileStatus one;
  FileStatus other;
  int failed = status_of(first, one, true);
  // The second name is looked up only if the first succeeded, so the error is that of the first
  // name to fail. Both must be there.
  if (failed == 0) failed = status_of(second, other, true);
  if (failed != 0) {
    error = code_of(failed);
    return false;
  }
  error.clear();
  // Both numbers are needed, since a file id tells files apart only within one device.
  return one.device == other.device && one.file_id == other.file_id;
}

bool equivalent(const fs::path& first, const fs::path& second) {
  std::error_code error;
  const bool same = os::equivalent(first, second, error);
  throw_on("equivalent", first, second, error);
  return same;
}

bool create_directory(const fs::path& path, std::error_code& error) {
  const std::wstring name = system_name(path);
  if (::CreateDirectoryW(name.c_str(), nullptr)) {
    error.clear();
    return true;
  }
  // Kept at once, before `names_folder` can make calls that change the last error.
  const DWORD code = ::GetLastError();
  // A folder that is already there is success with nothing created: false and no error. Any other
  // thing holding the name keeps the error.
  if (code == ERROR_ALREADY_EXISTS && names_folder(name.c_str())) {
    error.clear();
    return false;
  }
  error = code_of(errno_for_path(code, name.c_str()));
  return false;
}

bool create_directory(const fs::path& path) {
  std::error_code error;
  const bool created = os::create_directory(path, error);
  throw_on("create_directory", path, error);
  return created;
}

// Each missing folder from the outermost in; a name on the way that is not a folder stops it.
bool create_directories(const fs::path& path, std::error_code& error) {
  if (path.empty()) {
    error = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  // Links are followed, so a link to a folder counts as the folder being there.
  const fs::file_status found = os::status(path, error);
  if (fs::is_directory(found)) {
    error.clear();
    return false;
  }
  if (fs::exists(found)) {
    error = std::make_error_code(std::errc::not_a_directory);
    return false;
  }
  // The lookup itself failed, and `error` already says why.
  if (found.type() != fs::file_type::not_found) return false;
  error.clear();
  const fs::path parent = path.parent_path();
  // The recursion ends at a relative path's first part, whose parent is empty, or at a root, which
  // is its own parent. For `a/b/c` with only `a` there, the calls go down to `a`, find it, then
  // create `a/b` and `a/b/c` on the way back.
  if (!parent.empty() && parent != path) {
    os::create_directories(parent, error);
    if (error) return false;
  }
  // The result speaks for the last folder alone; parents created on the way are not reported.
  return os::create_directory(path, error);
}

bool create_directories(const fs::path& path) {
  std::error_code error;
  const bool created = os::create_directories(path, error);
  throw_on("create_directories", path, error);
  return created;
}

// As the C++ library renames on Windows: a file over a folder, or a folder over a file, is refused
// as POSIX systems refuse it; anything else is one move that replaces what `to` named.
void rename(const fs::path& from, const fs::path& to, std::error_code& error) {
  const fs::file_status target_status = os::status(to, error);
  // A missing target passes this test with its error still set; a later step overwrites or clears
  // it.
  if (target_status.type() == fs::file_type::none) return;
  if (fs::exists(target_status)) {
    // The source is looked up only to compare kinds with an existing target. Otherwise a missing
    // source shows up as the move's own failure.
    const fs::file_status source_status = os::status(from, error);
    if (error) return;
    if (fs::is_directory(target_status) != fs::is_directory(source_status)) {
      error = std::make_error_code(fs::is_directory(target_status) ? std::errc::is_a_directory
                                                                   : std::errc::not_a_directory);
      return;
    }
  }
  const std::wstring source = system_name(from);
  const std::wstring target = system_name(to);
  // Replacing lets a file take an existing file's name. Allowing a copy lets a file move to
  // another volume, where the system copies it and then deletes the source, so that case is not a
  // single step on disk.
  if (::MoveFileExW(source.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
    error.clear();
    return;
  }
  error = code_of(errno_for_path(::GetLastError(), target.c_str()));
}

void rename(const fs::path& from, const fs::path& to) {
  std::error_code error;
  os::rename(from, to, error);
  throw_on("rename", from, to, error);
}

bool remove(const fs::path& path, std::error_code& error) {
  const std::wstring name = system_name(path);
  // The attributes are those of the name itself, so a link is removed and its target is left
  // alone. A link to a folder carries the folder attribute and goes through `RemoveDirectoryW`.
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  DWORD code = ERROR_SUCCESS;
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    code = ::GetLastError();
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ::RemoveDirectoryW(name.c_str())
                                                          : ::DeleteFileW(name.c_str())) {
    error.clear();
    return true;
  } else {
    // The system refuses to remove a folder that still has entries, and that refusal is reported
    // as an error.
    code = ::GetLastError();
  }
  const int failed = errno_for_path(code, name.c_str());
  // A name that is already gone is no failure: the result is false with a clear error, also when
  // it vanished between the two calls.
  if (gone(failed)) {
    error.clear();
  } else {
    error = code_of(failed);
  }
  return false;
}

bool remove(const fs::path& path) {
  std::error_code error;
  const bool removed = os::remove(path, error);
  throw_on("remove", path, error);
  return removed;
}

bool copy_file(const fs::path& from, const fs::path& to, fs::copy_options options,
               std::error_code& error) {
  const auto has = [options](fs::copy_options option) {
    return (options & option) != fs::copy_options::none;
  };
  Found source;
  // The source must be a regular file once links are followed; its time is kept for the
  // `update_existing` test below.
  if (const int failed = find_regular(from, source)) {
    error = code_of(failed);
    return false;
  }
  Found target;
  // A missing target is the plain case and skips all the option checks.
  if (const int failed = find(to, true, target); failed == 0) {
    // Two names for one file are refused before the options are read, so not even
    // `overwrite_existing` copies a file onto itself. The `|| error` also stops the copy when the
    // comparison failed.
    if (os::equivalent(from, to, error) || error) {
      if (!error) error = std::make_error_code(std::errc::file_exists);
      return false;
    }
    // The comparison just before has cleared `error`, so skipping returns false without one.
    if (has(fs::copy_options::skip_existing)) return false;
    // Equal times count as up to date: with both at 200 nothing is copied, while a source at 201
    // goes on to the copy.
    if (has(fs::copy_options::update_existing) && source.modified_ns <= target.modified_ns) {
      return false;
    }
    // With none of the options that allow replacing, an existing target is an error.
    if (!has(fs::copy_options::overwrite_existing) && !has(fs::copy_options::update_existing)) {
      error = std::make_error_code(std::errc::file_exists);
      return false;
    }
  } else if (!gone(failed)) {
    error = code_of(failed);
    return false;
  }
  const std::wstring target_name = system_name(to);
  // FALSE lets the copy replace an existing target; the checks above have already decided that it
  // may.
  if (!::CopyFileW(system_name(from).c_str(), target_name.c_str(), FALSE)) {
    error = code_of(errno_for_path(::GetLastError(), target_name.c_str()));
    return false;
  }
  error.clear();
  return true;
}

bool copy_file(const fs::path& from, const fs::path& to, fs::copy_options options) {
  std::error_code error;
  const bool copied = os::copy_file(from, to, options, error);
  throw_on("copy_file", from, to, error);
  return copied;
}

// The C++ library does not resolve links on Windows: its canonical form is the absolute, tidied
// name of something that is there, and so is this one.
fs::path canonical(const fs::path& path, std::error_code& error) {
  fs::path full = fs::absolute(path, error);
  if (error) return {};
  full = full.lexically_normal();
  // Tidying keeps a trailing separator, so `C:\a\` loses it here and becomes `C:\a`. A bare root
  // such as `C:\` has no relative part and stays whole.
  if (!full.has_filename() && full.has_relative_path()) full = full.parent_path();
  if (!os::exists(full, error)) {
    // `exists` clears the error for a missing name, so it has to be set again here.
    if (!error) error = std::make_error_code(std::errc::no_such_file_or_directory);
    return {};
  }
  return full;
}

fs::path canonical(const fs::path& path) {
  std::error_code error;
  fs::path found = os::canonical(path, error);
  throw_on("canonical", path, error);
  return found;
}

// The canonical form of the longest leading part that is there, with the rest added after it.
fs::path weakly_canonical(const fs::path& path, std::error_code& error) {
  // A path that is wholly there needs no splitting.
  if (os::exists(path, error)) return os::canonical(path, error);
  if (error) return {};
  fs::path there;
  auto part = path.begin();
  for (; part != path.end(); ++part) {
    const fs::path longer = there / *part;
    // Stops at the first missing part or at a failed lookup; the error check after the loop tells
    // the two apart. `part` then stands at the first name not yet in `there`.
    if (!os::exists(longer, error)) break;
    there = longer;
  }
  if (!error && !there.empty()) there = os::canonical(there, error);
  if (error) return {};
  // With `a/b` there and `a/b/x/y` asked for, `there` is the absolute form of `a/b` and gains `x`
  // and `y`. If no leading part exists, `there` starts empty and a relative path stays relative.
  for (; part != path.end(); ++part) there /= *part;
  // Tidied once more because the added parts may hold `.` or `..`.
  return there.lexically_normal();
}

fs::path weakly_canonical(const fs::path& path) {
  std::error_code error;
  fs::path found = os::weakly_canonical(path, error);
  throw_on("weakly_canonical", path, error);
  return found;
}

fs::path read_symlink(const fs::path& path, std::error_code& error) {
  // Reading the link is left to the library; only the name is put into long form first.
  return fs::read_symlink(long_form(path), error);
}

fs::path read_symlink(const fs::path& path) {
  return fs::read_symlink(long_form(path));
}

#else

// Names need no other form here, so the path comes back unchanged.
fs::path long_form(const fs::path& path) {
  return path;
}

// The `fs::` in these forwards matters: without it the call would also match the function being
// defined.
fs::file_status status(const fs::path& path) {
  return fs::status(path);
}
fs::file_status status(const fs::path& path, std::error_code& error) {
  return fs::status(path, error);
}
fs::file_status symlink_status(const fs::path& path) {
  return fs::symlink_status(path);
}
fs::file_status symlink_status(const fs::path& path, std::error_code& error) {
  return fs::symlink_status(path, error);
}

bool exists(const fs::path& path) {
  return fs::exists(path);
}
bool exists(const fs::path& path, std::error_code& error) {
  return fs::exists(path, error);
}
bool is_directory(const fs::path& path) {
  return fs::is_directory(path);
}
bool is_directory(const fs::path& path, std::error_code& error) {
  return fs::is_directory(path, error);
}
bool is_regular_file(const fs::path& path) {
  return fs::is_regular_file(path);
}
bool is_regular_file(const fs::path& path, std::error_code& error) {
  return fs::is_regular_file(path, error);
}
bool is_symlink(const fs::path& path) {
  return fs::is_symlink(path);
}
bool is_symlink(const fs::path& path, std::error_code& error) {
  return fs::is_symlink(path, error);
}
bool is_empty(const fs::path& path) {
  return fs::is_empty(path);
}
bool is_empty(const fs::path& path, std::error_code& error) {
  return fs::is_empty(path, error);
}

std::uintmax_t file_size(const fs::path& path) {
  return fs::file_size(path);
}
std::uintmax_t file_size(const fs::path& path, std::error_code& error) {
  return fs::file_size(path, error);
}
fs::file_time_type last_write_time(const fs::path& path) {
  return fs::last_write_time(path);
}
fs::file_time_type last_write_time(const fs::path& path, std::error_code& error) {
  return fs::last_write_time(path, error);
}

bool equivalent(const fs::path& first, const fs::path& second) {
  return fs::equivalent(first, second);
}
// As in the library, the forms with an `error_code` report through it, and the forms without one
// throw.
bool equivalent(const fs::path& first, const fs::path& second, std::error_code& error) {
  return fs::equivalent(first, second, error);
}

bool create_directory(const fs::path& path) {
  return fs::create_directory(path);
}
bool create_directory(const fs::path& path, std::error_code& error) {
  return fs::create_directory(path, error);
}
bool create_directories(const fs::path& path) {
  return fs::create_directories(path);
}
bool create_directories(const fs::path& path, std::error_code& error) {
  return fs::create_directories(path, error);
}

void rename(const fs::path& from, const fs::path& to) {
  fs::rename(from, to);
}
void rename(const fs::path& from, const fs::path& to, std::error_code& error) {
  fs::rename(from, to, error);
}
bool remove(const fs::path& path) {
  return fs::remove(path);
}
bool remove(const fs::path& path, std::error_code& error) {
  return fs::remove(path, error);
}

bool copy_file(const fs::path& from, const fs::path& to, fs::copy_options options) {
  return fs::copy_file(from, to, options);
}
// The options go to the library as they are, so its own rules decide about an existing target.
bool copy_file(const fs::path& from, const fs::path& to, fs::copy_options options,
               std::error_code& error) {
  return fs::copy_file(from, to, options, error);
}

fs::path canonical(const fs::path& path) {
  return fs::canonical(path);
}
fs::path canonical(const fs::path& path, std::error_code& error) {
  return fs::canonical(path, error);
}
fs::path weakly_canonical(const fs::path& path) {
  return fs::weakly_canonical(path);
}
fs::path weakly_canonical(const fs::path& path, std::error_code& error) {
  return fs::weakly_canonical(path, error);
}

fs::path read_symlink(const fs::path& path) {
  return fs::read_symlink(path);
}
fs::path read_symlink(const fs::path& path, std::error_code& error) {
  return fs::read_symlink(path, error);
}

#endif

}  // namespace velmor::os
