/*
 * Packs the example folders found under a directory into a store: a package for each, a thumbnail
 * where one can be made, and a catalogue of them all. Each candidate passes a row of checks; one
 * that fails is left out with a reason, while two examples with one id, or a failed read or write,
 * stop the run. The checks on paths share a recursive search through the strings of the parsed
 * pipeline. The catalogue is written last, once the packages it lists are in place.
 */
#include "cli/examples/examples_publish.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <cstdio>
#include <map>
#include <system_error>
#include <utility>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "cli/examples/example_description.hpp"
#include "cli/examples/example_store.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/shell/write_back.hpp"
#include "imaging/thumbnail_cache.hpp"
#include "manifest/manifest_query.hpp"
#include "nodes/builtin_registry.hpp"
#include "nodes/comms/comms_nodes.hpp"
#include "os/file_system.hpp"
#include "package/paths.hpp"
#include "platform/home.hpp"
#include "toml/parse.hpp"
#include "value/picture_files.hpp"

namespace velmor::cli {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLoose =
    "a loose pipeline, not a folder of its own: there is no one folder to pack that is this "
    "example and nothing else. Move it into a folder of its own as `pipeline.toml` to publish it";

// Judges the text alone and does not touch the disk. `depth` counts the folders entered so far:
// "a/../b" goes 1, 0, 1 and stays inside, while "a/../../b" goes 1, 0, -1 and leaves.
bool climbs_out(const std::string& text) {
  std::string path = text;
  // Backslashes become slashes first, so a path written the Windows way is judged alike on every
  // system.
  std::replace(path.begin(), path.end(), '\\', '/');
  if (!path.empty() && path.front() == '/') return true;
  // A drive path such as "C:/data" is absolute even though it does not begin with a slash.
  if (path.size() >= 3 && path[1] == ':' && path[2] == '/') return true;
  long depth = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part = std::string_view(path).substr(
        start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") {
      // The answer falls as soon as the count drops below zero; a total at the end would miss
      // "../a", which leaves the folder and finishes at 0.
      if (--depth < 0) return true;
    } else if (!part.empty() && part != ".") {
      // Empty parts and "." enter no folder, so "a//b" and "a/./b" count the same as "a/b".
      ++depth;
    }
    if (slash == std::string::npos) return false;
    start = slash + 1;
  }
}

bool holds_white_space(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (is_white_space(utf8_next(text, at))) return true;
  }
  return false;
}

bool looks_like_file_name(const std::string& text) {
  // Takes text as a file name when it holds a slash but no "://", no white space and none of
  // `$%{}`. "frames/a.png" passes; "a.png" does not, and is left to missing_node_input.
  return text.find('/') != std::string::npos && text.find("://") == std::string::npos &&
         !holds_white_space(text) && text.find_first_of("$%{}") == std::string::npos;
}

// The first answer of `test` over the strings of a value, tables in key order; `skip_key` names
// a key whose value is passed over.
template <typename Test>
std::optional<std::string> first_string(const toml::Value& value, const Test& test,
                                        std::string_view skip_key) {
  if (value.is_string()) {
    if (test(value.as_string())) return value.as_string();
    return std::nullopt;
  }
  if (value.is_array()) {
    for (const toml::Value& item : value.as_array()) {
      if (auto found = first_string(item, test, skip_key)) return found;
    }
    return std::nullopt;
  }
  if (value.is_table()) {
    const toml::Table& table = value.as_table();
    // Sorted keys make the reported string the same however the pipeline orders its tables.
    for (std::size_t i : table.sorted()) {
      if (!skip_key.empty() && table.key(i) == skip_key) continue;
      // `skip_key` is handed down, so the key is passed over at every depth and not just at the
      // top.
      if (auto found = first_string(table.value(i), test, skip_key)) return found;
    }
  }
  return std::nullopt;
}

// A candidate left out of the store and the reason, worded to follow its path in the closing
// report. It does not stop the run.
struct Refusal {
  std::string path;
  std::string why;
};

struct Published {
  nlohmann::json entry;
};

}  // namespace

const NodeRegistry& example_node_registry() {
  // Built on the first call and shared afterwards; the language makes this initialisation happen
  // once even when several threads arrive together. The reference stays valid until the program's
  // static objects are destroyed.
  static const NodeRegistry registry = [] {
    NodeRegistry r = registry_new();
    (void)nodes::register_builtin_nodes(r);
    (void)nodes::comms_node_manifests(r);
    return r;
  }();
  return registry;
}

// Returns the example's files, each under its relative name with its bytes, all held in memory at
// once. One failed check or read fails the whole call.
Result<std::vector<PackageFile>> example_package_files(const fs::path& folder) {
  VELMOR_TRY_ASSIGN(const std::vector<ExampleFile> files, list_example_files(folder));
  // Links are checked in a pass of their own, so one that leads out of the folder ends the call
  // before any file is read.
  for (const ExampleFile& file : files) {
    std::error_code ec;
    if (os::is_symlink(file.path, ec)) VELMOR_CHECK(check_link_stays_inside(folder, file.path));
  }
  std::vector<PackageFile> out;
  out.reserve(files.size());
  for (const ExampleFile& file : files) {
    VELMOR_TRY_ASSIGN(std::string bytes, read_file(file.path));
    out.push_back({file.relative, std::move(bytes)});
  }
  return out;
}

std::optional<std::string> reads_outside_folder(const toml::Value& value) {
  // The empty key name means that no key is passed over.
  return first_string(value, climbs_out, "");
}

// Finds a string that looks like a file name but has nothing behind it in the folder. Values under
// `type` are passed over, since a node's type is a name looked up in the registry and not a file.
std::optional<std::string> missing_named_file(const toml::Value& value, const fs::path& folder) {
  return first_string(
      value,
      [&](const std::string& text) {
        if (!looks_like_file_name(text)) return false;
        std::error_code ec;
        (void)os::status(folder / utf8_path(text), ec);
        // An error while looking counts as missing too, so a file that cannot be examined is
        // reported and not packed around.
        return static_cast<bool>(ec) || !os::exists(folder / utf8_path(text), ec);
      },
      "type");
}

// Uses each node's manifest to learn which setting names its input file, and so also catches names
// without a slash. The document must already be known to be a table. The answer is the text as the
// pipeline has it, not the resolved path.
std::optional<std::string> missing_node_input(const ManifestRegistry& registry,
                                              const toml::Value& document, const fs::path& folder) {
  const toml::Value* nodes = document.as_table().find("node");
  if (nodes == nullptr || !nodes->is_array()) return std::nullopt;
  for (const toml::Value& node : nodes->as_array()) {
    if (!node.is_table()) continue;
    const toml::Value* type = node.as_table().find("type");
    const toml::Value* params = node.as_table().find("params");
    if (type == nullptr || !type->is_string() || params == nullptr || !params->is_table()) {
      continue;
    }
    const Manifest* manifest = manifest_registry_get(registry, type->as_string());
    // Without a manifest nothing tells which setting is a file, so the node is passed over.
    if (manifest == nullptr) continue;
    const ParamDecl* path_decl = file_input_setting(*manifest, *params);
    if (path_decl == nullptr) continue;
    const toml::Value* value = setting_at(*params, path_decl->path);
    if (value == nullptr || !value->is_string()) continue;
    const fs::path place = resolve_path(folder, utf8_path(value->as_string()));
    std::error_code ec;
    if (os::is_regular_file(place, ec)) continue;
    // An input may also be a folder, but an empty or unreadable one counts as missing.
    if (os::is_directory(place, ec)) {
      Result<std::vector<fs::path>> pictures = read_dir_sorted(place);
      if (pictures.ok() && !pictures->empty()) continue;
    }
    return value->as_string();
  }
  return std::nullopt;
}

// Reads the arguments, then checks, packs and records each candidate in one pass, and writes the
// catalogue. The result is 0 even when examples were left out; these are named on the error
// stream.
Result<int> examples_publish(std::vector<std::string> words, bool json) {
  std::optional<std::string> dir;
  std::optional<std::string> store;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "-o" || word == "--out") {
      if (i + 1 == words.size()) return usage_error("-o needs the store's folder");
      // Steps over the value, so it is not read again as the directory. When the option is
      // repeated the last value holds.
      store = words[++i];
    } else if (word.rfind("--", 0) == 0) {
      return usage_error("unknown option '" + word + "'");
    } else if (dir) {
      return usage_error("unexpected argument '" + word + "'");
    } else {
      dir = word;
    }
  }
  if (!dir) return usage_error("examples publish needs <dir> -o <store>");
  if (!store) return usage_error("examples publish needs -o <store>");

  std::error_code ec;
  // Tested before the store's folder is created, so a mistyped directory leaves no empty store
  // behind.
  if (!os::is_directory(utf8_path(*dir), ec)) {
    return Error(fmt::format("{} is not a directory of examples to publish.", *dir));
  }
  const fs::path store_folder = utf8_path(*store);
  os::create_directories(store_folder, ec);
  if (ec) {
    return Error(ec.message(), ErrorKind::Io)
        .context(fmt::format("creating the store at {}", *store));
  }
  std::vector<FoundPipeline> candidates;
  find_pipelines(".", utf8_path(*dir), 0, candidates);
  const NodeRegistry& registry = example_node_registry();
  std::string base = forward_slashes(".", utf8_path(*dir));
  if (base == ".") base.clear();
  const std::vector<ExampleDescription> descriptions =
      describe_examples(registry.manifests, base, candidates, false);

  std::vector<Refusal> refusals;
  std::map<std::string, std::string> taken;  // id -> the display text of the example holding it
  std::vector<nlohmann::json> entries;
  // Candidates and descriptions are paired by index, so neither list may be sorted or filtered
  // before this loop.
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const FoundPipeline& candidate = candidates[i];
    const ExampleDescription& description = descriptions[i];
    if (candidate.path.filename() != "pipeline.toml") {
      refusals.push_back({candidate.display, std::string(kLoose)});
      continue;
    }
    const fs::path folder = pipeline_folder(candidate.path);
    std::string id = utf8_lossy(path_utf8(folder.filename()));
    // A folder reached as "." or ".." shows no name of its own here, so the id is emptied before
    // it is judged.
    if (id == "." || id == "..") id.clear();
    if (const std::optional<std::string> bad = check_example_id(id)) {
      refusals.push_back({candidate.display, *bad});
      continue;
    }
    // These checks need a parsed table; a text that does not give one goes on to packing without
    // them.
    if (Result<toml::Value> parsed = toml::parse_value(candidate.text);
        parsed.ok() && parsed->is_table()) {
      std::optional<std::string> outside;
      const toml::Table& top = parsed->as_table();
      for (std::size_t k : top.sorted()) {
        // The assignment is meant: the first string found is kept for the message and ends the
        // loop.
        if ((outside = reads_outside_folder(top.value(k)))) break;
      }
      if (outside) {
        refusals.push_back(
            {candidate.display,
             fmt::format("reads `{}`, outside its own folder, which a downloaded copy would not "
                         "have. Move that file into the example to publish it",
                         *outside)});
        continue;
      }
      std::optional<std::string> missing = missing_node_input(registry.manifests, *parsed, folder);
      for (std::size_t k : top.sorted()) {
        // Keeps the first name found, whether it came from a node's input setting or from an
        // earlier key.
        if (missing) break;
        missing = missing_named_file(top.value(k), folder);
      }
      if (missing) {
        refusals.push_back(
            {candidate.display,
             fmt::format("names `{}`, which is not in its folder on this desk. A synthetic "
                         "example's frames, truth and calibration are rendered rather than "
                         "committed, so run synth/run.py for it first; anything else, add to the "
                         "folder",
                         *missing)});
        continue;
      }
    }
    // emplace leaves an existing entry alone, so `at` points to the example that took the id
    // first. Only candidates that passed the checks above get here, so one that was left out does
    // not occupy its id.
    if (const auto [at, fresh] = taken.emplace(id, candidate.display); !fresh) {
      return Error(fmt::format(
          "two examples would both be `{}` in the store: {} and {}. An example's id is its "
          "folder's name, and the store holds one of each; rename one folder.",
          id, at->second, candidate.display));
    }
    VELMOR_TRY_ASSIGN(std::vector<PackageFile> files, example_package_files(folder));
    const fs::path package = store_folder / (utf8_path(id + ".velmor"));
    // This digest goes into the catalogue as `sha256`, and get_example later compares it with the
    // digest read from the package.
    VELMOR_TRY_ASSIGN(const std::string digest, package_file_table(std::move(files), package));
    const std::uintmax_t bytes = os::file_size(package, ec);
    if (ec) return Error(ec.message(), ErrorKind::Io);
    // Both values stay null together, so the catalogue does not name a picture without its digest.
    nlohmann::json thumbnail = nullptr;
    nlohmann::json thumbnail_digest = nullptr;
    if (description.picture_of) {
      // A picture that cannot be made costs only the thumbnail; one that is made but cannot be
      // written stops the run.
      if (Result<std::vector<std::uint8_t>> jpeg =
              imaging::cached_thumbnail(utf8_path(description.picture_of->path), home_dir_if_any());
          jpeg.ok()) {
        const std::string jpeg_bytes(jpeg->begin(), jpeg->end());
        VELMOR_CHECK(write_file_atomic(store_folder / (utf8_path(id + ".jpg")), jpeg_bytes));
        VELMOR_TRY_ASSIGN(const std::string jpeg_digest, sha256_digest(jpeg_bytes));
        thumbnail = id + ".jpg";
        thumbnail_digest = jpeg_digest;
      }
    }
    std::vector<std::string> tools;
    for (const ToolSummary& tool : description.tools) tools.push_back(tool.type);
    // available_example and get_example read these keys by name, so a key renamed here must be
    // renamed there as well.
    entries.push_back(
        {{"id", id},
         {"group", description.group},
         {"application", description.application ? nlohmann::json(*description.application)
                                                 : nlohmann::json(nullptr)},
         {"title", description.title},
         {"summary", description.summary},
         {"bytes", static_cast<std::uint64_t>(bytes)},
         {"sha256", digest},
         {"thumbnail", thumbnail},
         {"thumbnail_sha256", thumbnail_digest},
         {"tools", tools},
         {"modes", description.modes},
         {"nodes", description.nodes},
         {"text", description.text}});
  }
  // Ordered by id, so the catalogue does not depend on the order in which the folders were found.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const nlohmann::json& a, const nlohmann::json& b) {
                     return a.at("id").get<std::string>() < b.at("id").get<std::string>();
                   });
  nlohmann::json catalogue = {{"format", 1}, {"example", entries}};
  // Escaped as the catalogue has always been: \b and \f by name, U+007F as it is.
  const std::string text =
      json_text(catalogue,
                JsonStyle{.indent = 2,
                          .escapes = {.backspace_formfeed_named = true, .delete_escaped = false}}) +
      "\n";
  const fs::path catalogue_path = store_folder / "catalogue.json";
  // A run that stopped earlier has not come this far, so the store then keeps the catalogue it
  // had, even though some packages may already have been replaced.
  VELMOR_CHECK(write_file_atomic(catalogue_path, text));

  if (json) {
    nlohmann::json published = nlohmann::json::array();
    for (const nlohmann::json& entry : entries) {
      // The report carries only size, id and digest; the rest of each entry is in the catalogue.
      published.push_back(
          {{"bytes", entry["bytes"]}, {"id", entry["id"]}, {"sha256", entry["sha256"]}});
    }
    nlohmann::json skipped = nlohmann::json::array();
    for (const Refusal& r : refusals) skipped.push_back({{"path", r.path}, {"why", r.why}});
    print_stdout(
        json_text(nlohmann::json{{"example", published}, {"skipped", skipped}, {"store", *store}}) +
        "\n");
  } else {
    std::string lines;
    for (const nlohmann::json& entry : entries) {
      const std::string digest = entry["sha256"].get<std::string>();
      // Shows twelve characters of the digest, counted after its prefix, which would otherwise
      // take up part of them.
      lines +=
          fmt::format("{}\t{}\t{}\n", entry["id"].get<std::string>(),
                      entry["bytes"].get<std::uint64_t>(), digest.substr(kDigestPrefix.size(), 12));
    }
    print_stdout(lines);
  }
  std::string left_out;
  for (const Refusal& r : refusals) left_out += fmt::format("left out {}: {}\n", r.path, r.why);
  // Written in both modes, so someone using `--json` sees the reasons here as well as under
  // `skipped`.
  print_stderr(left_out);
  return 0;
}

}  // namespace velmor::cli
