// Loading an inspection for a run: the node-type registry for a pipeline, and the load with this
// computer's context.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "cli/run/run_machine_context.hpp"
#include "cli/run/run_options.hpp"
#include "manifest/registry.hpp"
#include "pipeline/pipeline.hpp"

namespace velmor::cli {

// The built-in node types, without the plug-in nodes of any inspection.
Result<NodeRegistry> builtin_types_registry();

// Stops the program as an internal fault, "a manifest shipped in this crate must parse" and the
// registry's error, when the built-in types did not register: no user input can cause that.
void require_builtin_types(const Status& registered);

// The registry for a pipeline: the built-in types, then the plug-in nodes of its `nodes` folder.
Result<NodeRegistry> node_registry_for(const std::filesystem::path& pipeline);

// The load request of a command: the context (a fresh one when none is given), the variant
// asked for (--variant, else the state store's selection, else the inspection's default), the
// --input picture and the tolerant flag. The loader's notes go to standard error.
PipelineLoadOptions load_request(const RunOptions& options,
                                 const MachineContext& context = NodeContext::create());
// The request of a command that reads an inspection without running it, as it stands: no
// variant, no picture, and a load that keeps going past problems so that they can be listed.
PipelineLoadOptions tolerant_load_request();

// node_registry_for, then load_for_run_with_registry.
Result<Pipeline> load_for_run(const RunOptions& options, const MachineContext& context);

// Loads the pipeline file with the command's load request. With a working text (a copy of the
// file's text in which every node works out all its outputs) that text is loaded in the file's
// place, its paths relative to the file's folder.
Result<Pipeline> load_for_run_with_registry(
    const RunOptions& options, const MachineContext& context, const NodeRegistry& registry,
    const std::optional<std::string>& working_text = std::nullopt);

// open_machine_context, then load_for_run.
Result<Pipeline> prepare_run(const RunOptions& options);

}  // namespace velmor::cli
