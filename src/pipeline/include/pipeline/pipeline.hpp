// A loaded inspection ready to run, the loads that make one from `pipeline.toml`, and the
// operations every run command uses on it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "graph/flow_graph.hpp"
#include "graph/flow_run.hpp"
#include "graph/frame_result.hpp"
#include "graph/node_context.hpp"
#include "manifest/registry.hpp"
#include "pipeline/authority.hpp"
#include "pipeline/decision.hpp"
#include "pipeline/variant.hpp"
#include "records/state_store.hpp"

namespace velmor {

// What the pipeline keeps of each node beside the flow graph's node table (same order).
struct NodeSource {
  std::size_t line = 1;       // of the node's `id` in pipeline.toml
  AuthorityGrants authority;  // the operator grants, by parameter path
  std::optional<std::string> label;
};

struct Pipeline {
  FlowGraph graph;                  // the node table (`graph.nodes`) and the problems
  std::vector<NodeSource> sources;  // one per node of `graph.nodes`
  std::shared_ptr<StateStore> shared;
  std::vector<std::string> variant_ids;
  VariantCell selected_variant;
  std::vector<Variable> variables;
  std::optional<LoadedVariants> variants;
  std::optional<std::string> active_variant;
  std::optional<std::filesystem::path> file;
  std::optional<std::filesystem::path> folder;
  ManifestRegistry manifests;
  // Set when a failed variant switch could not put every node back: the nodes no longer run the
  // settings the pipeline claims, so it refuses to run until it is loaded again.
  std::optional<std::string> unusable;

  const std::vector<Problem>& problems() const { return graph.problems; }
};

// What a load reads: a document's text, with the inspection folder its relative paths resolve
// against (none: they stay as written), or a pipeline file, whose folder is the inspection folder.
// The text is not copied: it must outlive the load.
struct PipelineSource {
  static PipelineSource text(std::string_view document,
                             std::optional<std::filesystem::path> folder = std::nullopt);
  static PipelineSource file(std::filesystem::path path);

  std::string_view document;                    // the text, when read from memory
  std::optional<std::filesystem::path> folder;  // with the text
  std::optional<std::filesystem::path> path;    // the file to read instead
};

// What a load is given beside its source and the registry.
struct PipelineLoadOptions {
  // The context every node is bound from; its state store (when set) supplies the stored
  // operator values and is handed to the pipeline.
  NodeContext context = NodeContext::create();
  std::optional<std::string> requested_variant;
  std::optional<std::string> input_picture;  // a picture to read instead of the camera
  // Records problems and puts an unconfigured node in place of each node that fails to bind,
  // configure or wire, instead of ending at the first.
  bool tolerant = false;
  // Types decision settings; without one, decision settings are not checked.
  DecisionTyper typer;
  // Where the notes about stored operator values are written; without a stream they are dropped.
  std::ostream* notes = nullptr;
};

// Loads an inspection. A file source is read whole (a failure under "reading pipeline file
// {path}"); its load failures come under "in pipeline file {path}" and the pipeline records the
// file.
Result<Pipeline> pipeline_load(const PipelineSource& source, const NodeRegistry& registry,
                               PipelineLoadOptions options);

// Each file setting of the type, resolved against the folder, in place.
Status resolve_file_params(toml::Value& params, const Manifest& manifest,
                           const std::filesystem::path& folder);

// (input name, settings value) for each input the manifest declares that the settings hold.
std::vector<std::pair<std::string, toml::Value>> collect_wires(const toml::Value& params,
                                                               const Manifest* manifest);

// Every `var.` reference must name a declared variable.
Status check_variable_references(const std::vector<NodeEntry>& nodes,
                                 const std::vector<Variable>& variables);

// One frame. A pipeline with problems is refused with its first problem's message.
Result<FrameResult> run_frame(Pipeline& pipeline, FrameState* state = nullptr);

// One frame stopping after node `until`; problems off the way to it do not refuse the run.
Result<FrameResult> run_frame_until(Pipeline& pipeline, std::string_view until,
                                    FrameState* state = nullptr);

// Every node's readiness; the not-ready ones as "{id}: {error}" lines in table order.
Status check_ready(const Pipeline& pipeline);

// What a variant switch did.
enum class VariantSwitch { unchanged, switched };

// Switches a loaded pipeline to another variant between frames: only nodes whose settings differ
// are reconfigured, all or nothing. A failure puts every touched node back; when even that fails
// the pipeline is marked unusable.
Result<VariantSwitch> pipeline_for_variant(Pipeline& pipeline, std::string_view requested);

// Configures one node of the pipeline with new settings; its port names must not change.
Status node_reconfigure(Pipeline& pipeline, std::size_t index, const toml::Value& params);

}  // namespace velmor
