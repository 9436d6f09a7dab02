#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "os/file.hpp"
#include "os/file_system.hpp"
#include "os/folder_iterator.hpp"
#include "package/package.hpp"
#include "package/package_rules.hpp"
#include "toml/document.hpp"

namespace velmor {
namespace fs = std::filesystem;
namespace {

// Whether `inner` lies inside `outer` once both are resolved; a path that cannot be resolved
// lies nowhere.
bool lies_inside(const fs::path& inner, const fs::path& outer) {
  auto [end, rest] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return end == outer.end();
}

// `output`'s path relative to `folder` when it begins with it, compared part by part as both are
// written; empty otherwise.
std::string path_inside(const fs::path& output, const fs::path& folder) {
  auto folder_end = folder.end();
  // A trailing separator gives an empty last part that names nothing.
  if (folder.has_filename() == false && folder.begin() != folder.end()) --folder_end;
  auto [f, o] = std::mismatch(folder.begin(), folder_end, output.begin(), output.end());
  if (f != folder_end || o == output.end()) return {};
  fs::path rest;
  for (; o != output.end(); ++o) rest /= *o;
  std::string text = path_utf8(rest);
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// Files up to this size are read whole when they are hashed, while the bytes kept stay within
// the second bound, and written from memory: a second open and read of each is most of what
// packing many small files costs, above all on Windows.
constexpr std::size_t kKeptFileBytes = std::size_t{1} << 20;
constexpr std::size_t kKeptBytesInAll = std::size_t{64} << 20;

void create_parent_folders(const fs::path& output) {
  std::error_code ignored;
  if (output.has_parent_path()) os::create_directories(output.parent_path(), ignored);
}

// Copies one source file into the package, checking that it is still the file the header
// describes: a file that changes between hashing and copying would make a package that refuses
// to unpack.
Status copy_source(const PackageSource& source, const PackageEntry& entry, AtomicFile& out,
                   Sha256& whole, std::vector<char>& buffer) {
  VELMOR_TRY_ASSIGN(Sha256 hash, Sha256::start());
  std::uint64_t total = 0;
  VELMOR_CHECK(read_file_pieces(source.file, buffer,
                                fmt::format("reading {}", path_utf8(source.file)),
                                [&](std::string_view piece) {
                                  total += piece.size();
                                  hash.update(piece);
                                  whole.update(piece);
                                  return out.write(piece);
                                }));
  VELMOR_TRY_ASSIGN(const std::string packed_hash, hash.finish());
  if (total != entry.bytes || packed_hash != entry.hash) {
    return Error(
        fmt::format("{} changed while it was being packed; pack again", path_utf8(source.file)));
  }
  return ok();
}

// Nothing when every path may be laid out again where this package is unpacked on this system;
// otherwise the refusal unpacking would give, so that no package is made that this system's
// unpack refuses.
Status check_packed_paths(const std::vector<std::string_view>& paths, const fs::path& output) {
  const auto packing = [&output](Error refused) {
    return std::move(refused)
        .detail(UnpackablePackagePath{})
        .context(fmt::format("packing {}", path_utf8(output)));
  };
  for (const std::string_view path : paths) {
    if (Status judged = check_entry_path(path); !judged.ok()) return packing(judged.error());
  }
  if (Status cases = check_entry_cases(paths, os::this_system_name_rules()); !cases.ok()) {
    return packing(cases.error());
  }
  return ok();
}

}  // namespace

std::string package_header_text(const std::vector<PackageEntry>& entries) {
  std::string text(kPackageMarker);
  text += '\n';
  for (const PackageEntry& entry : entries) {
    text += "[[file]]\npath = ";
    text += toml::quote_string(entry.path);
    text += "\nbytes = ";
    text += std::to_string(entry.bytes);
    text += "\nhash = ";
    text += toml::quote_string(entry.hash);
    text += '\n';
  }
  text += kPayloadMarker;
  return text;
}

Result<std::string> package_file_table(std::vector<PackageFile> files, const fs::path& output) {
  std::stable_sort(files.begin(), files.end(),
                   [](const PackageFile& a, const PackageFile& b) { return a.path < b.path; });
  std::vector<PackageEntry> entries;
  entries.reserve(files.size());
  for (const PackageFile& file : files) {
    VELMOR_TRY_ASSIGN(std::string digest, sha256_digest(file.bytes));
    entries.push_back(PackageEntry{file.path, file.bytes.size(), std::move(digest)});
  }
  std::string package = package_header_text(entries);
  for (const PackageFile& file : files) package += file.bytes;
  create_parent_folders(output);
  VELMOR_CHECK(write_file_atomic(output, package));
  return sha256_digest(package);
}

Status check_link_stays_inside(const fs::path& root, const fs::path& link) {
  // A link is packed as what it leads to, but never reaches out of the inspection.
  std::error_code link_ec;
  const fs::path target = os::canonical(link, link_ec);
  if (link_ec) return os_error(link_ec.value()).context(fmt::format("reading {}", path_utf8(link)));
  const fs::path inside = os::canonical(root, link_ec);
  if (link_ec || !lies_inside(target, inside)) {
    return Error(fmt::format(
        "{} is a symbolic link to {}, outside the folder being packed. A package carries the "
        "inspection's own files: copy that file into the folder instead of linking to it.",
        path_utf8(link), path_utf8(target)));
  }
  return ok();
}

namespace {

Status walk_below(const fs::path& root, const fs::path& current, const FolderWalkRule& rule,
                  std::vector<PackageSource>& found) {
  auto listing_failure = [&current](const std::error_code& ec) {
    return os_error(ec.value()).context(fmt::format("reading {}", path_utf8(current)));
  };
  std::error_code ec;
  os::FolderIterator it(current, ec);
  if (ec) return listing_failure(ec);
  const std::string prefix = [&] {
    std::string rel = generic_path_utf8(current.lexically_relative(root));
    return rel == "." ? std::string() : utf8_lossy(rel) + "/";
  }();
  for (; it != os::FolderIterator(); it.increment(ec)) {
    if (ec) return listing_failure(ec);
    const os::FolderEntry& entry = *it;
    std::string relative = prefix + utf8_lossy(path_utf8(entry.path().filename()));
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const fs::file_status own = entry.symlink_status(ec);
    if (ec) return listing_failure(ec);
    if (os::is_directory(own)) {
      if (rule.enter_folder(relative)) VELMOR_CHECK(walk_below(root, entry.path(), rule, found));
      continue;
    }
    if (!rule.take_file(relative)) continue;
    if (os::is_symlink(own)) VELMOR_CHECK(check_link_stays_inside(root, entry.path()));
    // Pipes, sockets and devices have no content to carry, and reading a pipe would wait forever.
    // Only a link is looked at again: for anything else the listing already said what it is.
    std::error_code kind_ec;
    const fs::file_status kind = os::is_symlink(own) ? os::status(entry.path(), kind_ec) : own;
    if (!os::is_regular_file(kind)) continue;
    found.push_back(PackageSource{std::move(relative), entry.path()});
  }
  return ok();
}

// The last name of a relative path.
std::string_view last_name(std::string_view relative) {
  const std::size_t slash = relative.rfind('/');
  return slash == std::string_view::npos ? relative : relative.substr(slash + 1);
}

}  // namespace

Status walk_folder_files(const fs::path& root, const FolderWalkRule& rule,
                         std::vector<PackageSource>& found) {
  return walk_below(root, root, rule, found);
}

Status walk_package_folder(const fs::path& root, const fs::path& current, bool full,
                           std::vector<PackageSource>& found) {
  const FolderWalkRule rule{
      [full](std::string_view relative) {
        if (last_name(relative) == kScratchFolderName) return false;
        const auto parts = relative_path_parts(relative);
        const bool hidden_node_folder = parts.size() >= 2 && parts[0] == "nodes" &&
                                        !parts[1].empty() && parts[1].front() == '.';
        return full ? !hidden_node_folder : check_relative_path(relative);
      },
      [](std::string_view relative) { return last_name(relative) != kScratchFolderName; }};
  return walk_below(root, current, rule, found);
}

Result<std::string> package_collect_files(const fs::path& folder, const fs::path& output, bool full,
                                          std::vector<std::string>* packed) {
  // A pack killed before it finished left its temporary beside the output, which may be inside
  // the folder: swept first, so that it is not carried into this package.
  remove_stale_temporaries(output.has_parent_path() ? output.parent_path() : fs::path("."));
  std::vector<PackageSource> found;
  VELMOR_CHECK(walk_package_folder(folder, folder, full, found));
  const std::string own_path = path_inside(output, folder);
  std::vector<PackageSource> sources;
  for (PackageSource& source : found) {
    if (!package_keeps_file(full, source.path)) continue;
    if (!own_path.empty() && source.path == own_path) continue;
    if (packed != nullptr) packed->push_back(source.path);
    sources.push_back(std::move(source));
  }
  return write_package_sources(std::move(sources), output);
}

Result<std::string> write_package_sources(std::vector<PackageSource> sources,
                                          const fs::path& output) {
  std::stable_sort(sources.begin(), sources.end(),
                   [](const PackageSource& a, const PackageSource& b) { return a.path < b.path; });
  // Names that are not UTF-8 are carried with their bad bytes replaced, so two of them can come
  // out as one name; unpacked, one file would overwrite the other.
  for (std::size_t i = 1; i < sources.size(); ++i) {
    if (sources[i].path == sources[i - 1].path) {
      return Error(fmt::format(
          "{} and {} both go into the package as `{}`, because their names are not valid UTF-8 "
          "text. Rename one of them.",
          path_utf8(sources[i - 1].file), path_utf8(sources[i].file), sources[i].path));
    }
  }
  std::vector<std::string_view> paths;
  paths.reserve(sources.size());
  for (const PackageSource& source : sources) paths.emplace_back(source.path);
  VELMOR_CHECK(check_packed_paths(paths, output));

  std::vector<PackageEntry> entries;
  entries.reserve(sources.size());
  // The small files' bytes as the hash read them, written from here instead of read again.
  std::vector<std::optional<std::string>> kept(sources.size());
  std::size_t kept_in_all = 0;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const PackageSource& source = sources[i];
    if (kept_in_all < kKeptBytesInAll) {
      Result<std::string> content =
          read_file(source.file, std::min(kKeptFileBytes, kKeptBytesInAll - kept_in_all));
      if (content.ok()) {
        VELMOR_TRY_ASSIGN(std::string digest, sha256_digest(*content));
        entries.push_back(PackageEntry{source.path, content->size(), std::move(digest)});
        kept_in_all += content->size();
        kept[i] = std::move(*content);
        continue;
      }
    }
    // A larger file is hashed in pieces; this also words the failure of one that cannot be read.
    auto digest = file_sha256_sized(source.file);
    if (!digest.ok()) return std::move(digest).error();
    entries.push_back(PackageEntry{source.path, digest->bytes, std::move(digest->digest)});
  }

  create_parent_folders(output);
  // Written under a temporary name and renamed once whole, so that nobody ever sees half a
  // package under the real name.
  VELMOR_TRY_ASSIGN(AtomicFile out, AtomicFile::open(output));
  VELMOR_TRY_ASSIGN(Sha256 whole, Sha256::start());
  const std::string header = package_header_text(entries);
  whole.update(header);
  // Kept files and the header go out together, a write for each megabyte or so.
  std::string pending = header;
  std::vector<char> buffer(1 << 20);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (kept[i]) {
      whole.update(*kept[i]);
      pending += *kept[i];
      kept[i].reset();
      if (pending.size() >= buffer.size()) {
        VELMOR_CHECK(out.write(pending));
        pending.clear();
      }
      continue;
    }
    VELMOR_CHECK(out.write(pending));
    pending.clear();
    VELMOR_CHECK(copy_source(sources[i], entries[i], out, whole, buffer));
  }
  VELMOR_CHECK(out.write(pending));
  VELMOR_CHECK(out.commit());
  return whole.finish();
}

namespace {

void count_left_out(const fs::path& inspection, const fs::path& folder, GymLeftOut& left_out,
                    std::vector<std::pair<std::uint64_t, std::uint64_t>>& visited) {
  os::FileStatus own;
  if (os::status_of(folder, own, true) != 0) return;
  // A folder met again through a link is a cycle, or a second view of files already counted.
  const auto id = std::make_pair(own.device, own.file_id);
  if (std::find(visited.begin(), visited.end(), id) != visited.end()) return;
  visited.push_back(id);
  std::error_code ec;
  os::FolderIterator it(folder, ec);
  if (ec) return;
  for (; it != os::FolderIterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path path = it->path();
    std::error_code type_ec;
    if (os::is_directory(path, type_ec)) {
      count_left_out(inspection, path, left_out, visited);
      continue;
    }
    std::string relative = generic_path_utf8(path.lexically_relative(inspection));
    std::replace(relative.begin(), relative.end(), '\\', '/');
    if (path_components_ok(relative)) continue;
    os::FileStatus info;
    left_out.files += 1;
    if (os::status_of(path, info, false) == 0) left_out.bytes += info.size;
  }
}

}  // namespace

GymLeftOut gym_package_dir(const fs::path& folder) {
  GymLeftOut left_out;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> visited;
  count_left_out(folder, folder / "gym", left_out, visited);
  return left_out;
}

std::string gym_left_out_note(const GymLeftOut& left_out) {
  return fmt::format(
      "left out the Gym's captures and training runs ({} files, {:.1f} MB): the line runs the "
      "adopted model in models/, and the desk keeps the rest\n",
      left_out.files, static_cast<double>(left_out.bytes) / 1e6);
}

}  // namespace velmor
