/*
 * Assembles what a pipeline load needs and performs it: a node registry, a set of load options and
 * the source text or file. The registry is filled with the built-in types, then with those found
 * beside the pipeline. The load options combine the run's flags with the machine context. The
 * simplest entry point opens the context itself, and the others let a caller bring a context, a
 * registry or an edited text.
 */
#include "cli/run/run_load.hpp"

#include <iostream>

#include "cli/shell/internal_fault.hpp"
#include "node_host/plugin_nodes.hpp"
#include "nodes/builtin_registry.hpp"
#include "nodes/comms/comms_nodes.hpp"
#include "package/paths.hpp"

namespace velmor::cli {
namespace fs = std::filesystem;

// A built-in type that does not register is a fault of the program, not of the user's files, so it
// goes to the internal fault path and not into a returned error.
void require_builtin_types(const Status& registered) {
  if (registered.ok()) return;
  internal_fault("a manifest shipped in this crate must parse: " + registered.error().text());
}

Result<NodeRegistry> builtin_types_registry() {
  // The handler is installed before any manifest is registered, so it is in place whenever one of
  // them is first loaded.
  NodeRegistry registry = registry_new();
  // A shipped manifest is loaded when first asked for; one that does not load is the same fault.
  registry.manifests.set_fault_handler([](const Error& error) { require_builtin_types(error); });
  require_builtin_types(nodes::register_builtin_nodes(registry));
  require_builtin_types(nodes::comms_node_manifests(registry));
  return registry;
}

Result<NodeRegistry> node_registry_for(const fs::path& pipeline) {
  VELMOR_TRY_ASSIGN(NodeRegistry registry, builtin_types_registry());
  // The inspection's own types come after the built-in ones, so that an alias of a plug-in that
  // names a built-in type is refused.
  VELMOR_CHECK(node_host::register_inspection_nodes(registry, pipeline_folder(pipeline)));
  return registry;
}

PipelineLoadOptions load_request(const RunOptions& options, const MachineContext& context) {
  PipelineLoadOptions load;
  load.context = context;
  // An explicit variant wins over the one in the state store: with "b" asked for and "a" stored,
  // "b" is loaded. With neither, the request is left unset.
  if (options.variant) {
    load.requested_variant = options.variant;
  } else if (context.state && context.state->variant) {
    load.requested_variant = context.state->variant;
  }
  load.input_picture = options.input;
  load.tolerant = options.tolerant;
  load.notes = &std::cerr;
  return load;
}

PipelineLoadOptions tolerant_load_request() {
  RunOptions options;
  options.tolerant = true;
  return load_request(options);
}

Result<Pipeline> load_for_run(const RunOptions& options, const MachineContext& context) {
  VELMOR_TRY_ASSIGN(NodeRegistry registry, node_registry_for(options.pipeline));
  return load_for_run_with_registry(options, context, registry);
}

Result<Pipeline> load_for_run_with_registry(const RunOptions& options,
                                            const MachineContext& context,
                                            const NodeRegistry& registry,
                                            const std::optional<std::string>& working_text) {
  // Without a working text the file itself is the source, and the load learns its path from there.
  if (!working_text) {
    return pipeline_load(PipelineSource::file(options.pipeline), registry,
                         load_request(options, context));
  }
  // The text has no path of its own, so the pipeline's folder goes with it, and the file is set by
  // hand after the load to match a pipeline read from disk.
  VELMOR_TRY_ASSIGN(
      Pipeline pipeline,
      pipeline_load(PipelineSource::text(*working_text, pipeline_folder(options.pipeline)),
                    registry, load_request(options, context)));
  pipeline.file = options.pipeline;
  return pipeline;
}

Result<Pipeline> prepare_run(const RunOptions& options) {
  VELMOR_TRY_ASSIGN(MachineContext context, open_machine_context(options));
  return load_for_run(options, context);
}

}  // namespace velmor::cli
