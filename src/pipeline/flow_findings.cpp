/*
 * Gathers authoring findings from a loaded pipeline and, apart from that, looks for a controller
 * that gets verdicts without a trust signal. checks_flow makes three passes over the same node
 * table and appends to one result, matching a node to its source line through its index in that
 * table. The last pass builds a scope for each node and hands it to check_evaluate, whose outcome
 * decides which of the two lists grows. lint_controller_trust shares no state with it and follows
 * each controller writer's wires back to the outputs they read. Both take the pipeline as const.
 */
#include "pipeline/flow_findings.hpp"

#include <fmt/format.h>

#include "graph/flow_graph_search.hpp"
#include "graph/node_unconfigured.hpp"
#include "value/value_type.hpp"

namespace velmor {
namespace {

// Copied into the finding unformatted, so `‹id›` reaches the reader as a placeholder; the message
// is what names the node.
constexpr std::string_view kOffTheFlowExplain =
    "`skipped` means *this does not apply to this part*, so a verdict leaves it out — which means "
    "a check that fell off the flow stops nothing and says nothing. Draw an arrow into it (`velmor "
    "connect <from> ‹id›`), or remove it.\n\nA warning rather than an error on purpose: a node "
    "exists before it is connected, and that is the ordinary state in authoring.";

constexpr std::string_view kDisabledExplain =
    "The flow passes through a switched-off node as if it had run, so what comes after it still "
    "runs. What it would have measured or decided is absent, never `skipped`: a verdict over it "
    "reads `none`, not `pass`, and the `status` node says the inspection cannot be believed. A "
    "part is never passed by a check somebody switched off.\n\nSwitch it back on with `velmor "
    "enable <pipeline> ‹id›`.";

// Findings built here are always warnings, so on their own they never make lint_has_no_errors
// false. `source` stays unset.
LintFinding flow_finding(std::string check, std::string message, std::string_view explain,
                         const std::string& node, std::size_t line) {
  LintFinding finding;
  finding.check = std::move(check);
  finding.message = std::move(message);
  finding.node = node;
  finding.explain = std::string(explain);
  finding.line = line;
  finding.severity = Severity::warning;
  return finding;
}

}  // namespace

Result<FlowFindings> checks_flow(const Pipeline& pipeline, const ManifestRegistry& manifests,
                                 const RunRecord* last_run,
                                 const std::optional<std::filesystem::path>& folder) {
  const auto& nodes = pipeline.graph.nodes;
  FlowFindings out;
  for (const std::string& id : unreachable_nodes(pipeline.graph)) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i].id == id) {
        line = node_line(pipeline, i);
        break;
      }
    }
    out.findings.push_back(flow_finding(
        "off_the_flow",
        fmt::format("nothing points at `{}`, so the flow never reaches it and every output it has "
                    "reports `skipped`",
                    id),
        kOffTheFlowExplain, id, line));
  }
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].enabled) continue;
    out.findings.push_back(flow_finding(
        "disabled",
        fmt::format("`{}` is switched off (`enabled = false`), so it does not run: everything it "
                    "would produce is absent, and every node reading it is absent too",
                    nodes[i].id),
        kDisabledExplain, nodes[i].id, node_line(pipeline, i)));
  }
  // Switched-off nodes are not skipped here, so one node can have a `disabled` finding and
  // findings from its declared checks.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Manifest* manifest = manifest_registry_get(manifests, nodes[i].type_id);
    if (manifest == nullptr) continue;
    // The scope only points at the caller's objects, and `node` must index the same table that
    // AuthorScope::entry() reads.
    AuthorScope scope;
    scope.pipeline = &pipeline;
    scope.node = i;
    scope.manifest = manifest;
    scope.manifests = &manifests;
    scope.last_run = last_run;
    scope.folder = folder ? &*folder : nullptr;
    // A node whose settings did not configure is reported by its configure problem. Its checks
    // read those same settings, so one that cannot be evaluated on them is left undecided
    // instead of ending the pass for every other node.
    const bool unconfigured = dynamic_cast<const UnconfiguredNode*>(nodes[i].node.get()) != nullptr;
    for (const CheckDecl& check : manifest->check) {
      Result<CheckOutcome> evaluated = check_evaluate(scope, check);
      if (!evaluated.ok()) {
        // Returning here discards every finding gathered so far: the caller gets either the error
        // or the full result.
        if (!unconfigured) return std::move(evaluated).error();
        out.undecided.push_back(UndecidedCheck{nodes[i].id, check.id, evaluated.error().text()});
        continue;
      }
      CheckOutcome& outcome = *evaluated;
      // An outcome holding neither alternative (std::monostate) adds nothing to either list.
      if (auto* finding = std::get_if<LintFinding>(&outcome)) {
        out.findings.push_back(std::move(*finding));
      } else if (auto* undecided = std::get_if<UndecidedCheck>(&outcome)) {
        out.undecided.push_back(std::move(*undecided));
      }
    }
  }
  return out;
}

std::optional<std::string> lint_controller_trust(const Pipeline& pipeline) {
  const auto& nodes = pipeline.graph.nodes;
  const NodeIdMap ids = index_nodes_by_id(nodes);
  for (const NodeEntry& entry : nodes) {
    // The null test must come first, since an entry may hold no node to ask for traits.
    if (!entry.node || !entry.node->traits().writes_controller) continue;
    std::vector<std::string> verdict_reads;
    // Judged over all wires of the node before deciding, so a trust signal on the last wire still
    // covers a verdict read on the first.
    bool trusted = false;
    for (const Wire& wire : entry.wires) {
      for (const Reference& reference : wire.refs) {
        auto found = ids.find(reference.node);
        // A reference to an unknown id counts neither as a verdict nor as trust.
        if (found == ids.end()) continue;
        const NodeEntry& source = nodes[found->second];
        const std::string port = reference.port.value_or("");
        // Matched by port name alone, whichever node it belongs to, even one whose entry holds no
        // node.
        if (port == "status") {
          trusted = true;
        } else if (source.node) {
          const std::optional<std::string>& trust = source.node->traits().trust_port;
          if (trust && *trust == port) trusted = true;
        }
        // Runs whether or not the port gave trust, so one reference can count as both. The first
        // output with the name settles its kind.
        for (const PortDecl& output : source.outputs) {
          if (output.name != port) continue;
          if (output.port_type.kind == ValueTypeKind::Status) {
            verdict_reads.push_back(reference_text(reference));
          }
          break;
        }
      }
    }
    // Two verdict reads and no trust give one message naming both, joined by " and "; two reads
    // and one trust port give none.
    if (!verdict_reads.empty() && !trusted) {
      return fmt::format(
          "node '{}' writes {} to a controller, but nothing tells that controller whether the run "
          "can be believed. Add a `status` node and wire its `ok` port here too: without it the "
          "controller reads `pass` from a frame where every check was skipped, and cannot tell a "
          "part to scrap from a machine to look at.",
          entry.id, fmt::join(verdict_reads, " and "));
    }
  }
  return std::nullopt;
}

}  // namespace velmor
