/*
 * Writes a self-contained Markdown briefing about one pipeline. The command reads its arguments,
 * opens the pipeline document and lets bundle_text assemble everything in memory: the TOML as
 * written, a manifest for each node type used, the chosen sections of the guide and the expression
 * reference. Only when the whole text exists is it printed or saved, so a failure on the way
 * leaves no partial briefing. bundle_node_types and guide_section are pure lookups on their
 * arguments.
 */
#include "cli/mcp/describe_bundle.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>

#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "cli/inspect/describe_command.hpp"
#include "cli/mcp/authoring_guide.hpp"
#include "cli/run/run_load.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "package/paths.hpp"
#include "toml/error.hpp"
#include "toml/parse.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

// The sections of the guide that hold the format's rules, in the order the briefing gives them.
constexpr std::array<std::string_view, 4> kFormatSections = {
    "The shape of the document", "Five rules that bite", "Regions", "What the tools will not do"};

constexpr std::string_view kBundleIntro =
    "Written by `velmor describe --bundle` (velmor 0.1.0) for a chat with no tools. It holds the "
    "inspection's pipeline as written, the manifest of every node type it uses, and the format's "
    "rules. Nothing here was run, and it carries no pictures.\n\nTo change the inspection, answer "
    "with the edited TOML. The person checks it with `velmor validate` and keeps it only after "
    "reading the diff. A parameter or port that is not in a manifest below does not exist: never "
    "invent one, and never state a measurement nothing here measured.\n\n";

constexpr std::string_view kBundleTypesIntro =
    "Each one's manifest, as `velmor describe <type> --json` gives it: what the type reads, its "
    "parameters with their defaults and ranges, and the ports it produces. Every node also has the "
    "engine's `status` port (`engine_port`).\n\n";

constexpr std::string_view kBundleNoManifest =
    "No manifest here: this engine has no node type by that name, so what it takes and produces "
    "is not known. `velmor types` lists the ones it has.\n\n";

// Without `pipeline` the choice is left to open_pipeline_document; without `out` the briefing goes
// to standard output.
struct BundleArgs {
  std::optional<std::string> pipeline;
  std::optional<std::string> out;
};

// The pipeline is accepted only directly after `--bundle`; a bare word anywhere else is refused.
// If an option is repeated, the last value given wins.
Result<BundleArgs> read_bundle_args(const std::vector<std::string>& words) {
  BundleArgs args;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--bundle") {
      // A word after it that is not an option names the pipeline; `-o` there is still the
      // output option, since no one names an inspection that.
      if (i + 1 < words.size() && !words[i + 1].starts_with("--") && words[i + 1] != "-o") {
        // Advancing the index here consumes the name, so the loop does not meet it again as an
        // unexpected argument. For `--bundle --out a.md` the test above fails and the pipeline
        // stays unset.
        args.pipeline = words[++i];
      }
    } else if (word == "--out" || word == "-o") {
      // The test for a last word must come before the index is advanced, or the read below would
      // run past the end.
      if (i + 1 == words.size()) return usage_error_str("`--out` needs a file: `--out seat.md`");
      args.out = words[++i];
    } else {
      return usage_error("unexpected argument '" + word +
                         "'. A bundle takes a pipeline and, if it is not to go to the screen, a "
                         "file: `velmor describe --bundle seat --out seat.md`.");
    }
  }
  return args;
}

// The inspection's name in the briefing's title: its folder's name as text (bytes that are not
// UTF-8 replaced), or the folder itself when that has no name.
std::string bundle_title_name(const fs::path& pipeline) {
  const fs::path folder = pipeline_folder(pipeline);
  const fs::path name = folder.filename();
  return utf8_lossy(name.empty() ? path_utf8(folder) : path_utf8(name));
}

// Appends one section per type, in the order given. An unknown type gets an explanatory paragraph
// and the loop goes on, whereas a manifest that cannot be turned into JSON ends the whole briefing
// with an error.
Status add_manifests(std::string& out, const std::vector<std::string>& types,
                     const NodeRegistry& registry) {
  for (const std::string& type : types) {
    out += "### `" + type + "`\n\n";
    const Manifest* manifest = manifest_registry_get(registry.manifests, type);
    if (manifest == nullptr) {
      out += kBundleNoManifest;
      continue;
    }
    VELMOR_TRY_ASSIGN(const nlohmann::json object, manifest_json_with_status(*manifest));
    out += "```json\n" + json_text(object, JsonStyle{.indent = 2}) + "\n```\n\n";
  }
  return {};
}

// The text itself is copied into the briefing, which keeps its comments and layout; the parsed
// form serves only to find the node types.
Result<std::string> bundle_text(const fs::path& path, const std::string& text) {
  Result<toml::Value> document = toml::parse_value(text);
  // A document that does not parse stops here, before any registry is loaded. The source text goes
  // along with the parse error when it is converted, and the path is added as context.
  if (!document.ok()) {
    return toml::to_error(text, document.error(), ErrorKind::TomlDocument)
        .context("reading " + path_utf8(path));
  }
  const std::vector<std::string> types = bundle_node_types(*document);

  // Plug-in nodes that do not load never stop the briefing: it says so, and their types show as
  // unknown.
  std::optional<std::string> registry_failure;
  Result<NodeRegistry> registry = node_registry_for(path);
  if (!registry.ok()) {
    // The message has to be saved first, because the next line replaces the failed result. If the
    // built-in registry fails as well there is nothing to fall back on, and that error is
    // returned.
    registry_failure = registry.error().text();
    registry = builtin_types_registry();
    if (!registry.ok()) return std::move(registry).error();
  }

  std::string out = "# Velmor inspection `" + bundle_title_name(path) + "`\n\n";
  out += kBundleIntro;
  out += "## The pipeline, `" + utf8_lossy(path_utf8(path.filename())) + "`\n\n```toml\n" + text;
  // The closing fence must start a line of its own; after a last line without a break it would be
  // read as part of the TOML.
  if (!text.ends_with('\n')) out += '\n';
  out += "```\n\n## The node types it uses\n\n";
  out += kBundleTypesIntro;
  if (registry_failure) {
    out +=
        "The inspection's own nodes (`nodes/`) could not be loaded here, so any type of its own "
        "is missing below: " +
        *registry_failure + "\n\n";
  }
  if (types.empty()) out += "The pipeline has no nodes yet.\n\n";
  VELMOR_CHECK(add_manifests(out, types, *registry));

  out += "# The format\n\n";
  // Each heading must match one in the guide text exactly. Renaming a section there without
  // changing the list makes every briefing fail with guide_section's error.
  for (std::string_view heading : kFormatSections) {
    VELMOR_TRY_ASSIGN(const std::string_view section,
                      guide_section(authoring_guide_text(), heading));
    out += section;
    out += "\n\n";
  }
  out += "## Expressions\n\n";
  out += expression_reference();
  return out;
}

}  // namespace

// The set removes duplicates and sorts: nodes of types `b`, `a` and `b` give `a`, `b`. Anything of
// an unexpected shape, such as a node without a text `type`, is passed over, so the result may be
// empty but the function reports no error.
std::vector<std::string> bundle_node_types(const toml::Value& document) {
  std::set<std::string> types;
  const toml::Value* nodes = document.is_table() ? document.as_table().find("node") : nullptr;
  if (nodes != nullptr && nodes->is_array()) {
    for (const toml::Value& node : nodes->as_array()) {
      const toml::Value* type = node.is_table() ? node.as_table().find("type") : nullptr;
      if (type != nullptr && type->is_string()) types.insert(type->as_string());
    }
  }
  return {types.begin(), types.end()};
}

// Returns the section with its heading line, as a view into `text`, which must therefore outlive
// the result.
Result<std::string_view> guide_section(std::string_view text, std::string_view heading) {
  // The line break at the end makes the match exact: `Regions` does not find `## Regions and
  // masks`.
  const std::string line = "## " + std::string(heading) + "\n";
  std::size_t start = text.starts_with(line) ? 0 : std::string_view::npos;
  if (start == std::string_view::npos) {
    // The break in front keeps `### Regions` from matching. A heading at the very start of the
    // text has no break before it, which is why that case is tested separately above.
    const std::size_t after_break = text.find("\n" + line);
    if (after_break != std::string_view::npos) start = after_break + 1;
  }
  if (start == std::string_view::npos) {
    return Error("the briefing has no section \"" + std::string(heading) + "\"");
  }
  // The search starts at the heading line's own line break, so that a heading right below it
  // ends the section there.
  const std::size_t next = text.find("\n## ", start + line.size() - 1);
  // Adding one keeps the section's last line break. In `## A\nx\n## B\n` the search for `A` starts
  // at 4 and finds the next heading's break at 6, so the section is the first 7 characters. Deeper
  // headings do not end a section, and the last one runs to the end of the text.
  const std::size_t end = next == std::string_view::npos ? text.size() : next + 1;
  return text.substr(start, end - start);
}

// With `--out` the briefing goes to the file and standard output gets only the file's name,
// written once the save has succeeded.
Result<int> describe_bundle(std::vector<std::string> words) {
  VELMOR_TRY_ASSIGN(const BundleArgs args, read_bundle_args(words));
  VELMOR_TRY_ASSIGN(const auto opened, open_pipeline_document(args.pipeline));
  VELMOR_TRY_ASSIGN(const std::string text, bundle_text(opened.first, opened.second));
  if (!args.out) {
    print_stdout(text);
    return 0;
  }
  // The path is given as UTF-8 text, so it is converted to a native path first.
  VELMOR_CHECK(write_file_atomic(utf8_path(*args.out), text));
  print_stdout(*args.out + "\n");
  return 0;
}

}  // namespace velmor::cli
