/*
 * Keeps what a pipeline run produced in a TOML file beside the pipeline and answers questions from
 * it later. A record is built from a frame's outcome, turned into text and written, then read back
 * by load_last_run or run_record_read. The lookups at the end work on a loaded record and turn
 * recorded entries into live values again. The pipeline file's hash, stored when the record is
 * built, lets run_record_stale tell whether the file has changed since.
 */
#include "records/run_record.hpp"

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/path_text.hpp"
#include "records/recorded_toml.hpp"
#include "records/run_record_files.hpp"
#include "toml/document.hpp"
#include "toml/record.hpp"
#include "toml/text.hpp"

namespace velmor {
namespace {

// The map sorts by name, so outputs and variables appear in the file by name and not in the order
// the node gave them.
std::map<std::string, Recorded> recorded_map(
    const std::vector<std::pair<std::string, Value>>& entries) {
  std::map<std::string, Recorded> out;
  // A name given twice keeps its later value.
  for (const auto& [name, value] : entries) out.insert_or_assign(name, recorded_from_value(value));
  return out;
}

toml::Value recorded_table(const std::map<std::string, Recorded>& entries) {
  toml::Table t;
  for (const auto& [name, recorded] : entries) t.add(name, recorded_to_toml(recorded));
  return toml::Value::table(std::move(t));
}

// An unset optional leaves its key out, and the readers below declare those keys optional.
void add_text(toml::Table& t, const char* key, const std::optional<std::string>& text) {
  if (text) t.add(key, toml::Value::string(*text));
}

// Only the id, kind and run status are required. Keys have to match those that run_record_text
// writes.
const auto& node_reader() {
  using namespace toml;
  static const auto reader =
      RecordReader<NodeRecord>("NodeRecord")
          .required("id", &NodeRecord::id, read_string)
          .required("kind", &NodeRecord::kind, read_string)
          .required("run_status", &NodeRecord::run_status, read_string)
          .optional("fault", &NodeRecord::fault, read_string)
          .optional("absent_because", &NodeRecord::absent_because, read_string)
          .optional("branch", &NodeRecord::branch, read_string)
          .optional("outputs", &NodeRecord::outputs, map_of(read_recorded))
          .optional("variables", &NodeRecord::variables, map_of(read_recorded));
  return reader;
}

const auto& record_reader() {
  using namespace toml;
  static const auto reader =
      RecordReader<RunRecord>("RunRecord")
          .required("pipeline", &RunRecord::pipeline, read_string)
          .optional("variant", &RunRecord::variant, read_string)
          .optional("pipeline_hash", &RunRecord::pipeline_hash, read_string)
          .optional("mode", &RunRecord::mode, read_string)
          .required("nodes", &RunRecord::nodes, sequence_of(deferred(node_reader)));
  return reader;
}

}  // namespace

// Does not fail: a pipeline file that cannot be hashed just leaves `pipeline_hash` unset, and
// run_record_stale then treats the record as stale.
RunRecord run_record_build(const std::filesystem::path& pipeline, const FrameOutcome& frame,
                           const std::optional<std::string>& variant) {
  RunRecord record;
  record.pipeline = path_utf8(pipeline);
  record.variant = variant;
  // Hashes the file as it is on disk at this moment, not a copy held by the frame.
  auto digest = file_sha256(pipeline);
  if (digest.ok()) record.pipeline_hash = std::move(digest).value();
  record.nodes.reserve(frame.nodes.size());
  for (const NodeOutcome& node : frame.nodes) {
    NodeRecord out;
    out.id = node.id;
    out.kind = node.type_id;
    out.run_status = std::string(run_status_word(node.run_status));
    out.fault = node.fault;
    out.absent_because = node.absent_because;
    out.branch = node.branch;
    out.outputs = recorded_map(node.outputs);
    out.variables = recorded_map(node.variables);
    record.nodes.push_back(std::move(out));
  }
  return record;
}

RunRecord run_record_from_frame(const std::filesystem::path& pipeline, const FrameOutcome& frame) {
  return run_record_build(pipeline, frame, std::nullopt);
}

// Takes the record by value, so the caller's own copy is left unmarked unless it is moved in.
RunRecord run_record_mark_author(RunRecord record) {
  record.mode = "author";
  return record;
}

// For the pipeline jobs/a.toml this gives jobs/.velmor/a.last-run.toml.
std::filesystem::path last_run_path(const std::filesystem::path& pipeline) {
  return scratch_file_path(pipeline, ".last-run.toml");
}

// The order of the add calls is the order in the file within each group of plain keys. Nodes are
// tables, so each becomes a [[nodes]] block with its outputs under [nodes.outputs].
std::string run_record_text(const RunRecord& record) {
  toml::Table top;
  top.add("pipeline", toml::Value::string(record.pipeline));
  add_text(top, "variant", record.variant);
  add_text(top, "pipeline_hash", record.pipeline_hash);
  add_text(top, "mode", record.mode);
  toml::Array nodes;
  for (const NodeRecord& node : record.nodes) {
    toml::Table t;
    t.add("id", toml::Value::string(node.id));
    t.add("kind", toml::Value::string(node.kind));
    t.add("run_status", toml::Value::string(node.run_status));
    add_text(t, "fault", node.fault);
    add_text(t, "absent_because", node.absent_because);
    add_text(t, "branch", node.branch);
    t.add("outputs", recorded_table(node.outputs));
    // Empty variables are left out. Nothing is lost, as last_run_value answers the same for an
    // empty map as for a missing one.
    if (!node.variables.empty()) t.add("variables", recorded_table(node.variables));
    nodes.push_back(toml::Value::table(std::move(t)));
  }
  // Added even without nodes, where it is written as `nodes = []`, because run_record_parse
  // requires the key.
  top.add("nodes", toml::Value::array(std::move(nodes)));
  return toml_pretty_text(top);
}

Result<RunRecord> run_record_parse(std::string_view text) {
  return toml::read_text(text, record_reader());
}

Status run_record_write(const RunRecord& record, const std::filesystem::path& path) {
  const std::filesystem::path folder = path.parent_path();
  // A bare file name has an empty parent path, which means the current folder, so there is nothing
  // to create.
  if (!folder.empty()) {
    auto made = create_folders(folder);
    if (!made.ok())
      return std::move(made).error().context(fmt::format("creating {}", path_utf8(folder)));
  }
  // Rewritten on every frame and only a convenience for the next command: not worth a disk flush.
  return write_through_part(path, run_record_text(record), Flush::No);
}

Result<RunRecord> run_record_read(const std::filesystem::path& path) {
  // The size limit is handed to the file read, so it applies before any parsing starts.
  auto text = read_text_file(path, toml::kMaxDocumentBytes);
  if (!text.ok()) return std::move(text).error();
  auto record = run_record_parse(*text);
  if (!record.ok()) {
    return std::move(record).error().context(fmt::format("parsing {}", path_utf8(path)));
  }
  return record;
}

// Gives nothing for every kind of failure alike: no file, an unreadable one or one that does not
// parse. Callers that need the reason use run_record_read.
std::optional<RunRecord> load_last_run(const std::filesystem::path& pipeline) {
  auto record = run_record_read(last_run_path(pipeline));
  if (!record.ok()) return std::nullopt;
  return std::move(record).value();
}

// Leans towards stale: a record without a hash, or a pipeline that cannot be hashed now, counts as
// changed. Content is compared and not the file time, so saving the file unchanged keeps the
// record current.
bool run_record_stale(const RunRecord& record, const std::filesystem::path& pipeline) {
  if (!record.pipeline_hash) return true;
  auto digest = file_sha256(pipeline);
  return !digest.ok() || *digest != *record.pipeline_hash;
}

// Returns the first node with that id, or null. The pointer leads into `record`, so it must not
// outlive it or be kept across changes to its node list.
const NodeRecord* run_record_node(const RunRecord& record, std::string_view id) {
  for (const NodeRecord& node : record.nodes)
    if (node.id == id) return &node;
  return nullptr;
}

// Null means that either the node or the port is not in the record, and the two cases are not told
// apart. The pointer has the same lifetime limit as the one from run_record_node.
const Recorded* run_record_output(const RunRecord& record, std::string_view id,
                                  std::string_view port) {
  const NodeRecord* node = run_record_node(record, id);
  if (node == nullptr) return nullptr;
  auto it = node->outputs.find(std::string(port));
  return it == node->outputs.end() ? nullptr : &it->second;
}

// Resolves a name to a record of values. "var" is tested first and means the variables of
// `context`, so a node with that id is not reachable here. Any other name is taken as a node id.
Value last_run_value(const RunRecord& record, const NodeRecord* context, std::string_view name) {
  auto as_record = [](const std::map<std::string, Recorded>& entries) {
    Record out;
    for (const auto& [key, recorded] : entries)
      out.fields.push_back(RecordField{key, recorded_to_value(recorded)});
    return Value(std::move(out));
  };
  if (name == "var") {
    // `context` may be null when no node is at hand. That case and a node without variables both
    // end in the absence below, which tells the user to run again.
    if (context != nullptr && !context->variables.empty()) return as_record(context->variables);
    return Absence{AbsentReason::did_not_run,
                   "the last run did not record what the variables held here \u2014 run it again"};
  }
  // A node that ran without outputs gives an empty record. Only an id not in the record gives an
  // absence.
  if (const NodeRecord* node = run_record_node(record, name)) return as_record(node->outputs);
  return Absence{AbsentReason::did_not_run, fmt::format("'{}' was not part of the last run", name)};
}

}  // namespace velmor
