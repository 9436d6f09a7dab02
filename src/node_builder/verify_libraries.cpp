#include "node_builder/verify_libraries.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/worker_pool.hpp"
#include "node_builder/cargo_metadata.hpp"
#include "node_builder/cargo_toml_libraries.hpp"
#include "node_builder/libraries_md.hpp"
#include "node_builder/library_policy.hpp"
#include "node_builder/vendor_folder.hpp"
#include "node_host/plugin_nodes.hpp"
#include "os/file_system.hpp"
#include "os/folder_iterator.hpp"

namespace velmor::node_builder {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

constexpr std::string_view kChecksumFile = ".cargo-checksum.json";

bool is_folder(const fs::path& path) {
  std::error_code code;
  return os::is_directory(path, code);
}

bool is_regular(const fs::path& path) {
  std::error_code code;
  return os::is_regular_file(path, code);
}

// One entry of a folder listing, with its kind read without following a link.
struct ListedEntry {
  fs::path path;
  fs::file_type type = fs::file_type::none;
};

// The entries of a folder in path order; an unreadable folder holds nothing.
std::vector<ListedEntry> list_folder(const fs::path& folder) {
  std::vector<ListedEntry> entries;
  std::error_code code;
  os::FolderIterator walk(folder, code);
  for (const os::FolderIterator end; !code && walk != end; walk.increment(code)) {
    std::error_code kind_code;
    const fs::file_status status = walk->symlink_status(kind_code);
    entries.push_back({walk->path(), kind_code ? fs::file_type::unknown : status.type()});
  }
  std::sort(entries.begin(), entries.end(), [](const ListedEntry& a, const ListedEntry& b) {
    return a.path.native() < b.path.native();
  });
  return entries;
}

// The checksums a library folder came with: its `.cargo-checksum.json`'s `files`, or none when
// that cannot be read, is not JSON or has no `files` object.
std::optional<Json> listed_checksums(const fs::path& library) {
  Result<std::string> text = read_file(library / utf8_path(kChecksumFile));
  if (!text.ok()) return std::nullopt;
  Json checksums = Json::parse(*text, nullptr, false);
  if (!checksums.is_object()) return std::nullopt;
  auto files = checksums.find("files");
  if (files == checksums.end() || !files->is_object()) return std::nullopt;
  return std::move(*files);
}

// Every file under the library folder that is not among `files`: the folders on a stack, the
// one added last walked next, the files of each folder in path order before its subfolders. A
// link is never followed: it is reported as a file the library did not come with.
void add_unlisted_files(const fs::path& library, const std::string& label, const Json& files,
                        std::vector<std::string>& problems) {
  std::vector<std::pair<fs::path, std::string>> stack{{library, ""}};
  while (!stack.empty()) {
    auto [folder, relative] = std::move(stack.back());
    stack.pop_back();
    for (const ListedEntry& entry : list_folder(folder)) {
      const std::string path = relative + replace_all(path_utf8(entry.path.filename()), "\\", "/");
      if (entry.type == fs::file_type::directory) {
        stack.emplace_back(entry.path, path + "/");
        continue;
      }
      if (entry.type != fs::file_type::symlink) {
        if (path == kChecksumFile || files.contains(path)) continue;
      }
      problems.push_back(label + "/" + path + " is not a file the library came with.");
    }
  }
}

// The problems of one library folder, in the order of the check.
void add_library_problems(const fs::path& library, std::vector<std::string>& problems) {
  const std::string label = "vendor/" + path_utf8(library.filename());
  const std::optional<Json> files = listed_checksums(library);
  if (!files) {
    problems.push_back(label + " has lost the list of checksums it came with.");
    return;
  }
  for (const auto& [file, checksum] : files->items()) {
    const std::string file_label = label + "/" + file;
    Result<std::string> digest = file_sha256(library / utf8_path(file));
    if (!digest.ok()) {
      problems.push_back(file_label + " is missing.");
      continue;
    }
    const std::string_view hex = std::string_view(*digest).substr(kDigestPrefix.size());
    if (!checksum.is_string() || checksum.get_ref<const std::string&>() != hex)
      problems.push_back(file_label + " has been changed.");
  }
  add_unlisted_files(library, label, *files, problems);
}

Error refusal(std::string message) {
  return Error(std::move(message));
}

}  // namespace

std::vector<std::string> library_folder_problems(const fs::path& vendor) {
  std::vector<fs::path> libraries;
  // A link directly in vendor/ is no library folder, yet cargo would follow it to sources nobody
  // checked: it is reported in its place, before the folders that come after it.
  std::vector<std::pair<std::size_t, std::string>> links;
  for (const ListedEntry& entry : list_folder(vendor)) {
    if (entry.type == fs::file_type::directory) libraries.push_back(entry.path);
    if (entry.type == fs::file_type::symlink)
      links.emplace_back(libraries.size(), "vendor/" + path_utf8(entry.path.filename()) +
                                               " is not a file the library came with.");
  }
  // Each library folder is checked on a worker of its own, and the problems are put together in
  // the folders' order, so the answer is the same however the work was split.
  std::vector<std::vector<std::string>> found(libraries.size());
  const Status split = run_on_worker_pool(libraries.size(), worker_count(), [&](std::size_t i) {
    add_library_problems(libraries[i], found[i]);
    return ok();
  });
  if (!split.ok()) {
    // No thread could be had: this thread checks every folder.
    for (std::size_t i = 0; i < libraries.size(); ++i) {
      found[i].clear();
      add_library_problems(libraries[i], found[i]);
    }
  }
  std::vector<std::string> problems;
  std::size_t link = 0;
  for (std::size_t i = 0; i <= found.size(); ++i) {
    for (; link < links.size() && links[link].first == i; ++link)
      problems.push_back(std::move(links[link].second));
    if (i == found.size()) break;
    for (std::string& problem : found[i]) problems.push_back(std::move(problem));
  }
  return problems;
}

Result<std::optional<NodeLibraries>> verify_libraries(const fs::path& node_folder) {
  VELMOR_TRY_ASSIGN(const toml::Document cargo_toml, read_node_cargo_toml(node_folder));
  const std::vector<std::string> names = library_dependency_names(cargo_toml);
  const fs::path vendor = node_folder / "vendor";
  const bool has_vendor = is_folder(vendor);
  if (names.empty() && !has_vendor) return std::optional<NodeLibraries>();

  const std::string node = node_host::node_dir_display(node_folder);
  if (!has_vendor || !is_regular(node_folder / "Cargo.lock")) {
    return refusal(node + " names " + join_texts(names, ", ") +
                   " in its Cargo.toml, but the library is not in the node's folder. A node is "
                   "built only from libraries added with `velmor node lib add " +
                   node +
                   " <library>`, which copies the source beside the node and checks its licence. "
                   "Add it that way, or take it out with `velmor node lib rm " +
                   node +
                   " <library>`. In the editor both are in the Libraries list on the Node "
                   "Builder's Code page.");
  }

  std::vector<std::string> not_added;
  for (const std::string& name : names)
    if (!vendor_has_folder(vendor, name)) not_added.push_back(name);
  if (!not_added.empty()) {
    return refusal(node + " names " + join_texts(not_added, ", ") +
                   " in its Cargo.toml, which was not added with `velmor node lib add " + node +
                   " <library>`, or whose adding did not finish. Adding it that way copies its "
                   "source beside the node and checks its licence; a line in Cargo.toml alone "
                   "does neither, so the node is not built. Add it, or take it out with `velmor "
                   "node lib rm " +
                   node +
                   " <library>`. In the editor both are in the Libraries list on the Node "
                   "Builder's Code page.");
  }

  const std::vector<std::string> problems = library_folder_problems(vendor);
  if (!problems.empty()) {
    return refusal(node + " was not built: its libraries are not as they were added.\n" +
                   join_texts(problems, "\n") +
                   "\nA library's source is not edited in place. `velmor node lib rm " + node +
                   " <library>` and then `add` puts back the one that was published.");
  }

  NodeLibraries found;
  found.source_args = source_replacement_args(vendor);
  Result<std::vector<ResolvedLibrary>> resolved =
      read_cargo_metadata(node_folder / "Cargo.toml", found.source_args, true);
  if (!resolved.ok()) {
    return refusal(node + "'s libraries do not match what was added: " + resolved.error().text() +
                   "\nA library is added, changed or removed with `velmor node lib`, not by "
                   "editing Cargo.toml, Cargo.lock or vendor/.");
  }
  found.libraries = std::move(*resolved);

  const std::vector<std::string> refused =
      library_policy_problems(found.libraries, build_code_list(cargo_toml));
  if (!refused.empty()) return refusal(node + " was not built:\n" + join_texts(refused, "\n"));
  return std::optional<NodeLibraries>(std::move(found));
}

Result<std::vector<std::string>> library_build_args(const fs::path& node_folder) {
  VELMOR_TRY_ASSIGN(std::optional<NodeLibraries> found, verify_libraries(node_folder));
  if (!found) return std::vector<std::string>();
  VELMOR_CHECK(write_libraries_md(node_folder, found->libraries));
  std::vector<std::string> args = std::move(found->source_args);
  args.emplace_back("--locked");
  return args;
}

}  // namespace velmor::node_builder
