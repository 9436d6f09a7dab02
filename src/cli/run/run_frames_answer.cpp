/*
 * Builds the JSON object that carries one frame's answer together with its pictures. The answer's
 * own JSON line is parsed back and extended with the per-node records and the encoded frames, then
 * with a preview picture or a note of which picture is absent. The second function calls the first
 * with one fixed width and the preview on, then passes the frames on so that the full pictures
 * behind them are kept. Preview entries are keyed "node.port", and that key links the members
 * together.
 */
#include "cli/run/run_frames_answer.hpp"

#include "cli/run/annotations.hpp"
#include "cli/run/kept_pictures.hpp"
#include "cli/run/node_picture.hpp"
#include "cli/shell/text_helpers.hpp"

namespace velmor::cli {

namespace {

constexpr std::uint32_t kFramePreviewWidth = 900;

// The first output of image type the node declares, in declaration order.
const PortDecl* first_image_output(const Pipeline& pipeline, std::string_view id) {
  // Null stands both for an id the graph does not have and for a node with no image output; the
  // caller skips the two alike.
  for (const NodeEntry& entry : pipeline.graph.nodes) {
    if (entry.id != id) continue;
    for (const PortDecl& port : entry.outputs) {
      if (port.port_type.kind == ValueTypeKind::Image) return &port;
    }
    return nullptr;
  }
  return nullptr;
}

}  // namespace

Result<nlohmann::json> run_answer_object(const Pipeline& pipeline, const FrameResult& frame,
                                         const std::vector<WorkingPicture>& working,
                                         const Answer& answer, const PictureWidth& width,
                                         bool preview, const PreviewEncoder& encode) {
  // The last argument turns off exceptions, so text that does not parse comes back as a discarded
  // value and is returned as an ordinary error.
  nlohmann::json object = nlohmann::json::parse(answer_json_line(answer), nullptr, false);
  if (object.is_discarded()) return Error("reading back the run's answer");
  if (!object.is_object()) return Error("the run's answer is not an object");

  RunPictures pictures =
      run_pictures_json(pipeline, frame, working, width, overlay_hooks(), encode);

  if (preview) {
    Result<ChosenOutput> chosen = choose_preview_picture(frame, std::nullopt);
    if (chosen.ok()) {
      const std::string key = chosen->node + "." + chosen->port;
      // A picture already encoded for its node keeps the width the caller chose; just a picture
      // not yet among the frames is encoded here, at 900.
      if (!pictures.frames.contains(key)) {
        const Image* image = value_get_if<Image>(&chosen->value.variant());
        if (image != nullptr) {
          VELMOR_TRY_ASSIGN(pictures.frames[key],
                            encode_preview(encode, *image, kFramePreviewWidth));
        }
      }
      object["node"] = chosen->node;
      object["port"] = chosen->port;
      object["frame"] = key;
      object["overlay_of"] = chosen->node;
    } else {
      // With nothing to preview, the nodes are walked in frame order and the first one whose first
      // image output is absent is reported. If `a` has its picture and `b` does not, the answer
      // names `b`; if none is absent, no member is added.
      for (const NodeResult& node : frame.nodes) {
        const PortDecl* port = first_image_output(pipeline, node.id);
        if (port == nullptr) continue;
        const Value value = node_result_output(node, port->name);
        if (!value.is_absent()) continue;
        object["node"] = node.id;
        object["port"] = port->name;
        object["no_picture"] = recorded_value_text(value);
        break;
      }
    }
  }
  // Moved in last, because the preview step above may still add an entry to the frames.
  object["nodes"] = std::move(pictures.nodes);
  object["frames"] = std::move(pictures.frames);
  return object;
}

Result<nlohmann::json> frames_answer(const std::filesystem::path& pipeline_path,
                                     const Pipeline& pipeline, const FrameResult& frame,
                                     const std::vector<WorkingPicture>& working,
                                     const Answer& answer) {
  const PictureWidth every = [](std::string_view, std::optional<std::string_view>) {
    return std::optional<std::uint32_t>(kFramePreviewWidth);
  };
  VELMOR_TRY_ASSIGN(nlohmann::json object,
                    run_answer_object(pipeline, frame, working, answer, every, true));
  const nlohmann::json nodes =
      object["nodes"].is_object() ? object["nodes"] : nlohmann::json::object();
  std::optional<std::string> extra;
  // The key is there when a preview was chosen; otherwise `extra` stays empty and the nodes' own
  // pictures alone are considered.
  if (object.contains("frame") && object["frame"].is_string()) {
    extra = object["frame"].get<std::string>();
  }
  // The full pictures behind the reduced ones are kept, so that zooming in can ask for a sharp
  // part of one without running the inspection again.
  frame_picture_json(keep_pictures_of(pipeline_path), frame, nodes, extra, object["frames"]);
  return object;
}

}  // namespace velmor::cli
