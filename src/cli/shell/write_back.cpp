/*
 * Checks an edited pipeline before it replaces the file on disk, finds pipeline files below a
 * folder, and works out the text in which the parameters a manifest declares for preview are
 * switched on. A checked write loads the new text first, then the text on disk, and reports only
 * the problems the edit adds. The search keeps each file's text with its place, so counting nodes
 * needs no second read. The preview pass hands its text back and writes no file itself.
 */
#include "cli/shell/write_back.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/unicode.hpp"
#include "cli/run/run_load.hpp"
#include "cli/shell/text_helpers.hpp"
#include "edit/edit_arrows.hpp"
#include "edit/edit_params.hpp"
#include "os/folder_iterator.hpp"
#include "package/paths.hpp"
#include "pipeline/pipeline.hpp"
#include "pipeline/pipeline_file.hpp"
#include "toml/document.hpp"
#include "toml/parse.hpp"

namespace velmor::cli {
namespace fs = std::filesystem;

namespace {

// The problem messages of a tolerant load of the text, or the load's failure.
Result<std::vector<std::string>> problem_messages(std::string_view text,
                                                  const NodeRegistry& registry,
                                                  const fs::path& folder) {
  // A tolerant load keeps problems in the pipeline instead of failing on them, so an error here
  // means the text could not be loaded at all.
  VELMOR_TRY_ASSIGN(const Pipeline pipeline, pipeline_load(PipelineSource::text(text, folder),
                                                           registry, tolerant_load_request()));
  std::vector<std::string> messages;
  for (const Problem& problem : pipeline.problems()) messages.push_back(problem.message);
  return messages;
}

}  // namespace

// Derives the registry from the pipeline's path for callers that have none; if that fails, the
// file is not touched.
Status write_pipeline_checked(const fs::path& pipeline, std::string_view text,
                              std::string_view change) {
  VELMOR_TRY_ASSIGN(const NodeRegistry registry, node_registry_for(pipeline));
  return write_pipeline_checked(pipeline, text, change, registry);
}

// A text that loads with problems is still written, so success means the file was saved, not that
// the pipeline can run.
Status write_pipeline_checked(const fs::path& pipeline, std::string_view text,
                              std::string_view change, const NodeRegistry& registry) {
  const fs::path folder = pipeline_folder(pipeline);
  Result<std::vector<std::string>> fresh = problem_messages(text, registry, folder);
  if (!fresh.ok()) {
    return Error::caused_by(std::string(change) +
                                " would leave a pipeline this engine cannot load, so nothing was "
                                "written",
                            fresh.error());
  }
  // Read before the write, since afterwards the file would hold the new text and no problem would
  // look new. If the old file cannot be read or loaded this stays empty, and every problem counts
  // as added.
  std::vector<std::string> before;
  if (Result<std::string> old = read_file(pipeline); old.ok()) {
    if (auto messages = problem_messages(*old, registry, folder); messages.ok()) before = *messages;
  }
  std::vector<std::string> added;
  // Compared by message text alone: with A and B before and B and C now, just C is reported.
  for (const std::string& message : *fresh) {
    if (std::find(before.begin(), before.end(), message) == before.end()) added.push_back(message);
  }
  // Comes ahead of the notes because they say the file was written; a failed write returns here
  // without them.
  VELMOR_CHECK(write_file_atomic(pipeline, text));
  for (const std::string& message : added)
    print_stderr("note: " + terminal_safe_lines(message) + "\n");
  if (!added.empty()) {
    std::fputs(
        "note: written anyway -- `velmor run` refuses this pipeline until that is put right\n",
        stderr);
  }
  return ok();
}

void find_pipelines(const fs::path& root, const fs::path& folder, std::size_t depth,
                    std::vector<FoundPipeline>& found) {
  // Counting from a first call at depth 0, folders down to depth 6 are listed. The count is tested
  // on entry only, so a listing under way is finished.
  if (depth > 6 || found.size() > 499) return;
  std::error_code error;
  os::FolderIterator listing(folder, error);
  if (error) return;
  std::vector<fs::path> folders;
  for (auto it = listing; it != os::FolderIterator(); it.increment(error)) {
    if (error) break;
    const os::FolderEntry& entry = *it;
    const std::string name = path_utf8(entry.path().filename());
    std::error_code kind_error;
    // Links are handled as files, so a link to a folder is never descended into and cannot lead
    // the walk in circles.
    const bool link = entry.is_symlink(kind_error);
    if (link || entry.is_regular_file(kind_error)) {
      if (name.front() == '.' || name.size() <= 4 || !name.ends_with(".toml")) continue;
      // A file too big to load as a pipeline is passed over before anything is read of it.
      Result<std::string> text = read_file(entry.path(), toml::kMaxDocumentBytes);
      if (!text.ok() || !looks_like_pipeline(*text)) continue;
      // `a/pipeline.toml` is shown as its folder `a`, while `a/b.toml` is shown as itself.
      const fs::path place = name == "pipeline.toml" ? folder : entry.path();
      found.push_back({forward_slashes(root, place), entry.path(), std::move(*text)});
    } else if (entry.is_directory(kind_error)) {
      static const char* const kSkipped[] = {"out",   "gym",    "dist",
                                             "slots", "target", "node_modules"};
      if (name.front() == '.') continue;
      if (std::any_of(std::begin(kSkipped), std::end(kSkipped),
                      [&](const char* skip) { return name == skip; })) {
        continue;
      }
      if (name.size() > 6 && name.rfind("target-", 0) == 0) continue;
      folders.push_back(entry.path());
    }
  }
  // Descends after the listing ends, so a folder's own pipelines come before those of its
  // subfolders.
  for (const fs::path& next : folders) find_pipelines(root, next, depth + 1, found);
}

// A count of 0 also stands for text that does not parse or has no array at `node`.
std::pair<std::string, std::size_t> pipeline_node_count(const FoundPipeline& found) {
  Result<toml::Value> parsed = toml::parse_value(found.text);
  if (!parsed.ok()) return {found.display, 0};
  const toml::Value* nodes = parsed->as_table().find("node");
  if (nodes == nullptr || !nodes->is_array()) return {found.display, 0};
  return {found.display, nodes->as_array().size()};
}

namespace {

// The value at a dotted path through a node's `params`, or nullptr.
const toml::Value* param_at(const toml::Value& node, const std::string& path) {
  const toml::Value* at = node.as_table().find("params");
  std::size_t start = 0;
  while (at != nullptr) {
    if (!at->is_table()) return nullptr;
    const std::size_t dot = path.find('.', start);
    // For `a.b` the first turn looks up `a` and moves `start` to 2, the second finds no dot and
    // returns `b`. There the length is far too large, and substr cuts it at the end of the path.
    at = at->as_table().find(std::string_view(path).substr(start, dot - start));
    if (dot == std::string::npos) return at;
    start = dot + 1;
  }
  return nullptr;
}

}  // namespace

// Nodes are walked as first parsed while each edit works on the text left by the one before, which
// is why edits address a node by id. A failed edit is dropped and the rest go on. An unreadable
// file is an error, an unparsable one gives an empty result.
Result<DeclaredParams> collect_declared_params(const fs::path& pipeline,
                                               const NodeRegistry& registry) {
  Result<std::string> read = read_file(pipeline);
  if (!read.ok()) {
    return Error::caused_by("reading pipeline file " + path_utf8(pipeline), read.error(),
                            read.error().kind());
  }
  DeclaredParams result;
  Result<toml::Value> parsed = toml::parse_value(*read);
  if (!parsed.ok()) return result;
  const toml::Value* nodes = parsed->as_table().find("node");
  if (nodes == nullptr || !nodes->is_array()) return result;
  std::string working = *read;
  bool changed = false;
  for (const toml::Value& node : nodes->as_array()) {
    if (!node.is_table()) continue;
    const toml::Value* id = node.as_table().find("id");
    const toml::Value* type = node.as_table().find("type");
    if (id == nullptr || type == nullptr || !id->is_string() || !type->is_string()) continue;
    // Done before the manifest lookup, so it also reaches nodes whose type has no manifest.
    if (node.as_table().find("outputs") != nullptr) {
      if (Result<std::string> edited = edit_set_outputs(working, id->as_string(), std::nullopt);
          edited.ok()) {
        working = std::move(*edited);
        changed = true;
      }
    }
    const Manifest* manifest = manifest_registry_get(registry.manifests, type->as_string());
    if (manifest == nullptr) continue;
    for (const ParamDecl& decl : manifest->param) {
      if (!decl.preview) continue;
      const toml::Value* value = param_at(node, decl.path);
      bool set = false;
      bool reopen = false;
      // `always` sets the parameter whatever the node says; otherwise only a missing or false
      // value is set. A value that is already true, or not a boolean, then stays as it is.
      if (*decl.preview == Preview::always) {
        set = true;
      } else if (value == nullptr) {
        set = true;
      } else if (value->is_boolean() && !value->as_boolean()) {
        set = true;
        reopen = true;
      }
      if (!set) continue;
      Result<SetParamOutcome> edited =
          edit_set_param(working, id->as_string(), decl.path, "true", registry.manifests);
      if (!edited.ok()) continue;
      working = std::move(edited->text);
      changed = true;
      if (!reopen) continue;
      const std::string condition = "params." + decl.path;
      for (const PortSpec& port : manifest->port) {
        // For the path `a.b` only a condition that reads exactly `params.a.b` after trimming
        // matches, not a longer expression holding it.
        if (port.when && trim(*port.when) == condition) {
          result.reopened.push_back({id->as_string(), port.name});
        }
      }
    }
  }
  if (changed) result.text = std::move(working);
  return result;
}

}  // namespace velmor::cli
