#include <algorithm>
#include <vector>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "base/fd_io.hpp"
#include "base/files.hpp"
#include "base/path_text.hpp"
#include "os/file.hpp"
#include "os/file_system.hpp"
#include "os/process.hpp"
#include "package/package.hpp"
#include "package/package_bytes.hpp"
#include "package/paths.hpp"
#include "package/staged_folder.hpp"
#include "package_file_bytes.hpp"

namespace velmor {
namespace fs = std::filesystem;
namespace {

// The names of an entry path that check_entry_path accepted, which holds no empty or '.' part.
std::vector<std::string> plain_parts(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    std::string part(path.substr(start, i - start));
    start = i + 1;
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
  }
  return parts;
}

Error through_link(std::string_view entry, const fs::path& link) {
  return Error(fmt::format(
      "`{}` in this package would be written through {}, a symbolic link, which can lead "
      "outside the directory it would be unpacked into. Refused: a transfer format that can "
      "write anywhere is a transfer format that will.",
      entry, path_utf8(link)));
}

Error listed_twice(std::string_view entry, std::string_view earlier) {
  return Error(fmt::format(
      "`{}` in this package names the same file as `{}` before it, so one would be written over "
      "the other. Refused: a package `velmor pack` made lists every file once.",
      entry, earlier));
}

// Where a file or folder is written, and the path messages name it by: the same, or, while an
// unpack is staged, the place it will have once the staged folder takes its name.
struct Place {
  fs::path at;
  fs::path shown;

  Place operator/(const std::string& part) const {
    return {at / utf8_path(part), shown / utf8_path(part)};
  }
  Place parent() const { return {at.parent_path(), shown.parent_path()}; }
};

// Checks, before anything is written, that laying `entry` out in `destination` stays inside it
// and can succeed: no symbolic link on its way, no file where a folder must be made, and no
// folder where the file goes.
Status check_way(const std::string& entry, const std::vector<std::string>& parts,
                 const Place& destination, const std::set<std::string>& listed_files) {
  Place place = destination;
  std::string so_far;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    place = place / parts[i];
    const fs::path& shown = place.shown;
    so_far += (so_far.empty() ? "" : "/") + parts[i];
    os::FileStatus info;
    if (const int error = os::status_of(place.at, info, false); error == 0) {
      if (info.kind == os::FileKind::link) return through_link(entry, shown);
      if (!last && info.kind != os::FileKind::folder) {
        return os_error(ENOTDIR).context(
            fmt::format("creating {}", path_utf8(shown.parent_path())));
      }
      if (last && info.kind == os::FileKind::folder) {
        return os_error(EISDIR).context(fmt::format("writing {}", path_utf8(shown)));
      }
    } else if (error != ENOENT) {
      return os_error(error).context(fmt::format("creating {}", path_utf8(shown.parent_path())));
    }
    // Another entry of the package that would put a file where this one needs a folder.
    if (!last && listed_files.count(so_far) != 0) {
      return os_error(ENOTDIR).context(fmt::format("creating {}", path_utf8(shown)));
    }
  }
  return ok();
}

// Checks every entry before anything is written and gives where each one goes.
Result<std::vector<Place>> checked_targets(const std::vector<std::string_view>& paths,
                                           const Place& destination, bool replace) {
  if (!replace) {
    os::FileStatus info;
    const fs::path existing = destination.at / utf8_path(kPipelineFileName);
    if (os::status_of(existing, info, false) == 0) {
      return Error(fmt::format(
          "{} already holds a {}. Unpacking would replace it. Choose an empty directory, or pass "
          "`--replace` if that is what you mean.",
          path_utf8(destination.shown), kPipelineFileName));
    }
  }
  std::vector<std::vector<std::string>> all_parts;
  std::set<std::string> listed_files;
  std::map<std::string, std::string_view> first_listed;
  for (std::string_view path : paths) VELMOR_CHECK(check_entry_path(path));
  VELMOR_CHECK(check_entry_cases(paths, os::this_system_name_rules()));
  for (std::string_view path : paths) {
    all_parts.push_back(plain_parts(path));
    std::string joined;
    for (const auto& part : all_parts.back()) joined += (joined.empty() ? "" : "/") + part;
    // Two entries for one file: the second would silently replace the first.
    const auto [earlier, fresh] = first_listed.emplace(joined, path);
    if (!fresh) return listed_twice(path, earlier->second);
    listed_files.insert(joined);
  }
  for (std::size_t i = 0; i < paths.size(); ++i) {
    VELMOR_CHECK(check_way(std::string(paths[i]), all_parts[i], destination, listed_files));
  }
  std::vector<Place> targets;
  for (const auto& parts : all_parts) {
    Place target = destination;
    for (const auto& part : parts) target = target / part;
    targets.push_back(std::move(target));
  }
  return targets;
}

Status make_parent_folder(const Place& target) {
  std::error_code ec;
  os::create_directories(target.at.parent_path(), ec);
  if (ec) {
    return os_error(ec.value())
        .context(fmt::format("creating {}", path_utf8(target.shown.parent_path())));
  }
  return ok();
}

// The checks of checked_targets, then the folders every entry needs made.
Result<std::vector<Place>> unpack_targets(const std::vector<std::string_view>& paths,
                                          const Place& destination, bool replace) {
  VELMOR_TRY_ASSIGN(std::vector<Place> targets, checked_targets(paths, destination, replace));
  for (const Place& target : targets) VELMOR_CHECK(make_parent_folder(target));
  return targets;
}

std::vector<std::string_view> index_paths(const PackageIndex& index) {
  std::vector<std::string_view> paths;
  for (const PackageIndexEntry& file : index.files) paths.push_back(file.path);
  return paths;
}

#ifdef VELMOR_FAULT_INJECTION
// Whether the name of `target` ends with the text of the variable `name`, which is set.
bool asked_for(const char* name, const fs::path& target) {
  const char* ending = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
  return ending != nullptr && *ending != '\0' && path_utf8(target.filename()).ends_with(ending);
}

// For tests of interrupted unpacks: once a file whose name ends with the text of
// VELMOR_TEST_KILL_BEFORE_RENAME is laid out, the process ends at once, as kill -9 would.
void killed_here_if_asked(const fs::path& target) {
  if (asked_for("VELMOR_TEST_KILL_BEFORE_RENAME", target)) os::end_this_process_at_once();
}

// For tests of failed unpacks: writing a file whose name ends with the text of
// VELMOR_TEST_FAIL_WRITING fails as on a full disk.
int failed_here_if_asked(const fs::path& target) {
  return asked_for("VELMOR_TEST_FAIL_WRITING", target) ? ENOSPC : 0;
}
#else
void killed_here_if_asked(const fs::path&) {}
int failed_here_if_asked(const fs::path&) {
  return 0;
}
#endif

// Copies `bytes` bytes from `offset` in the package's bytes to `target`, a piece at a time.
Status copy_range(PackageBytes& from, std::uint64_t offset, std::uint64_t bytes,
                  const std::string& source, const Place& place) {
  const fs::path& target = place.shown;
  const os::Opened opened = os::open_file(
      place.at, os::OpenFlags::write | os::OpenFlags::create | os::OpenFlags::truncate);
  if (opened.fd < 0) {
    return os_error(opened.error).context(fmt::format("writing {}", path_utf8(target)));
  }
  const int to = opened.fd;
  Status result = ok();
  if (const int failed = failed_here_if_asked(place.at); failed != 0) {
    result = os_error(failed).context(fmt::format("writing {}", path_utf8(target)));
  }
  while (bytes > 0 && result.ok()) {
    Result<std::string_view> got =
        from.piece(offset, static_cast<std::size_t>(std::min<std::uint64_t>(bytes, SIZE_MAX)));
    if (!got.ok() || got->empty()) {
      result = (got.ok() ? os_error(EIO) : std::move(got).error())
                   .context(fmt::format("reading {}", source));
      break;
    }
    if (const int failed =
            put_all(*got, [&](const char* data, std::size_t n) { return os::write(to, data, n); });
        failed != 0) {
      result = os_error(failed).context(fmt::format("writing {}", path_utf8(target)));
      break;
    }
    offset += got->size();
    bytes -= got->size();
  }
  if (const int error = os::close(to); error != 0 && result.ok())
    result = os_error(error).context(fmt::format("writing {}", path_utf8(target)));
  if (result.ok()) killed_here_if_asked(place.at);
  return result;
}

// Copies every file of the package from its bytes to its target, in package order.
Status copy_files(const PackageIndex& index, PackageBytes& bytes, const std::string& source,
                  const std::vector<Place>& targets) {
  Status result = ok();
  for (std::size_t i = 0; i < index.files.size() && result.ok(); ++i) {
    result = copy_range(bytes, index.files[i].offset, index.files[i].bytes, source, targets[i]);
  }
  return result;
}

// The same from the package file.
Status copy_files(const PackageIndex& index, const fs::path& package_file,
                  const std::vector<Place>& targets) {
  const os::Opened opened = os::open_file(package_file, os::OpenFlags::read);
  if (opened.fd < 0) {
    return os_error(opened.error).context(fmt::format("reading {}", path_utf8(package_file)));
  }
  // The length matters not here: a file that ends early ends the copy with an error.
  PackageFileBytes bytes(opened.fd, UINT64_MAX);
  const Status result = copy_files(index, bytes, path_utf8(package_file), targets);
  (void)os::close(opened.fd);
  return result;
}

// Refuses a symbolic link among the folders below `from` on the way to `folder` (`folder`
// included), which could lead the files outside.
Status check_folders_on_way(const fs::path& from, const fs::path& folder, std::string_view entry) {
  fs::path at = from;
  for (const fs::path& part : folder.lexically_relative(from)) {
    if (part.empty() || part == ".") continue;
    at /= part;
    os::FileStatus info;
    if (os::status_of(at, info, false) != 0) return ok();
    if (info.kind == os::FileKind::link) return through_link(entry, at);
  }
  return ok();
}

// Lays every file out in a new staged folder; messages name the files where they will be once it
// takes its place `shown`.
Result<StagedFolder> staged_copy(const PackageIndex& index, const fs::path& package_file,
                                 const fs::path& beside, std::string_view name,
                                 const fs::path& shown) {
  VELMOR_TRY_ASSIGN(StagedFolder staged, StagedFolder::make(beside, name));
  VELMOR_TRY_ASSIGN(const std::vector<Place> targets,
                    unpack_targets(index_paths(index), Place{staged.path(), shown}, true));
  VELMOR_CHECK(copy_files(index, package_file, targets));
  return staged;
}

}  // namespace

Status check_unpack_target(const Package& package, const fs::path& destination, bool replace) {
  std::vector<std::string_view> paths;
  for (const PackageFile& file : package.files) paths.push_back(file.path);
  VELMOR_TRY_ASSIGN(const std::vector<Place> targets,
                    unpack_targets(paths, Place{destination, destination}, replace));
  for (std::size_t i = 0; i < package.files.size(); ++i) {
    VELMOR_CHECK(write_file_atomic(targets[i].at, package.files[i].bytes));
  }
  return ok();
}

Status unpack_package_index(const PackageIndex& index, const fs::path& package_file,
                            const fs::path& destination, bool replace) {
  VELMOR_TRY_ASSIGN(const std::vector<Place> targets,
                    unpack_targets(index_paths(index), Place{destination, destination}, replace));
  return copy_files(index, package_file, targets);
}

Status unpack_package_bytes(const PackageIndex& index, PackageBytes& bytes,
                            const std::string& shown, const fs::path& destination, bool replace) {
  VELMOR_TRY_ASSIGN(const std::vector<Place> targets,
                    unpack_targets(index_paths(index), Place{destination, destination}, replace));
  return copy_files(index, bytes, shown, targets);
}

Status unpack_as_new_folder(const PackageIndex& index, const fs::path& package_file,
                            const fs::path& destination, const fs::path& checked_from) {
  const fs::path parent = destination.has_parent_path() ? destination.parent_path() : ".";
  const std::string first = index.files.empty() ? path_utf8(destination) : index.files[0].path;
  VELMOR_CHECK(check_folders_on_way(checked_from, parent, first));
  std::error_code unseen;
  if (os::symlink_status(destination, unseen).type() != fs::file_type::not_found) {
    return os_error(EEXIST).context(fmt::format("creating {}", path_utf8(destination)));
  }
  // Checked against the destination first, so that what is wrong with an entry is told of the
  // place it would have gone.
  VELMOR_CHECK(checked_targets(index_paths(index), Place{destination, destination}, true));
  VELMOR_TRY_ASSIGN(
      StagedFolder staged,
      staged_copy(index, package_file, parent, path_utf8(destination.filename()), destination));
  return staged.rename_to(destination);
}

Status unpack_package_whole(const PackageIndex& index, const fs::path& package_file,
                            const fs::path& destination, bool replace) {
  std::error_code unseen;
  if (os::symlink_status(destination, unseen).type() == fs::file_type::not_found) {
    // Named as typed in messages; a path that ends in a separator by its last folder's name.
    const fs::path last = destination.filename();
    const fs::path named = !last.empty() && last != "." && last != ".."
                               ? destination
                               : fs::absolute(destination, unseen).lexically_normal().parent_path();
    if (named.has_filename()) {
      return unpack_as_new_folder(index, package_file, named,
                                  named.has_parent_path() ? named.parent_path() : ".");
    }
  }
  // Into a folder that is there: every entry is checked against it first, the files are staged
  // in its scratch folder, which nothing packs, and moved into place once all are on disk.
  const Place into{destination, destination};
  VELMOR_TRY_ASSIGN(const std::vector<Place> targets,
                    checked_targets(index_paths(index), into, replace));
  const fs::path scratch = destination / ".velmor";
  if (os::FileStatus info;
      os::status_of(scratch, info, false) == 0 && info.kind != os::FileKind::folder) {
    return os_error(ENOTDIR).context(fmt::format("creating {}", path_utf8(scratch)));
  }
  VELMOR_TRY_ASSIGN(StagedFolder staged,
                    staged_copy(index, package_file, scratch, "unpack", destination));
  // On disk before any of them replaces a file, and once more when all are in place.
  VELMOR_CHECK(staged.flush());
  VELMOR_TRY_ASSIGN(const std::vector<Place> staged_files,
                    checked_targets(index_paths(index), Place{staged.path(), destination}, true));
  for (std::size_t i = 0; i < targets.size(); ++i) {
    VELMOR_CHECK(make_parent_folder(targets[i]));
    if (const int error = os::replace_file(staged_files[i].at, targets[i].at); error != 0) {
      return os_error(error).context(fmt::format("writing {}", path_utf8(targets[i].shown)));
    }
  }
  return staged.flush();
}

}  // namespace velmor
