// The package file: one file that carries a set of files with their relative paths.
//
//   "velmor-pack 1"                     the marker
//   "\n[[file]]\npath = ...\n..."        a TOML header listing every file with its size and digest
//   "\n# --- payload follows ---\n"     the payload marker
//   the bytes of every listed file, in header order, nothing between them
//
// Reading checks every file against its size and digest before anything is laid out, so a
// damaged or cut-off copy is refused as a whole and writes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "os/name_rule.hpp"

namespace velmor {

inline constexpr std::string_view kPackageMarker = "velmor-pack 1";
inline constexpr std::string_view kPayloadMarker = "\n# --- payload follows ---\n";

// One file of a package in memory: its relative path ('/' between parts) and its bytes.
struct PackageFile {
  std::string path;
  std::string bytes;
};

// A package read from a file: its files in header order, and the digest text of the whole file.
struct Package {
  std::vector<PackageFile> files;
  std::string digest;
};

// One `[[file]]` entry of the header.
struct PackageEntry {
  std::string path;
  std::uint64_t bytes = 0;
  std::string hash;
};

// The header document.
struct PackageHeader {
  std::vector<PackageEntry> file;
};

// Reads the header's TOML text into its records; a failure is the TOML reader's error (kind
// TomlRecord), showing line and column in `header_text`.
Result<PackageHeader> read_package_header(std::string_view header_text);

// The slim rule, which a package made for deploying follows and a slot receiving an inspection
// copies by. Paths are relative to the inspection folder, '/' between names.
// Whether the slim rule packs the file at this relative path.
bool path_components_ok(std::string_view path);
// Whether the slim walk enters the folder at this relative path.
bool check_relative_path(std::string_view path);

// A file found in a folder being packed: its path relative to that folder and where it lies.
// The bytes are read only when the package is written, a piece at a time.
struct PackageSource {
  std::string path;
  std::filesystem::path file;
};

// Nothing when the symbolic link `link` (found below `root`) leads to a file inside `root`; the
// refusal that names where it leads otherwise, since a package carries the folder's own files.
Status check_link_stays_inside(const std::filesystem::path& root,
                               const std::filesystem::path& link);

// Which entries a walk of a folder goes into and takes, asked with each entry's path relative to
// the folder walked ('/' between names).
struct FolderWalkRule {
  std::function<bool(std::string_view relative)> enter_folder;
  std::function<bool(std::string_view relative)> take_file;
};

// Walks `root` and adds every file the rule takes from the folders it enters. A symbolic link is
// taken as the file it leads to, but only when that file lies inside `root`; a link that leads out
// of it is refused, naming it. Pipes, sockets and devices have no content and are passed over. A
// folder that cannot be listed fails with the context "reading {folder}".
Status walk_folder_files(const std::filesystem::path& root, const FolderWalkRule& rule,
                         std::vector<PackageSource>& found);

// Walks `current` (starting at `root`) as walk_folder_files does, skipping `.velmor` folders and
// files and the folders the full or slim rule leaves out.
Status walk_package_folder(const std::filesystem::path& root, const std::filesystem::path& current,
                           bool full, std::vector<PackageSource>& found);

// Marks the refusal of a file whose path this system's unpack would refuse, met while packing, so
// that a command that packs only as its own means of copying can say so in its own words.
struct UnpackablePackagePath final : ErrorDetail {};

// Writes a package of these files (sorted by package path) to `output` and gives its digest text.
// Every file is read and hashed before the output is touched; then the package is written to a
// temporary name beside `output` and renamed over it. Small files are written from the bytes that
// were hashed, kept up to a fixed bound in all; every other file is streamed and checked against
// its hash again, so memory does not grow with the size of the files. Two files that come out
// under one package path are refused, and so is a path this system's unpack would refuse, with
// the words of that refusal and the UnpackablePackagePath detail.
Result<std::string> write_package_sources(std::vector<PackageSource> sources,
                                          const std::filesystem::path& output);

// Packs an inspection folder by the full or slim rule into `output` and gives the package's
// digest text. A package written into the folder it packs never carries an older copy of itself.
// Files are streamed: memory does not grow with their size. The package is written to a
// temporary name beside `output` and renamed over it. `packed`, when given, is told the path of
// every file the package carries.
Result<std::string> package_collect_files(const std::filesystem::path& folder,
                                          const std::filesystem::path& output, bool full,
                                          std::vector<std::string>* packed = nullptr);

// Writes a package of exactly these files (sorted by path) to `output`, through a temporary name,
// and gives its digest text.
Result<std::string> package_file_table(std::vector<PackageFile> files,
                                       const std::filesystem::path& output);

// The package's text up to and including the payload marker, for files already sorted by path.
std::string package_header_text(const std::vector<PackageEntry>& entries);

// Reads and checks a whole package: marker, header, every entry's path, length and digest, and
// that nothing follows the last file. Writes nothing. The file is read once, a piece at a time:
// memory holds the files it carries and no second copy. The payload marker is looked for only
// within the longest header there can be, so a large file without one is refused from its head.
Result<Package> read_package(const std::filesystem::path& path);

// Where one file of a package lies in the package file, for laying it out without holding it.
struct PackageIndexEntry {
  std::string path;
  std::uint64_t offset = 0;  // from the start of the package file
  std::uint64_t bytes = 0;
};

// A package checked as read_package checks it, and its digest, in one pass over the file a
// piece at a time: memory does not grow with the size of the files it carries.
struct PackageIndex {
  std::vector<PackageIndexEntry> files;
  std::string digest;
};
Result<PackageIndex> read_package_index(const std::filesystem::path& path);

class PackageBytes;
// The checks of read_package_index on a package's bytes wherever they are held, named `shown` in
// messages; the digest of the whole package is not taken (the index's is left empty). `listed`,
// when given, is told where each file lies as soon as the header is read, before any file's bytes
// are checked, so that laying them out can go on beside the checks.
Result<PackageIndex> check_package_bytes(PackageBytes& bytes, const std::string& shown,
                                         const std::function<void(const PackageIndex&)>& listed);

// Nothing when a package entry's path may be laid out, judged by the one rule for names from
// outside (os/name_rule.hpp) with this system's rules: relative, not empty, free of NUL bytes,
// `\`, `:`, empty, `.` and `..` parts and parts longer than either system holds (255 bytes), and on
// Windows of device names and parts ending in a dot or a space; and outside any `.velmor` scratch
// folder, which pack never carries. The refusal names the entry.
Status check_entry_path(std::string_view path);
Status check_entry_path(std::string_view path, os::NameRules rules);

// Nothing when no two of these entry paths name one file where letter case is ignored (Windows
// rules); the refusal names both. Identical paths are left to the unpack's own check.
Status check_entry_cases(const std::vector<std::string_view>& paths, os::NameRules rules);

// What a Windows desk would refuse of a package with these entry paths, one refusal each.
std::vector<std::string> windows_entry_refusals(const std::vector<std::string_view>& paths);

// Lays a package's files out in `destination`. Unless `replace` is set, a destination that holds
// pipeline.toml is refused. Every entry is checked before the first file is written: its path,
// that no other entry names the same file, that no symbolic link lies on its way inside the
// destination, and that folders can be made where it needs them. Files the package does not list
// are left as they are.
Status check_unpack_target(const Package& package, const std::filesystem::path& destination,
                           bool replace);

// The same for a package read by read_package_index: the same checks before the first file is
// written, then each file copied from `package_file` a piece at a time.
Status unpack_package_index(const PackageIndex& index, const std::filesystem::path& package_file,
                            const std::filesystem::path& destination, bool replace);

// The same with the files' bytes taken from `bytes`, named `shown` in messages.
Status unpack_package_bytes(const PackageIndex& index, PackageBytes& bytes,
                            const std::string& shown, const std::filesystem::path& destination,
                            bool replace);

// Lays a package read by read_package_index out as the new folder `destination`, all or nothing:
// the files go into a temporary folder beside it (StagedFolder), are flushed to disk together
// once all are written, and the folder is renamed into place. A failure or a kill on the way
// leaves no `destination`; the temporary folder is removed then, or by the next unpack beside
// it. The folders between `checked_from` and the destination are refused when one is a symbolic
// link, and made when missing. Something already at `destination` is refused (EEXIST).
Status unpack_as_new_folder(const PackageIndex& index, const std::filesystem::path& package_file,
                            const std::filesystem::path& destination,
                            const std::filesystem::path& checked_from);

// unpack_package_index, all or nothing: a `destination` that does not exist is made as
// unpack_as_new_folder makes it; into one that exists, the files are checked against it, written
// into a temporary folder in its `.velmor` scratch folder, flushed, and only then moved into
// place, so that a failure while writing leaves the destination as it was.
Status unpack_package_whole(const PackageIndex& index, const std::filesystem::path& package_file,
                            const std::filesystem::path& destination, bool replace);

// The bytes of one file of a package read by read_package_index.
Result<std::string> read_package_entry(const std::filesystem::path& package_file,
                                       const PackageIndexEntry& entry);

// What the slim rule leaves out of an inspection's `gym` folder.
struct GymLeftOut {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};
GymLeftOut gym_package_dir(const std::filesystem::path& folder);

// The note `pack` prints after a slim pack that left Gym files out, line feed included.
std::string gym_left_out_note(const GymLeftOut& left_out);

}  // namespace velmor
