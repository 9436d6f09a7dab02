/*
 * Runs in one straight line: the words become options, the options settle a single folder, that
 * folder is read into a listing, and one of two writers renders the listing as tab-separated lines
 * or as one JSON object. The first three steps hand back a Result, so a failure in them ends the
 * command before anything is printed. With `--new` the folder is made before the reading starts,
 * so it stays on disk even if the listing then fails. The folder of the `--in` pipeline serves
 * twice: a relative word is read against it, and displayed paths are worked out with it.
 */
#include "cli/data/browse_command.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <tuple>
#include <utility>

#include "base/folder_walk.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "deploy/registries.hpp"
#include "os/file_system.hpp"
#include "os/folder_iterator.hpp"
#include "package/paths.hpp"
#include "value/picture_files.hpp"

namespace velmor::cli {
namespace fs = std::filesystem;

namespace {

// The parsed command line. Without `--in` there is no `base`, and with no `extensions` the listing
// holds subfolders and pictures but no other files.
struct BrowseOptions {
  bool json = false;
  std::optional<fs::path> base;
  std::vector<std::string> extensions;
  std::optional<std::string> new_folder;
  std::vector<std::string> positional;
};

struct ListedFile {
  std::string name;
  std::uintmax_t bytes = 0;
};

struct ListedFolder {
  std::string name;
  std::string path;
};

// What both writers render. `up` is empty when the folder is a file system root, since there is
// nothing above it to go to.
struct Listing {
  std::string absolute;
  std::string path;
  std::optional<std::string> up;
  std::vector<ListedFolder> folders;
  std::vector<ListedFile> pictures;
  std::vector<ListedFile> files;
};

// An option that takes a value consumes the next word whatever it looks like, and a repeated
// option replaces its earlier value. What is not an option is kept as positional and checked once
// at the end, where one folder word is allowed.
Result<BrowseOptions> read_browse_words(std::vector<std::string> words) {
  BrowseOptions options;
  options.json = take_json_flag(words);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Tested before each `++i` below, so the value is never read past the end of the words.
    const bool last = i + 1 == words.size();
    if (word == "--in") {
      if (last) return usage_error_str("--in requires a pipeline");
      VELMOR_TRY_ASSIGN(const fs::path pipeline, pipeline_arg(words[++i]));
      // The base is made canonical here and the listed folder in `browsed_folder`, so the two are
      // in the same form when a path is shown relative to the base.
      options.base = canonical_path(pipeline_folder(pipeline));
    } else if (word == "--ext") {
      if (last) return usage_error_str("--ext requires extensions, such as toml or toml,onnx");
      options.extensions = parse_extension_list(words[++i]);
    } else if (word == "--new") {
      if (last) return usage_error_str("--new requires a folder name");
      options.new_folder = words[++i];
    } else {
      options.positional.push_back(word);
    }
  }
  VELMOR_CHECK(reject_extra_args_from(options.positional, 1));
  return options;
}

// Accepts one path component. Separators, `:` and the two dot names are refused because joining
// them could land outside the folder being shown: `good-parts` passes, while `a/b`, `..` and `C:x`
// do not.
bool is_folder_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string::npos;
}

// The folder to list: the word (or the dataset it names) read against the base, canonical when it
// exists, then the new folder made inside it.
Result<fs::path> browsed_folder(const BrowseOptions& options) {
  // With no word the folder is ".", which means the base when `--in` was given and the working
  // directory otherwise.
  const fs::path word = utf8_path(
      find_registry_entry("dataset", options.positional.empty() ? "." : options.positional[0]));
  fs::path folder = options.base ? resolve_path(*options.base, word) : word;
  folder = canonical_path(folder);
  std::error_code error;
  // Checked before `--new` is handled: `create_directories` makes missing parents too, so without
  // this test a mistyped folder would be created along with the new one.
  if (!os::is_directory(folder, error)) {
    return Error(path_utf8(folder) +
                 " is not a folder. `browse` lists what is in one; a picture is named by `frame` "
                 "once its folder is chosen.");
  }
  if (!options.new_folder) return folder;
  // Trimmed before the check, so a name of nothing but spaces becomes empty and is refused.
  const std::string name = trim(*options.new_folder);
  if (!is_folder_name(name)) {
    return Error("'" + name +
                 "' is not a folder name: give one name, such as `good-parts`, with no `/`, `\\` "
                 "or `:` -- the folder is made inside the one being shown.");
  }
  const fs::path made = folder / utf8_path(name);
  os::create_directories(made, error);
  if (error) {
    return Error(error.message(), ErrorKind::Io).context("creating " + path_utf8(made));
  }
  return canonical_path(made);
}

// Reads the folder in separate passes: subfolders, pictures and, when extensions were given, other
// files. Directory order is unspecified, so the passes that walk it directly sort their results to
// keep the output stable.
Result<Listing> list_folder(const fs::path& folder, const BrowseOptions& options) {
  Listing listing;
  listing.absolute = display_path(folder);
  listing.path = display_path_under(options.base, folder);
  // A root such as `/` has no relative part, and its parent path is itself; leaving `up` empty
  // there keeps a chooser from going up in a circle.
  if (folder.has_relative_path()) {
    listing.up = display_path_under(options.base, folder.parent_path());
  }

  std::error_code error;
  os::FolderIterator entries(folder, error);
  if (error) {
    return Error(error.message(), ErrorKind::Io).context("reading " + path_utf8(folder));
  }
  for (auto it = entries; it != os::FolderIterator(); it.increment(error)) {
    if (error) break;
    const std::optional<fs::path> sub = visible_subfolder(*it);
    if (!sub) continue;
    listing.folders.push_back({path_utf8(sub->filename()), display_path_under(options.base, *sub)});
  }
  std::sort(listing.folders.begin(), listing.folders.end(),
            [](const ListedFolder& a, const ListedFolder& b) {
              return std::tie(a.name, a.path) < std::tie(b.name, b.path);
            });

  VELMOR_TRY_ASSIGN(const std::vector<fs::path> pictures, read_dir_sorted(folder));
  for (const fs::path& picture : pictures) {
    std::error_code size_error;
    const std::uintmax_t bytes = os::file_size(picture, size_error);
    // A picture whose size cannot be read is still listed, with 0 bytes. The files below are
    // treated differently: one without a readable size is left out.
    listing.pictures.push_back({path_utf8(picture.filename()), size_error ? 0 : bytes});
  }

  if (options.extensions.empty()) return listing;
  os::FolderIterator again(folder, error);
  if (error) {
    return Error(error.message(), ErrorKind::Io).context("reading " + path_utf8(folder));
  }
  for (auto it = again; it != os::FolderIterator(); it.increment(error)) {
    if (error) break;
    // This is the last extension alone, with its dot: `a.tar.gz` gives `.gz`, and a file named
    // just `.toml` has none and is skipped.
    std::string extension = path_utf8(it->path().extension());
    if (extension.empty()) continue;
    // Brought to the form `parse_extension_list` produces, without the dot and in lower case, so
    // `Pin.ONNX` matches `--ext onnx`.
    extension = ascii_lower(extension.substr(1));
    if (std::find(options.extensions.begin(), options.extensions.end(), extension) ==
        options.extensions.end()) {
      continue;
    }
    std::error_code file_error;
    // A folder can carry an extension too; one named `old.toml` is dropped here.
    if (!it->is_regular_file(file_error)) continue;
    const std::uintmax_t bytes = it->file_size(file_error);
    if (file_error) continue;
    listing.files.push_back({path_utf8(it->path().filename()), bytes});
  }
  std::sort(listing.files.begin(), listing.files.end(),
            [](const ListedFile& a, const ListedFile& b) {
              return std::tie(a.name, a.bytes) < std::tie(b.name, b.bytes);
            });
  return listing;
}

// Writes an array as a value, so the caller must have written its key just before.
void write_files(JsonStream& json, const std::vector<ListedFile>& files) {
  json.begin_array();
  for (const ListedFile& file : files) {
    json.begin_object()
        .key("bytes")
        .integer(static_cast<std::uint64_t>(file.bytes))
        .key("name")
        .string(file.name)
        .end_object();
  }
  json.end_array();
}

// The keys are written by hand in alphabetical order, here and in `write_files`; a new key belongs
// in its place in that order.
std::string listing_json(const Listing& listing) {
  std::string out;
  JsonStream json(out);
  json.begin_object().key("absolute").string(listing.absolute).key("file");
  write_files(json, listing.files);
  json.key("folder").begin_array();
  for (const ListedFolder& folder : listing.folders) {
    json.begin_object().key("name").string(folder.name).key("path").string(folder.path);
    json.end_object();
  }
  json.end_array().key("path").string(listing.path).key("picture");
  write_files(json, listing.pictures);
  json.key("up");
  listing.up ? json.string(*listing.up) : json.null();
  json.end_object();
  out += '\n';
  return out;
}

std::string listing_text(const Listing& listing) {
  std::string out = listing.path + '\n';
  for (const ListedFolder& folder : listing.folders) out += "folder\t" + folder.name + '\n';
  for (const ListedFile& picture : listing.pictures) {
    out += "picture\t" + picture.name + '\t' + std::to_string(picture.bytes) + '\n';
  }
  for (const ListedFile& file : listing.files) {
    out += "file\t" + file.name + '\t' + std::to_string(file.bytes) + '\n';
  }
  return out;
}

}  // namespace

std::vector<std::string> parse_extension_list(std::string_view word) {
  std::vector<std::string> extensions;
  std::size_t start = 0;
  // `<=` lets the loop look at the empty piece after a trailing comma and still end: for `a,` the
  // start goes 0, 2, 3, and 3 is past the size of 2. For `toml,,.ONNX` the result is `toml` and
  // `onnx`.
  while (start <= word.size()) {
    const std::size_t comma = std::min(word.find(',', start), word.size());
    std::string piece = trim(word.substr(start, comma - start));
    // For a piece made of dots alone the search gives `npos`, which erases the whole piece, so it
    // is dropped as empty.
    piece.erase(0, piece.find_first_not_of('.'));
    if (!piece.empty()) extensions.push_back(ascii_lower(std::move(piece)));
    start = comma + 1;
  }
  return extensions;
}

Result<int> browse_command(std::vector<std::string> words) {
  VELMOR_TRY_ASSIGN(const BrowseOptions options, read_browse_words(std::move(words)));
  VELMOR_TRY_ASSIGN(const fs::path folder, browsed_folder(options));
  VELMOR_TRY_ASSIGN(const Listing listing, list_folder(folder, options));
  print_stdout(options.json ? listing_json(listing) : listing_text(listing));
  return 0;
}

}  // namespace velmor::cli
