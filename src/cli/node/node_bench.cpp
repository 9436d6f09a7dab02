// `velmor node bench <node folder>`: makes or refreshes the node's bench from what the previous
// bench held, from a saved truth case or from a picture the user names, in canonical form, and
// prints where it is. The file is written only when its text changed.
#include "cli/node/node_bench.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <vector>

#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "cli/node/dotted_key.hpp"
#include "cli/node/node_folder.hpp"
#include "cli/node/node_forms.hpp"
#include "cli/node/node_helpers.hpp"
#include "cli/node/nodes_folder.hpp"
#include "cli/node/picture_text.hpp"
#include "cli/run/run_load.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "edit/canonical.hpp"
#include "manifest/manifest_load.hpp"
#include "node_host/plugin_nodes.hpp"
#include "node_host/truth_case.hpp"
#include "node_host/truth_run.hpp"
#include "os/file_system.hpp"
#include "package/paths.hpp"
#include "toml/document.hpp"
#include "toml/inline_text.hpp"
#include "toml/text.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

// The options after the node folder. A later occurrence of an option replaces an earlier one.
struct BenchOptions {
  std::optional<std::string> picture;
  std::optional<std::string> case_name;
  std::optional<std::string> relative_to;
  bool answer = false;
};

Result<BenchOptions> read_bench_options(const std::vector<std::string>& words) {
  BenchOptions options;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--answer") {
      options.answer = true;
      continue;
    }
    std::optional<std::string>* value = word == "--picture"       ? &options.picture
                                        : word == "--case"        ? &options.case_name
                                        : word == "--relative-to" ? &options.relative_to
                                                                  : nullptr;
    if (value == nullptr) return usage_error(fmt::format("unexpected argument '{}'", word));
    if (i + 1 == words.size()) return usage_error(fmt::format("{} needs a value", word));
    *value = words[++i];
  }
  return options;
}

// The picture and settings the bench is made with.
struct BenchChoice {
  std::optional<std::string> picture;
  toml::Value settings = toml::Value::table({});
};

// The path from the root, with the links of the part that exists resolved; the path as it is
// when that cannot be made.
fs::path rooted(const fs::path& path) {
  std::error_code error;
  fs::path absolute = os::weakly_canonical(fs::absolute(path, error), error);
  return error ? path : absolute;
}

// The picture's path as the bench writes it. The path is made absolute first, so that a picture
// that does not exist (yet) is still named from the folder it was given in, not from the
// inspection folder the bench's paths are read against.
std::string bench_picture_text(const fs::path& inspection, const fs::path& picture) {
  return picture_text_in_project(inspection, rooted(picture));
}

// A case's picture and settings; settings that are not a table count as none.
BenchChoice choice_from_case(const node_host::TruthCase& truth, const fs::path& inspection) {
  BenchChoice choice;
  if (truth.settings.is_table()) choice.settings = truth.settings;
  if (!truth.picture.empty()) choice.picture = bench_picture_text(inspection, truth.picture);
  return choice;
}

Result<BenchChoice> case_named(const std::vector<node_host::TruthCase>& cases,
                               const std::string& name, const fs::path& inspection) {
  std::string names;
  for (const node_host::TruthCase& truth : cases) {
    if (truth.name == name) return choice_from_case(truth, inspection);
    names += (names.empty() ? "" : ", ") + truth.name;
  }
  if (cases.empty()) {
    return usage_error(fmt::format("this node has no case called `{}`: it has no cases", name));
  }
  return usage_error(
      fmt::format("this node has no case called `{}`. Its cases are: {}", name, names));
}

// Picture and settings: from `--case`; else, for a first bench, from the first case with a
// picture; else carried over from the previous bench. `--picture` then replaces the picture.
Result<BenchChoice> choose_picture_and_settings(const BenchOptions& options,
                                                const std::optional<BenchState>& previous,
                                                const std::vector<node_host::TruthCase>& cases,
                                                const fs::path& inspection) {
  BenchChoice choice;
  if (options.case_name) {
    VELMOR_TRY_ASSIGN(choice, case_named(cases, *options.case_name, inspection));
  } else if (!options.picture && !previous) {
    for (const node_host::TruthCase& truth : cases) {
      if (truth.picture.empty()) continue;
      choice = choice_from_case(truth, inspection);
      break;
    }
  } else if (previous) {
    choice.picture = previous->picture;
    choice.settings = previous->settings;
  }
  if (options.picture) {
    fs::path path(utf8_path(*options.picture));
    if (options.relative_to && path.is_relative()) {
      VELMOR_TRY_ASSIGN(const fs::path pipeline, pipeline_arg(options.relative_to));
      path = pipeline_folder(pipeline) / path;
    }
    choice.picture = bench_picture_text(inspection, path);
  }
  return choice;
}

// Whether the dotted path names something in the settings: each part looked up in the table the
// part before it found.
bool names_something(const toml::Value& settings, std::string_view path) {
  const toml::Value* at = &settings;
  while (true) {
    if (!at->is_table()) return false;
    const std::size_t dot = path.find('.');
    at = at->as_table().find(path.substr(0, dot));
    if (at == nullptr) return false;
    if (dot == std::string_view::npos) return true;
    path.remove_prefix(dot + 1);
  }
}

// The picture's width and height; none without a picture or when it does not decode.
std::optional<std::pair<double, double>> picture_size(const std::optional<std::string>& picture,
                                                      const fs::path& inspection) {
  if (!picture) return std::nullopt;
  const fs::path path =
      utf8_path(*picture).is_absolute() ? utf8_path(*picture) : inspection / utf8_path(*picture);
  const Result<Image> image = node_host::load_case_picture(path, std::nullopt);
  if (!image.ok()) return std::nullopt;
  return std::pair<double, double>(image->frame.width(), image->frame.height());
}

// Wires the node's first image input to the picture node; gives whether it has one.
bool wire_image_input(const Manifest& manifest, toml::Value& settings) {
  for (const InputDecl& input : manifest.input) {
    if (std::find(input.types.begin(), input.types.end(), "image") == input.types.end()) continue;
    settings.as_table().set(input.name, toml::Value::string("picture.image"));
    return true;
  }
  return false;
}

// Gives every required region without a default that the settings do not hold yet a rectangle
// on the picture. The picture is decoded only when a region needs its size.
void fill_default_regions(const Manifest& manifest, const fs::path& inspection,
                          BenchChoice& choice) {
  std::optional<std::optional<std::pair<double, double>>> size;
  for (const std::string& path : required_region_params(manifest.param)) {
    if (names_something(choice.settings, path)) continue;
    if (!size) size = picture_size(choice.picture, inspection);
    set_dotted_key(choice.settings, path, bench_default_region(*size));
  }
}

// A `params` entry of a node: `params = {}` when empty, else a `[node.params]` section of one line
// per setting, each value inline with its keys in their own order (a region's `kind` first).
std::string params_text(const toml::Table& params) {
  if (params.empty()) return "params = {}\n";
  std::string text = "\n[node.params]\n";
  for (std::size_t i = 0; i < params.size(); ++i) {
    text += toml::key_part_text(params.key(i)) + " = " +
            toml_inline_text(params.value(i), InlineTextStyle{.sorted_keys = false}) + "\n";
  }
  return text;
}

// The bench document before it is put into canonical form.
std::string bench_document_text(const std::string& type_id, const BenchChoice& choice,
                                bool has_image_input) {
  std::string text = "format_version = 2\n\n[flow]\nstart = ";
  text += toml::quote_string(has_image_input ? kBenchPictureId : kBenchNodeId);
  text += "\n";
  if (has_image_input) {
    text += fmt::format("\n[[node]]\nid = {}\ntype = \"camera_source\"\nnext = {}\nparams = {}\n",
                        toml::quote_string(kBenchPictureId), toml::quote_string(kBenchNodeId),
                        toml_inline_text(bench_picture_params(choice.picture),
                                         InlineTextStyle{.sorted_keys = false}));
  }
  text += fmt::format("\n[[node]]\nid = {}\ntype = {}\n", toml::quote_string(kBenchNodeId),
                      toml::quote_string(type_id));
  text += params_text(choice.settings.as_table());
  return text;
}

// The canonical form of the document, as the inspection's node types order and trim it; the
// document as it is when it cannot be formatted.
Result<std::string> canonical_bench_text(const fs::path& bench_file, const std::string& text) {
  VELMOR_TRY_ASSIGN(const NodeRegistry registry, node_registry_for(bench_file));
  Result<std::string> canonical = pipeline_format(text, registry.manifests);
  if (!canonical.ok()) return text;
  return std::move(*canonical);
}

void print_bench(const fs::path& bench_file, bool created,
                 const std::optional<std::string>& picture, bool json) {
  const std::string shown = node_host::node_dir_display(bench_file);
  if (!json) {
    print_stdout(shown + "\n");
    return;
  }
  nlohmann::json out = {{"bench", shown},
                        {"created", created},
                        {"node", kBenchNodeId},
                        {"path", path_text(bench_file)},
                        {"picture", picture ? nlohmann::json(*picture) : nlohmann::json()}};
  print_stdout(json_text(out) + "\n");
}

}  // namespace

fs::path named_node_folder(const fs::path& folder) {
  const fs::path name = folder.filename();
  if (!name.empty() && name != "." && name != "..") return folder;
  return rooted(folder.empty() ? fs::path(".") : folder);
}

Result<int> node_bench(const std::string& node_word, const std::vector<std::string>& further,
                       bool json) {
  VELMOR_TRY_ASSIGN(const fs::path resolved, resolve_node_dir(node_word));
  const fs::path node_folder = named_node_folder(resolved);
  VELMOR_TRY_ASSIGN(const BenchOptions options, read_bench_options(further));
  if (options.answer) return node_keep(node_word, std::nullopt, {}, json);
  if (options.picture && options.case_name) {
    return usage_error("--picture and --case are two ways to choose the picture: give one");
  }

  const fs::path bench_file = bench_file_path(node_folder);
  const fs::path inspection = pipeline_folder(bench_file);
  VELMOR_TRY_ASSIGN(
      const std::string manifest_text,
      read_text_file(node_folder / utf8_path(kNodeManifestFile), toml::kMaxDocumentBytes));
  VELMOR_TRY_ASSIGN(const Manifest manifest, manifest_load(manifest_text));

  const std::optional<BenchState> previous = read_bench(bench_file);
  std::vector<node_host::TruthCase> cases;
  if (Result<std::vector<node_host::TruthCase>> read = node_host::read_truth_cases(node_folder);
      read.ok()) {
    cases = std::move(*read);
  }

  VELMOR_TRY_ASSIGN(BenchChoice choice,
                    choose_picture_and_settings(options, previous, cases, inspection));
  const bool has_image_input = wire_image_input(manifest, choice.settings);
  fill_default_regions(manifest, inspection, choice);

  const std::string document = bench_document_text(manifest.type.id, choice, has_image_input);
  VELMOR_TRY_ASSIGN(const std::string canonical, canonical_bench_text(bench_file, document));
  const std::string bench_text = fmt::format(
      "# Velmor's bench for trying {}: scratch the Node Builder rewrites. Not part of the "
      "inspection.\n{}",
      manifest.type.id, canonical);

  VELMOR_CHECK(ensure_nodes_gitignore(nodes_folder_of(node_folder)));
  VELMOR_CHECK(write_if_changed(bench_file, bench_text));
  print_bench(bench_file, !previous.has_value(), choice.picture, json);
  return 0;
}

}  // namespace velmor::cli
