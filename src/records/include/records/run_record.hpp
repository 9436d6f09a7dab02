// The run record: the stored account of one frame, every node with its status and its values in
// recorded form, and the last-run file in which the most recent single-frame run is kept.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "records/recorded.hpp"
#include "value/value.hpp"

namespace velmor {

// What the runner reports of one node of a frame, as far as a record needs it.
struct NodeOutcome {
  std::string id;
  std::string type_id;
  std::vector<std::pair<std::string, Value>> outputs;    // includes `status`
  std::vector<std::pair<std::string, Value>> variables;  // empty when none were recorded
  std::optional<std::string> fault;
  std::optional<std::string> absent_because;
  std::optional<std::string> branch;
  double elapsed_ms = 0;
  RunStatus run_status = RunStatus::ok;
};

// One frame's run: every node in flow order, skipped and absent ones included.
struct FrameOutcome {
  std::vector<NodeOutcome> nodes;
  double elapsed_ms = 0;
};

struct NodeRecord {
  std::string id;
  std::string kind;        // the node's type id
  std::string run_status;  // "ok", "absent", "skipped"; any text when read
  std::optional<std::string> fault;
  std::optional<std::string> absent_because;
  std::optional<std::string> branch;
  std::map<std::string, Recorded> outputs;    // by port name, byte order
  std::map<std::string, Recorded> variables;  // by variable name, byte order

  friend bool operator==(const NodeRecord&, const NodeRecord&) = default;
};

struct RunRecord {
  std::string pipeline;  // the pipeline path as the caller gave it
  std::optional<std::string> variant;
  std::optional<std::string> pipeline_hash;
  std::optional<std::string> mode;  // "author" for an authoring run
  std::vector<NodeRecord> nodes;

  friend bool operator==(const RunRecord&, const RunRecord&) = default;
};

RunRecord run_record_build(const std::filesystem::path& pipeline, const FrameOutcome& frame,
                           const std::optional<std::string>& variant);
RunRecord run_record_from_frame(const std::filesystem::path& pipeline, const FrameOutcome& frame);
RunRecord run_record_mark_author(RunRecord record);

// .velmor/{stem}.last-run.toml in the pipeline file's folder. Touches no file.
std::filesystem::path last_run_path(const std::filesystem::path& pipeline);

// The record's TOML text.
std::string run_record_text(const RunRecord& record);
// Reads a record from TOML text; a refusal is a TomlRecord error rendered over the text.
Result<RunRecord> run_record_parse(std::string_view text);

// Writes through a temporary file named with this process's id, then renames it into place.
Status run_record_write(const RunRecord& record, const std::filesystem::path& path);
Result<RunRecord> run_record_read(const std::filesystem::path& path);
// The last run of a pipeline file, or none whatever the reason.
std::optional<RunRecord> load_last_run(const std::filesystem::path& pipeline);

// True unless the record's pipeline_hash equals the digest of the pipeline file as it is now.
bool run_record_stale(const RunRecord& record, const std::filesystem::path& pipeline);

const NodeRecord* run_record_node(const RunRecord& record, std::string_view id);
const Recorded* run_record_output(const RunRecord& record, std::string_view id,
                                  std::string_view port);

// What the first name of a reference holds in the last run: `var` gives the context node's
// variables, any other name a node's outputs, both as a Record; what is missing is absent.
Value last_run_value(const RunRecord& record, const NodeRecord* context, std::string_view name);

}  // namespace velmor
