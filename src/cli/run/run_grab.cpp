/*
 * Runs an inspection as far as one named node and returns the picture that node read, with the
 * node's outputs. It opens the machine context, loads the pipeline, checks the id, runs, and then
 * traces the node's input back to the output that supplied it. Each stage can end the grab with
 * its own error, so an unknown id is refused before anything is run.
 */
#include "cli/run/run_grab.hpp"

#include "base/path_text.hpp"
#include "cli/run/node_picture.hpp"
#include "cli/run/run_load.hpp"
#include "cli/run/run_machine_context.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/write_back.hpp"

namespace velmor::cli {

Result<GrabbedPicture> grab_node_picture(const std::string& pipeline_text, std::string_view id) {
  RunOptions options;
  VELMOR_TRY_ASSIGN(options.pipeline, pipeline_arg(pipeline_text));
  options.accumulate = false;
  options.tolerant = true;
  VELMOR_TRY_ASSIGN(MachineContext context, open_machine_context(options));
  // Attached before the load, which is handed the context as it stands; read-only, so that a grab
  // does not use up pictures of a folder source.
  attach_folder_positions(context, options.pipeline, true);

  VELMOR_TRY_ASSIGN(const NodeRegistry registry, node_registry_for(options.pipeline));
  VELMOR_TRY_ASSIGN(const DeclaredParams declared,
                    collect_declared_params(options.pipeline, registry));
  // The text collected with the declared parameters is loaded in place of the file's own, when
  // there is one.
  VELMOR_TRY_ASSIGN(Pipeline pipeline,
                    load_for_run_with_registry(options, context, registry, declared.text));

  bool known = false;
  std::string ids;
  // The ids are gathered even after a match, since the refusal below lists them, as in "it has
  // cam, blob".
  for (const NodeEntry& entry : pipeline.graph.nodes) {
    known = known || entry.id == id;
    if (!ids.empty()) ids += ", ";
    ids += entry.id;
  }
  if (!known) {
    return Error("there is no node `" + std::string(id) + "` in " + path_utf8(options.pipeline) +
                 ": it has " + ids);
  }
  Result<FrameResult> run = run_frame_until(pipeline, id);
  if (!run.ok()) return std::move(run).error().context("running the inspection");
  const FrameResult& frame = *run;

  const std::optional<PictureRef> source = picture_read_by_node(pipeline, frame, id);
  if (!source) {
    return Error("`" + std::string(id) +
                 "` was handed no picture on this run, so there is nothing to keep");
  }
  // The picture belongs to the node that produced it, not to the one asked about. A source without
  // a result gives a default value, so both cases meet the one image check below.
  const NodeResult* from = frame_result_node(frame, source->node);
  const Value value = from ? node_result_output(*from, source->port) : Value();
  const Image* picture = value_get_if<Image>(&value.variant());
  if (picture == nullptr) {
    return Error("`" + source->node + "." + source->port +
                 "` has no picture on this run: `velmor explain` says why");
  }
  // The result holds its picture by value because the frame ends with this function. The outputs
  // stay empty if the frame has no result for the node.
  GrabbedPicture grabbed{*picture, {}};
  if (const NodeResult* node = frame_result_node(frame, id)) grabbed.outputs = node->outputs;
  return grabbed;
}

}  // namespace velmor::cli
