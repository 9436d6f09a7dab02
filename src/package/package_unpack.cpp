#include <algorithm>
#include <vector>

#include <cerrno>
#include <map>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "base/files.hpp"
#include "os/file.hpp"
#include "package/package.hpp"
#include "package/paths.hpp"

namespace velmor {
namespace fs = std::filesystem;
namespace {

// The plain names of an entry path that check_entry_path accepted: empty and '.' parts dropped.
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
      entry, link.string()));
}

Error listed_twice(std::string_view entry, std::string_view earlier) {
  return Error(fmt::format(
      "`{}` in this package names the same file as `{}` before it, so one would be written over "
      "the other. Refused: a package `velmor pack` made lists every file once.",
      entry, earlier));
}

// Checks, before anything is written, that laying `entry` out in `destination` stays inside it
// and can succeed: no symbolic link on its way, no file where a folder must be made, and no
// folder where the file goes.
Status check_way(const std::string& entry, const std::vector<std::string>& parts,
                 const fs::path& destination, const std::set<std::string>& listed_files) {
  fs::path at = destination;
  std::string so_far;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    at /= parts[i];
    so_far += (so_far.empty() ? "" : "/") + parts[i];
    os::FileStatus info;
    if (const int error = os::status_of(at, info, false); error == 0) {
      if (info.kind == os::FileKind::link) return through_link(entry, at);
      if (!last && info.kind != os::FileKind::folder) {
        return os_error(ENOTDIR).context(fmt::format("creating {}", at.parent_path().string()));
      }
      if (last && info.kind == os::FileKind::folder) {
        return os_error(EISDIR).context(fmt::format("writing {}", at.string()));
      }
    } else if (error != ENOENT) {
      return os_error(error).context(fmt::format("creating {}", at.parent_path().string()));
    }
    // Another entry of the package that would put a file where this one needs a folder.
    if (!last && listed_files.count(so_far) != 0) {
      return os_error(ENOTDIR).context(fmt::format("creating {}", at.string()));
    }
  }
  return ok();
}

// Checks every entry before anything is written and gives where each one goes.
Result<std::vector<fs::path>> unpack_targets(const std::vector<std::string_view>& paths,
                                             const fs::path& destination, bool replace) {
  if (!replace) {
    os::FileStatus info;
    const fs::path existing = destination / kPipelineFileName;
    if (os::status_of(existing, info, false) == 0) {
      return Error(fmt::format(
          "{} already holds a {}. Unpacking would replace it. Choose an empty directory, or pass "
          "`--replace` if that is what you mean.",
          destination.string(), kPipelineFileName));
    }
  }
  std::vector<std::vector<std::string>> all_parts;
  std::set<std::string> listed_files;
  std::map<std::string, std::string_view> first_listed;
  for (std::string_view path : paths) {
    VELMOR_CHECK(check_entry_path(path));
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
  std::vector<fs::path> targets;
  for (const auto& parts : all_parts) {
    fs::path target = destination;
    for (const auto& part : parts) target /= part;
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
      return os_error(ec.value())
          .context(fmt::format("creating {}", target.parent_path().string()));
    }
    targets.push_back(std::move(target));
  }
  return targets;
}

// Copies `bytes` bytes from `offset` in the open file to `target`, a piece at a time.
Status copy_range(int from, std::uint64_t offset, std::uint64_t bytes, const fs::path& source,
                  const fs::path& target) {
  const os::Opened opened =
      os::open_file(target, os::OpenFlags::write | os::OpenFlags::create | os::OpenFlags::truncate);
  if (opened.fd < 0) {
    return os_error(opened.error).context(fmt::format("writing {}", target.string()));
  }
  const int to = opened.fd;
  std::vector<char> buffer(1 << 20);
  Status result = ok();
  while (bytes > 0 && result.ok()) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(bytes, buffer.size()));
    const std::ptrdiff_t got = os::read_at(from, buffer.data(), want, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      result = os_error(got < 0 ? errno : EIO).context(fmt::format("reading {}", source.string()));
      break;
    }
    for (std::ptrdiff_t done = 0; done < got;) {
      const std::ptrdiff_t put =
          os::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) {
        result = os_error(errno).context(fmt::format("writing {}", target.string()));
        break;
      }
      done += put;
    }
    offset += static_cast<std::uint64_t>(got);
    bytes -= static_cast<std::uint64_t>(got);
  }
  if (const int error = os::close(to); error != 0 && result.ok())
    result = os_error(error).context(fmt::format("writing {}", target.string()));
  return result;
}

}  // namespace

Status check_unpack_target(const Package& package, const fs::path& destination, bool replace) {
  std::vector<std::string_view> paths;
  for (const PackageFile& file : package.files) paths.push_back(file.path);
  VELMOR_TRY_ASSIGN(const std::vector<fs::path> targets,
                    unpack_targets(paths, destination, replace));
  for (std::size_t i = 0; i < package.files.size(); ++i) {
    VELMOR_CHECK(write_file_atomic(targets[i], package.files[i].bytes));
  }
  return ok();
}

Status unpack_package_index(const PackageIndex& index, const fs::path& package_file,
                            const fs::path& destination, bool replace) {
  std::vector<std::string_view> paths;
  for (const PackageIndexEntry& file : index.files) paths.push_back(file.path);
  VELMOR_TRY_ASSIGN(const std::vector<fs::path> targets,
                    unpack_targets(paths, destination, replace));
  const os::Opened opened = os::open_file(package_file, os::OpenFlags::read);
  if (opened.fd < 0) {
    return os_error(opened.error).context(fmt::format("reading {}", package_file.string()));
  }
  const int from = opened.fd;
  Status result = ok();
  for (std::size_t i = 0; i < index.files.size() && result.ok(); ++i) {
    result =
        copy_range(from, index.files[i].offset, index.files[i].bytes, package_file, targets[i]);
  }
  (void)os::close(from);
  return result;
}

}  // namespace velmor
