/*
 * Turns a pipeline found on disk into the description a listing shows, and that description into
 * JSON. describe_example parses the pipeline text, takes title and summary from a README or the
 * header comment, then walks the node tables for tools, changed settings and a picture. Each node
 * type is looked up in the manifest registry, because the manifest tells which settings are file
 * inputs and what their defaults are. A parse failure or a missing picture leaves fields empty
 * instead of ending the work. describe_examples runs the same step over many pipelines on worker
 * threads.
 */
#include "cli/examples/example_description.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/base64.hpp"
#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "cli/examples/example_text.hpp"
#include "cli/shell/path_checks.hpp"
#include "imaging/thumbnail_cache.hpp"
#include "manifest/manifest_query.hpp"
#include "os/file_system.hpp"
#include "os/folder_iterator.hpp"
#include "package/paths.hpp"
#include "platform/home.hpp"
#include "platform/processor_set.hpp"
#include "platform/scoped_workers.hpp"
#include "toml/parse.hpp"
#include "value/picture_files.hpp"

namespace velmor::cli {
namespace fs = std::filesystem;

namespace {

// The text ends up in JSON as the id, and nlohmann's dump throws by default on bytes that are not
// UTF-8, hence the lossy form.
std::string path_text_lossy(const fs::path& path) {
  return utf8_lossy(path_utf8(path));
}

// The last component of a folder's path as a name: "." and a trailing separator stand for the
// component before them; a path without one (".", "/", "..") has no name.
std::string last_component(const fs::path& folder) {
  fs::path at = folder;
  // `a/b/` has an empty filename and `a/b/.` has ".", so both step up to `a/b` and give "b". The
  // parent tests end the loop for "/" and ".", which have nothing left to step to.
  while ((at.filename() == "." || at.filename().empty()) && at.has_relative_path() &&
         at.has_parent_path() && at.parent_path() != at) {
    at = at.parent_path();
  }
  const fs::path name = at.filename();
  if (name.empty() || name == "." || name == "..") return {};
  return path_text_lossy(name);
}

// A missing setting and one of another type both give null, so callers treat a wrongly typed value
// as not set.
const toml::Value* string_setting(const toml::Value& params, std::string_view path) {
  const toml::Value* value = setting_at(params, path);
  return value != nullptr && value->is_string() ? value : nullptr;
}

}  // namespace

// Finds the first parameter marked as an input path, and returns it only if the node is set to
// read from it. If another parameter chooses the source, its value must equal that parameter's
// input_source: with input_source "files", a setting of "camera" gives null. Without such a
// chooser the path parameter counts as it is.
const ParamDecl* file_input_setting(const Manifest& manifest, const toml::Value& params) {
  const auto first_with = [&](auto test) -> const ParamDecl* {
    for (const ParamDecl& decl : manifest.param) {
      if (test(decl)) return &decl;
    }
    return nullptr;
  };
  const ParamDecl* path_decl = first_with([](const ParamDecl& d) { return d.input_path; });
  if (path_decl == nullptr) return nullptr;
  if (const ParamDecl* source =
          first_with([](const ParamDecl& d) { return d.input_source.has_value(); })) {
    // A string in the node's params wins over the manifest default. With neither, nothing is
    // chosen and the path does not count as in use.
    std::optional<std::string> chosen;
    if (const toml::Value* set = string_setting(params, source->path)) {
      chosen = set->as_string();
    } else if (source->default_ && source->default_->is_string()) {
      chosen = source->default_->as_string();
    }
    if (!chosen || *chosen != *source->input_source) return nullptr;
  }
  return path_decl;
}

namespace {

// The picture a node of this manifest reads from files, when it is set to read them.
std::optional<fs::path> node_picture(const Manifest& manifest, const toml::Value& params,
                                     const fs::path& example_folder) {
  const ParamDecl* path_decl = file_input_setting(manifest, params);
  if (path_decl == nullptr) return std::nullopt;
  const toml::Value* path_value = string_setting(params, path_decl->path);
  if (path_value == nullptr) return std::nullopt;
  fs::path place = resolve_path(example_folder, utf8_path(path_value->as_string()));
  // The setting may name a picture or a folder of pictures. A file is the answer at once;
  // otherwise the place is searched as a folder.
  if (is_file(place)) return place;
  for (const ParamDecl& frame : manifest.param) {
    if (!frame.input_frame) continue;
    if (const toml::Value* name = string_setting(params, frame.path)) {
      fs::path candidate = place / utf8_path(name->as_string());
      if (is_file(candidate)) return candidate;
    }
    // Only the first frame parameter is consulted. If it is unset or names no file, the search
    // falls through to the folder's first entry.
    break;
  }
  Result<std::vector<fs::path>> pictures = read_dir_sorted(place);
  if (!pictures.ok() || pictures->empty()) return std::nullopt;
  return pictures->front();
}

// Keeps one summary per type, in order of first use. Without a manifest the type doubles as the
// name, and category and icon stay empty.
void add_tool(std::vector<ToolSummary>& tools, const std::string& type, const Manifest* manifest) {
  for (const ToolSummary& tool : tools) {
    if (tool.type == type) return;
  }
  ToolSummary tool{type, type, std::nullopt, std::nullopt};
  if (manifest != nullptr) {
    tool.name = manifest->type.name;
    tool.category = manifest->type.category;
    tool.icon = manifest->type.icon;
  }
  tools.push_back(std::move(tool));
}

// Records the choices in which a node departs from its manifest. A type `blur` whose `method` is
// "median" while the default is "mean" adds "blur: method=median"; a value equal to the default
// adds nothing. Parameters that choose the input source are left out, and a repeated mode is
// listed once.
void add_modes(std::vector<std::string>& modes, const std::string& type, const Manifest& manifest,
               const toml::Value& params) {
  for (const ParamDecl& decl : manifest.param) {
    if (decl.values.empty() || decl.input_source) continue;
    const toml::Value* value = string_setting(params, decl.path);
    if (value == nullptr) continue;
    if (decl.default_ && decl.default_->is_string() &&
        decl.default_->as_string() == value->as_string()) {
      continue;
    }
    std::string mode = type + ": " + decl.path + "=" + value->as_string();
    if (std::find(modes.begin(), modes.end(), mode) == modes.end())
      modes.push_back(std::move(mode));
  }
}

// Tools, modes and the picture from the pipeline's [[node]] tables.
void read_nodes(const ManifestRegistry& registry, const toml::Value& document,
                const fs::path& example_folder, ExampleDescription& out,
                std::optional<fs::path>& picture) {
  const toml::Value* nodes = document.is_table() ? document.as_table().find("node") : nullptr;
  if (nodes == nullptr || !nodes->is_array()) return;
  // Counts every array entry, including those the loop below skips for lacking a table or a type.
  out.nodes = nodes->as_array().size();
  for (const toml::Value& node : nodes->as_array()) {
    if (!node.is_table()) continue;
    const toml::Value* type = node.as_table().find("type");
    if (type == nullptr || !type->is_string()) continue;
    const Manifest* manifest = manifest_registry_get(registry, type->as_string());
    // Comes before the manifest check, so a type the registry does not know is still listed as a
    // tool, though it gives no modes or picture.
    add_tool(out.tools, type->as_string(), manifest);
    const toml::Value* params = node.as_table().find("params");
    if (manifest == nullptr || params == nullptr || !params->is_table()) continue;
    add_modes(out.modes, type->as_string(), *manifest, *params);
    // The first node that yields a picture decides it; later nodes are not searched.
    if (!picture) picture = node_picture(*manifest, *params, example_folder);
  }
}

// A folder that cannot be listed counts as 0, and a file whose size cannot be read is left out of
// the sum, so the total can be lower than the real size.
std::uint64_t folder_bytes(const fs::path& folder) {
  Result<std::vector<ExampleFile>> files = list_example_files(folder);
  if (!files.ok()) return 0;
  std::uint64_t total = 0;
  for (const ExampleFile& file : *files) {
    std::error_code ec;
    const std::uintmax_t size = os::file_size(file.path, ec);
    if (!ec) total += size;
  }
  return total;
}

// With base `examples`, `examples/vision/count` leaves `vision/count` and gives "vision", while
// `examples/count` has no further slash and gives an empty group. A path that does not begin with
// the base is split from its start.
std::string group_of(std::string_view base, std::string_view path_text) {
  std::string_view rest = path_text;
  if (path_text.substr(0, base.size()) == base) {
    rest = path_text.substr(base.size());
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  }
  const std::size_t slash = rest.find('/');
  return slash == std::string_view::npos ? std::string() : std::string(rest.substr(0, slash));
}

}  // namespace

// Walks the tree with an explicit stack instead of recursion, pairing each folder with its
// slash-separated path below the root. The result is not sorted: files come in iteration order,
// and the folder pushed last is read first.
Result<std::vector<ExampleFile>> list_example_files(const fs::path& folder) {
  std::vector<ExampleFile> files;
  std::vector<std::pair<fs::path, std::string>> stack{{folder, std::string()}};
  while (!stack.empty()) {
    // Moved out before pop_back destroys the element, and before later pushes can reallocate the
    // stack.
    auto [at, relative] = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    os::FolderIterator entries(at, ec);
    if (ec) return Error(ec.message(), ErrorKind::Io).context("reading " + path_utf8(at));
    for (; entries != os::FolderIterator(); entries.increment(ec)) {
      const os::FolderEntry& entry = *entries;
      const std::string name = path_utf8(entry.path().filename());
      if (name.empty() || name.front() == '.') continue;
      const std::string below = relative.empty() ? name : relative + "/" + name;
      std::error_code kind_error;
      // A linked folder is not entered, so a link back to a parent cannot make the walk endless;
      // the link itself is listed as an entry.
      if (entry.is_directory(kind_error) && !entry.is_symlink(kind_error)) {
        // These folder names are skipped at any depth, but a plain file with such a name is
        // listed.
        if (name == "target" || name == "gym" || name == "out") continue;
        stack.emplace_back(entry.path(), below);
      } else {
        files.push_back({below, entry.path()});
      }
    }
    // An error while advancing is looked at after the loop, so a folder read halfway fails the
    // listing instead of passing for a shorter one.
    if (ec) return Error(ec.message(), ErrorKind::Io).context("reading " + path_utf8(at));
  }
  return files;
}

ExampleDescription describe_example(const ManifestRegistry& registry, std::string_view base,
                                    const FoundPipeline& found, bool pictures) {
  ExampleDescription out;
  Result<toml::Value> parsed = toml::parse_value(found.text);
  // Text that does not parse becomes an empty table, so title, text, id and size are still filled
  // in while tools and modes stay empty.
  const toml::Value document =
      parsed.ok() ? std::move(parsed).value() : toml::Value::table(toml::Table());
  const fs::path folder = pipeline_folder(found.path);
  // A file called pipeline.toml stands for its whole folder, which supplies the README, id and
  // size. Any other file speaks for itself alone.
  const bool named_pipeline = path_utf8(found.path.filename()) == "pipeline.toml";

  TitleAndSummary words;
  std::optional<std::string> readme;
  if (named_pipeline) {
    Result<std::string> read = read_file(folder / "README.md");
    if (read.ok() && utf8_valid(*read)) readme = std::move(read).value();
  }
  if (readme) {
    // The title and summary are drawn first, because the next line moves the README text away.
    words = readme_title_and_summary(*readme);
    out.text = std::move(*readme);
  } else {
    const std::vector<std::string> comment = header_comment_lines(found.text);
    words = comment_title_and_summary(comment);
    for (std::size_t i = 0; i < comment.size(); ++i) {
      if (i > 0) out.text.push_back('\n');
      out.text.append(comment[i]);
    }
  }
  out.title = words.title ? std::move(*words.title) : title_from_name(found.display);
  out.summary = std::move(words.summary);
  out.group = group_of(base, found.display);

  std::optional<fs::path> picture;
  read_nodes(registry, document, folder, out, picture);
  if (picture) {
    // Without the flag no thumbnail is made, but picture_of below is filled in either way.
    if (pictures) {
      if (Result<std::vector<std::uint8_t>> thumb =
              imaging::cached_thumbnail(*picture, home_dir_if_any());
          thumb.ok()) {
        out.picture = "data:image/jpeg;base64," + base64_encode(*thumb);
      }
    }
    // The version joins size and modification time, so a 2048-byte file stamped 5000 gives
    // "2048-5000", and a change to either gives a new version. A file without a stamp, or with a
    // negative time, gets no picture_of.
    if (const std::optional<imaging::FileStamp> stamp = imaging::file_stamp(*picture);
        stamp && stamp->modified_ns >= 0) {
      out.picture_of =
          PictureOf{utf8_lossy(shown_path(*picture, PathForm::slashes)),
                    std::to_string(stamp->size) + "-" + std::to_string(stamp->modified_ns)};
    }
  }

  if (named_pipeline) {
    out.id = last_component(folder);
    out.bytes = folder_bytes(folder);
  } else {
    out.id = path_text_lossy(found.path.stem());
    out.bytes = found.text.size();
  }
  // Reads out.text, so it has to follow the README or comment step above.
  out.application = application_line(out.text);
  out.path = found.display;
  out.state = ExampleState::here;
  return out;
}

// Ten inputs with no processor count known give 4 workers, two inputs with 8 offered give 2, and
// an empty list is treated as one input.
std::size_t example_worker_count(std::size_t inputs, std::optional<std::uint32_t> offered) {
  return std::min<std::size_t>(std::max<std::size_t>(inputs, 1), offered.value_or(4));
}

std::vector<ExampleDescription> describe_examples(const ManifestRegistry& registry,
                                                  std::string_view base,
                                                  std::span<const FoundPipeline> found,
                                                  bool pictures) {
  return describe_examples(registry, base, found, pictures,
                           example_worker_count(found.size(), affinity_cpu_count()));
}

std::vector<ExampleDescription> describe_examples(const ManifestRegistry& registry,
                                                  std::string_view base,
                                                  std::span<const FoundPipeline> found,
                                                  bool pictures, std::size_t threads) {
  // The workers share the registry and base by reference, so neither may change while the map
  // runs; each call builds its own description.
  Result<std::vector<ExampleDescription>> described = map_by_queue(
      found, threads,
      [&](const FoundPipeline& one) { return describe_example(registry, base, one, pictures); });
  // Describing never fails, so the only failure would be the map's own.
  return described.ok() ? std::move(described).value() : std::vector<ExampleDescription>();
}

std::string_view example_state_word(ExampleState state) {
  switch (state) {
    case ExampleState::here:
      return "here";
    case ExampleState::kept:
      return "kept";
    case ExampleState::available:
      return "available";
  }
  // Reached only by a value outside the named states. Leaving out a default case lets compilers
  // warn when a new state has no word.
  return "here";
}

nlohmann::json example_json(const ExampleDescription& d) {
  // Both branches are JSON values, so an absent text is written as null and its key stays in the
  // object.
  const auto text_or_null = [](const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
  };
  nlohmann::json tools = nlohmann::json::array();
  for (const ToolSummary& tool : d.tools) {
    tools.push_back({{"type", tool.type},
                     {"name", tool.name},
                     {"category", text_or_null(tool.category)},
                     {"icon", text_or_null(tool.icon)}});
  }
  nlohmann::json picture_of = nullptr;
  if (d.picture_of) picture_of = {{"path", d.picture_of->path}, {"version", d.picture_of->version}};
  return {{"id", d.id},
          {"state", std::string(example_state_word(d.state))},
          {"bytes", d.bytes},
          {"path", d.path},
          {"group", d.group},
          {"application", text_or_null(d.application)},
          {"title", d.title},
          {"summary", d.summary},
          {"tools", std::move(tools)},
          {"modes", d.modes},
          {"nodes", d.nodes},
          {"text", d.text},
          {"picture", text_or_null(d.picture)},
          {"picture_of", std::move(picture_of)}};
}

}  // namespace velmor::cli
