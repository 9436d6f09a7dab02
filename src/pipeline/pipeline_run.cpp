// Running a loaded pipeline, its readiness, and switching it to another variant between frames.
#include <set>

#include "manifest/param_path.hpp"
#include "package/paths.hpp"
#include "pipeline/pipeline.hpp"

namespace velmor {
namespace {

// The runner's view of the pipeline's state store.
class StoreFrameState final : public FrameState {
 public:
  // Holds a plain reference, so the store must outlive this object. run_with_state creates it on
  // the stack for a single run.
  explicit StoreFrameState(StateStore& store) : store_(store) {}
  void begin_frame(std::optional<std::uint64_t> clock_ms) override {
    state_begin_frame(store_, clock_ms);
  }
  Value variable_value(std::string_view name) const override {
    return state_get_variable(store_, name);
  }

 private:
  StateStore& store_;
};

FrameResult run_with_state(Pipeline& pipeline, FrameState* state,
                           std::optional<std::string_view> until) {
  // A state passed by the caller takes precedence over the pipeline's own store. With neither, the
  // runner receives a null state.
  if (state == nullptr && pipeline.shared) {
    StoreFrameState own(*pipeline.shared);
    return flow_run(pipeline.graph, &own, until);
  }
  return flow_run(pipeline.graph, state, until);
}

// Whether `to` can be reached from `from` by following arrows.
bool reaches(const std::vector<NodeEntry>& nodes, std::string_view from, std::string_view to) {
  // Depth-first search over the arrows; `seen` keeps it from going round forever when they form a
  // loop. An unknown id at either end gives false. The start is not compared with `to`, so a node
  // reaches itself only through a loop, and run_frame_until handles equal ids on its own.
  const NodeIdMap ids = index_nodes_by_id(nodes);
  auto start = ids.find(std::string(from));
  if (start == ids.end() || ids.find(std::string(to)) == ids.end()) return false;
  std::vector<std::size_t> stack{start->second};
  std::set<std::size_t> seen{start->second};
  while (!stack.empty()) {
    const std::size_t at = stack.back();
    stack.pop_back();
    for (std::string_view target : next_targets(nodes[at])) {
      if (target == to) return true;
      auto it = ids.find(std::string(target));
      if (it != ids.end() && seen.insert(it->second).second) stack.push_back(it->second);
    }
  }
  return false;
}

std::vector<std::string> port_names(const std::vector<PortDecl>& inputs,
                                    const std::vector<PortDecl>& outputs) {
  std::vector<std::string> names;
  for (const PortDecl& p : inputs) names.push_back(p.name);
  for (const PortDecl& p : outputs) names.push_back(p.name);
  return names;
}

}  // namespace

Result<FrameResult> run_frame(Pipeline& pipeline, FrameState* state) {
  // An unusable pipeline is refused before its problems are looked at. After that a single problem
  // anywhere blocks the whole frame, which is stricter than run_frame_until.
  if (pipeline.unusable) return Error(*pipeline.unusable);
  if (!pipeline.problems().empty()) return Error(pipeline.problems().front().message);
  return run_with_state(pipeline, state, std::nullopt);
}

Result<FrameResult> run_frame_until(Pipeline& pipeline, std::string_view until, FrameState* state) {
  if (pipeline.unusable) return Error(*pipeline.unusable);
  // Only problems that can affect the way to `until` stop the run. In a chain a, b, c, a fault on
  // c does not block a run until b, but a fault on a does. A fault on `until` itself is passed
  // over, and one without a node always blocks.
  for (const Problem& problem : pipeline.problems()) {
    if (!problem.node) return Error(problem.message);
    if (*problem.node == until) continue;
    if (reaches(pipeline.graph.nodes, *problem.node, until)) return Error(problem.message);
  }
  return run_with_state(pipeline, state, until);
}

Status check_ready(const Pipeline& pipeline) {
  std::string lines;
  // Goes through every node instead of stopping at the first, so the caller gets one line for each
  // node that is not ready.
  for (const NodeEntry& entry : pipeline.graph.nodes) {
    if (auto error = entry.node->readiness()) {
      if (!lines.empty()) lines += '\n';
      lines += entry.id + ": " + error->text();
    }
  }
  if (lines.empty()) return ok();
  return Error(lines);
}

// Configures the live node but leaves `entry.params` alone; storing the new params is up to the
// caller. `index` must be within the graph, as it is not checked.
Status node_reconfigure(Pipeline& pipeline, std::size_t index, const toml::Value& params) {
  NodeEntry& entry = pipeline.graph.nodes[index];
  toml::Value settings = params;
  std::optional<std::filesystem::path> folder = pipeline.folder;
  if (!folder && pipeline.file) folder = pipeline_folder(*pipeline.file);
  const Manifest* manifest = manifest_registry_get(pipeline.manifests, entry.type_id);
  if (manifest != nullptr && folder)
    VELMOR_CHECK(resolve_file_params(settings, *manifest, *folder));
  // By the time the ports are compared the node already runs the new settings, so an error below
  // does not mean it is unchanged. pipeline_for_variant therefore reconfigures the failed node as
  // well.
  VELMOR_TRY_ASSIGN(NodePorts ports, entry.node->configure(settings));
  if (port_names(ports.inputs, ports.outputs) != port_names(entry.inputs, entry.outputs)) {
    return Error("its ports came out different, which the load checked could not happen");
  }
  std::vector<std::string> kept;
  for (const PortDecl& p : entry.outputs) {
    if (p.worked_out) kept.push_back(p.name);
  }
  // The choice of outputs is handed over again after each configure, from the flags set at load.
  // It is skipped when no output was left out.
  if (kept.size() < entry.outputs.size()) entry.node->read_fields(kept);
  return ok();
}

Result<VariantSwitch> pipeline_for_variant(Pipeline& pipeline, std::string_view requested) {
  if (!pipeline.variants) {
    return Error("variant '" + std::string(requested) +
                 "' was asked for and this pipeline declares none. Add `[[variant]]` blocks and "
                 "a `default_variant`.");
  }
  if (pipeline.unusable) return Error(*pipeline.unusable);
  const LoadedVariants& variants = *pipeline.variants;
  VELMOR_TRY_ASSIGN(const LoadedVariant* target, variant_choice(variants, requested));
  std::optional<std::string_view> active;
  if (pipeline.active_variant) active = *pipeline.active_variant;
  VELMOR_TRY_ASSIGN(const LoadedVariant* current, variant_choice(variants, active));
  // Asking for the variant already running returns before any node is touched.
  if (target->id == current->id) return VariantSwitch::unchanged;

  const std::vector<std::string> ids =
      variant_diff_node_ids(variant_diff(variants, *current, *target));
  std::vector<std::pair<std::size_t, toml::Value>> switched;  // index, old settings
  auto& nodes = pipeline.graph.nodes;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // Nodes on which the two variants agree are not reconfigured. The binary search needs `ids` in
    // sorted order.
    if (!std::binary_search(ids.begin(), ids.end(), nodes[i].id)) continue;
    toml::Value next = nodes[i].params;
    Status step = variant_apply(next, *target, nodes[i].id);
    if (step.ok()) step = node_reconfigure(pipeline, i, next);
    if (step.ok()) {
      // The old params are kept for a possible rollback, and the new ones are stored only after
      // the node has accepted them. The failing node's entry therefore still holds its old params
      // below.
      switched.emplace_back(i, std::move(nodes[i].params));
      nodes[i].params = std::move(next);
      continue;
    }
    // Put back every node already switched and the one that failed (a failed configuration may
    // have left it half set up). A node that cannot be put back leaves the pipeline running
    // settings nobody asked for, so it is marked unusable until it is loaded again.
    std::vector<std::string> stuck;
    if (!node_reconfigure(pipeline, i, nodes[i].params).ok()) stuck.push_back(nodes[i].id);
    for (auto& [index, old] : switched) {
      if (!node_reconfigure(pipeline, index, old).ok()) stuck.push_back(nodes[index].id);
      nodes[index].params = std::move(old);
    }
    if (!stuck.empty()) {
      std::string list;
      for (const std::string& id : stuck) list += (list.empty() ? "'" : ", '") + id + "'";
      pipeline.unusable = "a switch from variant '" + current->id + "' to '" + target->id +
                          "' failed and node " + list +
                          " could not be put back, so this pipeline no longer runs the variant "
                          "it says it does. Load it again before running it.";
    }
    // The caller gets the error that stopped the switch even when the rollback failed too; that
    // second failure shows up through `unusable` on the next run or switch.
    return std::move(step).error().context("configuring node '" + nodes[i].id + "' for variant '" +
                                           target->id + "'");
  }
  *pipeline.selected_variant = target->id;
  // The records of the current variant change only after every affected node has switched, so a
  // failed switch leaves them naming the old one.
  pipeline.active_variant = target->id;
  return VariantSwitch::switched;
}

}  // namespace velmor
