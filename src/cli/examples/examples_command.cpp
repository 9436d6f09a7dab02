/*
 * Lists examples and brings one from the store into the per-user library. examples_command reads
 * the words and hands over to get_example, examples_publish or list_examples. Both listing and
 * getting look first in the examples folder, then in the library, then in the store, so an example
 * found earlier hides one with the same id further on. The library keeps each example as a folder
 * named by its id, with an optional record and thumbnail beside it, which get_example writes and
 * kept_examples reads back.
 */
#include "cli/examples/examples_command.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "base/base64.hpp"
#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "cli/examples/example_description.hpp"
#include "cli/examples/example_store.hpp"
#include "cli/examples/example_text.hpp"
#include "cli/examples/examples_publish.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/path_checks.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/shell/write_back.hpp"
#include "os/file_system.hpp"
#include "os/folder_iterator.hpp"
#include "os/process.hpp"
#include "os/tree_removal.hpp"
#include "package/package.hpp"
#include "package/paths.hpp"
#include "platform/home.hpp"
#include "toml/document.hpp"
#include "toml/parse.hpp"

namespace velmor::cli {
namespace fs = std::filesystem;

namespace {

// A relative path, so it is looked for under the folder the command is run from.
constexpr const char* kDefaultFolder = "examples";

// The picture travels inside the listing's text, so its reader needs no access to the library or
// the store.
std::string picture_uri(const std::vector<std::uint8_t>& jpeg) {
  return "data:image/jpeg;base64," + base64_encode(jpeg);
}

// The kept record's group, or empty.
std::string kept_group(const fs::path& library, const std::string& id) {
  Result<std::string> text = read_file(library / (utf8_path(id + ".toml")));
  // A record that is absent, unreadable or malformed counts as having no group; the example itself
  // is still listed.
  if (!text.ok()) return {};
  Result<toml::Value> parsed = toml::parse_value(*text);
  if (!parsed.ok() || !parsed->is_table()) return {};
  const toml::Value* group = parsed->as_table().find("group");
  return group != nullptr && group->is_string() ? group->as_string() : std::string();
}

// Reads the library without ever failing: if there is no library folder, or it cannot be opened,
// the list is empty. Entries come in the order the folder yields them, and list_examples sorts
// them.
std::vector<ExampleDescription> kept_examples(const ManifestRegistry& registry, bool pictures) {
  std::vector<ExampleDescription> kept;
  Result<fs::path> library = example_library_folder();
  if (!library.ok()) return kept;
  std::error_code ec;
  os::FolderIterator entries(*library, ec);
  if (ec) return kept;
  for (; entries != os::FolderIterator(); entries.increment(ec)) {
    // A failed step ends the scan, and the examples gathered up to then are still returned.
    if (ec) break;
    const std::string id = utf8_lossy(path_utf8(entries->path().filename()));
    // check_example_id answers with a problem, so a value here means a bad name. The test for a
    // leading dot also passes over the temporary folders get_example unpacks into.
    if (id.empty() || id.front() == '.' || check_example_id(id)) continue;
    const fs::path pipeline = entries->path() / "pipeline.toml";
    Result<std::string> text = read_file(pipeline);
    // The records and thumbnails lying beside the example folders drop out here, since no
    // pipeline.toml can be read beneath them.
    if (!text.ok()) continue;
    const FoundPipeline found{library_path_text(entries->path()), pipeline, std::move(*text)};
    // Pictures are not asked for here, because a kept example shows the thumbnail stored beside
    // its folder, read below.
    ExampleDescription d = describe_example(registry, "", found, false);
    d.group = kept_group(*library, id);
    if (pictures) {
      if (Result<std::string> jpeg = read_file(*library / (utf8_path(id + ".jpg"))); jpeg.ok()) {
        d.picture = picture_uri(std::vector<std::uint8_t>(jpeg->begin(), jpeg->end()));
      }
    }
    d.picture_of.reset();
    d.state = ExampleState::kept;
    kept.push_back(std::move(d));
  }
  return kept;
}

// Describes a store example from its catalogue entry alone, without opening its package. It has no
// place on this desk yet, so no path is set and the plain listing prints its id instead.
ExampleDescription available_example(const ManifestRegistry& registry, const ExampleStore& store,
                                     const nlohmann::json& entry, bool pictures) {
  ExampleDescription d;
  d.id = entry_text(entry, "id");
  d.state = ExampleState::available;
  d.group = entry_text(entry, "group");
  d.title = entry_text(entry, "title");
  d.summary = entry_text(entry, "summary");
  d.text = entry_text(entry, "text");
  d.application = entry_optional_text(entry, "application");
  // An entry without an application of its own may still state one in its text.
  if (!d.application) d.application = application_line(d.text);
  for (const std::string& type : entry_texts(entry, "tools")) {
    // Starts with the type standing in for the name, so a tool this registry does not know is
    // still listed, without category or icon.
    ToolSummary tool{type, type, std::nullopt, std::nullopt};
    if (const Manifest* manifest = manifest_registry_get(registry, type)) {
      tool.name = manifest->type.name;
      tool.category = manifest->type.category;
      tool.icon = manifest->type.icon;
    }
    d.tools.push_back(std::move(tool));
  }
  d.modes = entry_texts(entry, "modes");
  d.nodes = entry_count(entry, "nodes");
  d.bytes = entry_count(entry, "bytes");
  if (pictures) {
    if (auto jpeg = read_store_thumbnail(store.folder, entry)) d.picture = picture_uri(*jpeg);
  }
  return d;
}

// Takes out of `kept` each example whose id is also in `here`, so a copy in the examples folder
// wins over a downloaded one.
void drop_listed(std::vector<ExampleDescription>& kept,
                 const std::vector<ExampleDescription>& here) {
  std::set<std::string> ids;
  for (const ExampleDescription& d : here) ids.insert(d.id);
  std::erase_if(kept, [&](const ExampleDescription& d) { return ids.count(d.id) > 0; });
}

// What the listing says about the store. `problem` is set when the store could not be opened; the
// whole section is absent when a folder was named or no store is configured.
struct StoreSection {
  std::string source;
  std::optional<std::string> problem;
};

// Builds the list in three runs, each in its own order: the folder's examples by path, the kept
// ones by id, then the store's in catalogue order. With a folder argument only the first run is
// made. A store that cannot be opened is reported beside the list, and the result is still 0.
Result<int> list_examples(const std::optional<std::string>& folder_arg, bool library, bool pictures,
                          bool json) {
  const NodeRegistry& registry = example_node_registry();
  const fs::path folder = folder_arg ? utf8_path(*folder_arg) : utf8_path(kDefaultFolder);
  std::vector<FoundPipeline> found;
  std::error_code ec;
  if (library && !folder_arg) {
    found = shipped_examples(folder);
  } else if (os::is_directory(folder, ec)) {
    find_pipelines(".", folder, 0, found);
  }
  std::string base = forward_slashes(".", folder);
  if (base == ".") base.clear();
  std::vector<ExampleDescription> listed =
      describe_examples(registry.manifests, base, found, pictures);
  std::stable_sort(
      listed.begin(), listed.end(),
      [](const ExampleDescription& a, const ExampleDescription& b) { return a.path < b.path; });
  std::optional<StoreSection> store_section;
  if (!folder_arg) {
    std::vector<ExampleDescription> kept = kept_examples(registry.manifests, pictures);
    drop_listed(kept, listed);
    // Sorted before being appended, so kept examples follow the folder's own instead of mixing
    // with them.
    std::stable_sort(
        kept.begin(), kept.end(),
        [](const ExampleDescription& a, const ExampleDescription& b) { return a.id < b.id; });
    for (ExampleDescription& d : kept) listed.push_back(std::move(d));
    // There are three outcomes: an error, success with no store configured, which leaves the
    // section unset, and an open store.
    Result<std::optional<ExampleStore>> opening = open_example_store();
    if (!opening.ok()) {
      // With no store object to ask, the source shown is the setting's own text.
      store_section = StoreSection{env_text(kExamplesSourceVariable).value_or(std::string()),
                                   opening.error().text()};
    } else if (const std::optional<ExampleStore>& store = *opening) {
      store_section = StoreSection{store->source, std::nullopt};
      std::set<std::string> ids;
      for (const ExampleDescription& d : listed) ids.insert(d.id);
      for (const nlohmann::json* entry : catalogue_entries(store->catalogue)) {
        const std::string id = entry_text(*entry, "id");
        // The insertion fails for an id already listed, and also for one repeated within the
        // catalogue, so each id from the store appears at most once.
        if (!ids.insert(id).second) continue;
        listed.push_back(available_example(registry.manifests, *store, *entry, pictures));
      }
    }
  }
  if (json) {
    nlohmann::json examples = nlohmann::json::array();
    for (const ExampleDescription& d : listed) examples.push_back(example_json(d));
    nlohmann::json out = {{"example", std::move(examples)}};
    if (store_section) {
      // `problem` is written as null when there is none, so a reader that finds the section finds
      // both keys.
      out["store"] = {{"source", store_section->source},
                      {"problem", store_section->problem ? nlohmann::json(*store_section->problem)
                                                         : nlohmann::json(nullptr)}};
    }
    print_stdout(json_text(out) + "\n");
  } else {
    std::string lines;
    for (const ExampleDescription& d : listed) {
      std::string tools;
      for (const ToolSummary& tool : d.tools) {
        if (!tools.empty()) tools += ", ";
        tools += tool.type;
      }
      lines += fmt::format("{}\t{}\t{}\t{}\n", d.path.empty() ? d.id : d.path, d.title, tools,
                           example_state_word(d.state));
    }
    print_stdout(lines);
    // Goes to the error stream, so standard output holds nothing but tab-separated rows.
    if (store_section && store_section->problem) {
      print_stderr(fmt::format("the example store was not read: {}\n", *store_section->problem));
    }
  }
  return 0;
}

// The kept record: TOML of strings, keys in ascending order.
std::string kept_record_text(const nlohmann::json& entry, const std::string& source) {
  std::string text;
  const auto line = [&](const char* key, const std::string& value) {
    text += fmt::format("{} = {}\n", key, toml::quote_string(value));
  };
  // A missing group leaves the key out, and kept_group reads that back as an empty group.
  if (const auto group = entry_optional_text(entry, "group")) line("group", *group);
  line("id", entry_text(entry, "id"));
  line("sha256", entry_text(entry, "sha256"));
  line("source", source);
  return text;
}

Result<int> print_get(const std::string& path, bool json) {
  print_stdout(json ? json_text(nlohmann::json{{"path", path}}) + "\n" : path + "\n");
  return 0;
}

// Answers with the path of the example's folder. An example already on this desk is returned as it
// stands, without opening the store; otherwise its package is checked, unpacked under a temporary
// name and renamed into place.
Result<std::string> get_example(const std::string& id) {
  // The id becomes part of several paths below, so it is checked before any of them is built.
  if (const std::optional<std::string> bad = check_example_id(id)) return Error(*bad + ".");
  std::error_code ec;
  if (os::is_directory(utf8_path(kDefaultFolder), ec)) {
    std::vector<FoundPipeline> found;
    find_pipelines(".", utf8_path(kDefaultFolder), 0, found);
    // Only a pipeline.toml in a folder named exactly like the id matches; a loose pipeline has no
    // id to match.
    for (const FoundPipeline& f : found) {
      // The path the editor opens and shows, in this system's form (examples\hello on Windows).
      if (f.path.filename() == "pipeline.toml" &&
          path_utf8(pipeline_folder(f.path).filename()) == id) {
        return path_utf8(pipeline_folder(f.path));
      }
    }
  }
  VELMOR_TRY_ASSIGN(const fs::path library, example_library_folder());
  const fs::path destination = library / utf8_path(id);
  // A copy downloaded earlier is not compared with the store, so getting it again does not refresh
  // it.
  if (is_file(destination / "pipeline.toml")) return library_path_text(destination);
  // The link itself is examined, not its target, so a link that leads nowhere also counts as
  // something in the way.
  if (os::exists(os::symlink_status(destination, ec))) {
    return Error(fmt::format(
        "{} is there and holds no {}, so it is not a downloaded example. Remove it and get `{}` "
        "again.",
        path_utf8(destination), "pipeline.toml", id));
  }
  VELMOR_TRY_ASSIGN(const std::optional<ExampleStore> opening, open_example_store());
  if (!opening) {
    return Error(fmt::format(
        "`{}` is not on this desk, and no example store is configured to fetch it from. {} names "
        "the folder `velmor examples publish <dir> -o <folder>` wrote; nothing was written.",
        id, kExamplesSourceVariable));
  }
  const ExampleStore& store = *opening;
  const nlohmann::json* entry = catalogue_entry(store.catalogue, id);
  if (entry == nullptr) {
    std::string ids;
    for (const std::string& other : catalogue_ids(store.catalogue)) {
      if (!ids.empty()) ids += ", ";
      ids += other;
    }
    return Error(fmt::format("the store at {} has no example `{}`. It has: {}.", store.source, id,
                             ids.empty() ? "none" : ids));
  }
  const std::string want = entry_text(*entry, "sha256");
  const fs::path package_file = store.folder / (utf8_path(id + ".velmor"));
  Result<PackageIndex> index = read_package_index(package_file);
  if (!index.ok()) {
    return std::move(index).error().context(
        fmt::format("`{}` in the store at {}; nothing was written", id, store.source));
  }
  // The package's digest must equal the one in the catalogue before anything is written, so a
  // catalogue and a package from different publishings stop here.
  if (index->digest != want) {
    return Error(fmt::format(
        "{} is not the package the store's catalogue lists for `{}`.\n  catalogue: {}\n  "
        "package:   {}\nNothing was written. Publish the store again, or copy it again if it was "
        "carried here.",
        path_utf8(package_file), id, want, index->digest));
  }
  os::create_directories(library, ec);
  if (ec) {
    return Error(ec.message(), ErrorKind::Io)
        .context(fmt::format("creating {}", path_utf8(library)));
  }
  // Inside the library, so the later rename stays within one folder. For `hello` in process 4321
  // the name is `.hello.part-4321`: the process number keeps two downloads apart, and the dot
  // keeps kept_examples from listing it.
  const fs::path temporary =
      library / utf8_path(fmt::format(".{}.part-{}", id, os::this_process_id()));
  // Clears what an earlier process with the same number may have left under this name.
  os::remove_tree(temporary, ec);
  // The steps sit in one lambda so that a failure in unpacking, checking or renaming comes out as
  // one status and reaches the same clean-up below.
  Status moved = [&]() -> Status {
    VELMOR_CHECK(unpack_package_index(*index, package_file, temporary, false));
    // Tested before the rename, so a package without a pipeline never reaches the destination.
    if (!is_file(temporary / "pipeline.toml")) {
      return Error(
          fmt::format("`{}` in the store holds no {}, so it is not an example; nothing was kept.",
                      id, "pipeline.toml"));
    }
    std::error_code rename_ec;
    // The example takes its final name only once it is fully unpacked, so kept_examples does not
    // meet a half-written one.
    os::rename(temporary, destination, rename_ec);
    if (rename_ec) {
      return Error(rename_ec.message(), ErrorKind::Io)
          .context(fmt::format("moving `{}` into {}", id, path_utf8(destination)));
    }
    return ok();
  }();
  if (!moved.ok()) {
    os::remove_tree(temporary, ec);
    // Another process that finished the same install first leaves the example in place.
    if (is_file(destination / "pipeline.toml")) return library_path_text(destination);
    return std::move(moved).error();
  }
  // Where the example came from, and its thumbnail: losing them loses nothing but the note and
  // the picture, so a failure is passed over.
  (void)write_file_atomic(library / (utf8_path(id + ".toml")),
                          kept_record_text(*entry, store.source));
  // The thumbnail goes beside the folder under the id, where kept_examples looks for it.
  if (auto jpeg = read_store_thumbnail(store.folder, *entry)) {
    (void)write_file_atomic(library / (utf8_path(id + ".jpg")),
                            std::string(jpeg->begin(), jpeg->end()));
  }
  return library_path_text(destination);
}

}  // namespace

Result<int> examples_command(std::vector<std::string> words) {
  const bool json = take_json_flag(words);
  // `get` and `publish` count only as the first word; a folder with such a name can be listed as
  // `./get`.
  if (!words.empty() && words.front() == "get") {
    if (words.size() < 2) return usage_error("examples get needs the example's id");
    if (words.size() > 2) return usage_error("unexpected argument '" + words[2] + "'");
    VELMOR_TRY_ASSIGN(const std::string path, get_example(words[1]));
    return print_get(path, json);
  }
  if (!words.empty() && words.front() == "publish") {
    // examples_publish expects only its own arguments, so the subcommand's name is taken off.
    words.erase(words.begin());
    return examples_publish(std::move(words), json);
  }
  bool pictures = false;
  bool library = false;
  std::optional<std::string> folder;
  for (const std::string& word : words) {
    if (word == "--pictures") {
      pictures = true;
    } else if (word == "--library") {
      library = true;
    } else if (folder) {
      return usage_error("unexpected argument '" + word + "'");
    } else {
      // An unknown option also lands here as if it were a folder, and is told apart below.
      folder = word;
    }
  }
  if (folder) {
    std::error_code ec;
    const bool is_folder = os::is_directory(utf8_path(*folder), ec);
    // A word with a leading dash is reported as a wrong option only when no such folder exists, so
    // a folder named `-old` can still be listed.
    if (!folder->empty() && folder->front() == '-' && !is_folder) {
      return usage_error("`" + *folder + "` is not an option `velmor examples` takes");
    }
    // Comes before the check that the folder exists, so `--library` with any folder name gets this
    // message.
    if (library) {
      return usage_error(fmt::format(
          "--library lists the example library (the store and what was downloaded from it), not a "
          "folder: `examples {}` lists that folder",
          *folder));
    }
    if (!is_folder) {
      return Error(fmt::format(
          "{} is not a directory. `examples` looks for inspections inside one; `velmor pipelines` "
          "lists them from anywhere.",
          *folder));
    }
  }
  return list_examples(folder, library, pictures, json);
}

}  // namespace velmor::cli
