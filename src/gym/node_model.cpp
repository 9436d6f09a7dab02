#include "gym/node_model.hpp"

#include <vector>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "gym/gym_paths.hpp"
#include "gym/run_folders.hpp"
#include "package/paths.hpp"
#include "toml/error.hpp"
#include "toml/parse.hpp"

namespace velmor::gym {

namespace {

namespace fs = std::filesystem;

class DiskNodeModelFiles final : public NodeModelFiles {
 public:
  Result<std::string> digest(const fs::path& model) override { return file_sha256(model); }
  Result<std::string> read_run_record(const fs::path& run_toml) override {
    return read_file(run_toml);
  }
};

// The table under `key`, or nullptr when it is absent or no table.
const toml::Table* table_at(const toml::Table& table, std::string_view key) {
  const toml::Value* value = table.find(key);
  return value != nullptr && value->is_table() ? &value->as_table() : nullptr;
}

// `params.{table}.{key}` of a node, or nullptr.
const toml::Value* param(const toml::Table& node, std::string_view table, std::string_view key) {
  const toml::Table* params = table_at(node, "params");
  const toml::Table* inner = params != nullptr ? table_at(*params, table) : nullptr;
  return inner != nullptr ? inner->find(key) : nullptr;
}

// The first element of the top-level `node` array that is a table whose `id` is `node_id`; the
// refusal listing every string id otherwise.
Result<const toml::Table*> find_node(const toml::Table& top, const std::string& node_id) {
  std::vector<std::string> ids;
  if (const toml::Value* nodes = top.find("node"); nodes != nullptr && nodes->is_array()) {
    for (const toml::Value& element : nodes->as_array()) {
      if (!element.is_table()) continue;
      const std::optional<std::string> id = element.as_table().find_text("id");
      if (!id) continue;
      if (*id == node_id) return &element.as_table();
      ids.push_back(*id);
    }
  }
  return Error(
      fmt::format("no node called `{}`. This pipeline has: {}", node_id, join_texts(ids, ", ")));
}

// Whether a TOML text can hold a string equal to `digest`. A string written without escapes
// holds exactly the bytes between its quotes, so without a backslash anywhere the digest must
// stand in the text as it is; a text with one may spell it with escapes and needs the parse.
bool could_hold(std::string_view text, std::string_view digest) {
  return text.find(digest) != std::string_view::npos || text.find('\\') != std::string_view::npos;
}

// Whether the run's `run.toml` pins `digest` for its model; a record that cannot be read, is not
// TOML or pins no digest pins nothing.
bool pins(const fs::path& run, const std::string& digest, NodeModelFiles& files) {
  Result<std::string> text = files.read_run_record(run / utf8_path(kRunToml));
  if (!text.ok() || !could_hold(*text, digest)) return false;
  Result<toml::Value> parsed = toml::parse_value(*text);
  if (!parsed.ok()) return false;
  const toml::Table* model = table_at(parsed->as_table(), "model");
  return model != nullptr && model->find_text("hash") == digest;
}

// The first project in path order holding a run that pins `digest`, and in it the newest one.
std::optional<ModelRun> run_pinning(const fs::path& inspection, const std::string& digest,
                                    NodeModelFiles& files) {
  for (const fs::path& project : project_folders(inspection)) {
    const std::vector<fs::path> runs = run_folders(project);
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
      if (pins(*run, digest, files)) {
        return ModelRun{path_last_component(project), project, path_last_component(*run)};
      }
    }
  }
  return std::nullopt;
}

}  // namespace

NodeModelFiles& disk_node_model_files() {
  static DiskNodeModelFiles files;
  return files;
}

Result<NodeModelAnswer> trace_node_model(const std::string& pipeline, const std::string& node_id,
                                         NodeModelFiles& files) {
  Result<std::string> text = read_file(utf8_path(pipeline));
  if (!text.ok()) return std::move(text).error();
  Result<toml::Value> parsed = toml::parse_value(*text);
  if (!parsed.ok()) {
    return Error::caused_by(pipeline + " is not TOML",
                            toml::to_error(*text, parsed.error(), ErrorKind::TomlRecord));
  }
  VELMOR_TRY_ASSIGN(const toml::Table* node, find_node(parsed->as_table(), node_id));

  NodeModelAnswer answer;
  answer.node = node_id;
  answer.cnn = node->find_text("type") == "cnn";
  if (const toml::Value* file = param(*node, "model", "file"); file && file->is_string()) {
    answer.model = file->as_string();
  }
  if (const toml::Value* threshold = param(*node, "run", "score_threshold")) {
    if (threshold->is_float()) answer.threshold = threshold->as_float();
    if (threshold->is_integer()) answer.threshold = static_cast<double>(threshold->as_integer());
  }
  if (answer.cnn && answer.model) {
    const fs::path inspection = pipeline_folder(utf8_path(pipeline));
    if (Result<std::string> digest = files.digest(inspection / utf8_path(*answer.model));
        digest.ok()) {
      answer.made_by = run_pinning(inspection, *digest, files);
    }
  }
  return answer;
}

}  // namespace velmor::gym
