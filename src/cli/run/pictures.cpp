/*
 * Turns the results of one frame into two JSON maps: one object per node, holding its drawings and
 * the names of its pictures, and one preview record per picture name. Nodes refer to pictures by
 * name, so a picture shared by several nodes is encoded once. A first pass over the results fills
 * both maps, and a second lets annotation drawings replace what the first pass stored. Marking the
 * kept copies works on the finished maps, so it has to run after both passes.
 */
#include "cli/run/pictures.hpp"

#include <algorithm>
#include <utility>

#include "cli/run/node_picture.hpp"
#include "imaging/label_map_mask.hpp"
#include "imaging/preview_encoding.hpp"
#include "manifest/registry.hpp"

namespace velmor::cli {

namespace {

// Port captions are keyed by the bare port name and field captions by owner and field, so a field
// `area` of `blobs` becomes `blobs.area`. An unknown node or a type without a manifest gives an
// empty list, not an error.
Captions captions_of(const Pipeline& pipeline, std::string_view id) {
  Captions out;
  const std::optional<std::size_t> index = node_index(pipeline, id);
  if (!index) return out;
  const Manifest* manifest =
      manifest_registry_get(pipeline.manifests, pipeline.graph.nodes[*index].type_id);
  if (manifest == nullptr) return out;
  for (const PortSpec& port : manifest->port) {
    if (port.caption) out.emplace_back(port.name, *port.caption);
  }
  for (const FieldDecl& field : manifest->field) {
    if (field.caption) out.emplace_back(field.of + "." + field.name, *field.caption);
  }
  return out;
}

// The first output with the name decides: null means either that no output has it or that its
// value is not an image.
const Image* image_output(const NodeResult& result, std::string_view port) {
  for (const NamedValue& output : result.outputs) {
    if (output.name == port) return value_get_if<Image>(&output.value.variant());
  }
  return nullptr;
}

std::optional<Image> picture_of(const FrameResult& frame, const PictureRef& picture) {
  const NodeResult* result = frame_result_node(frame, picture.node);
  if (result == nullptr) return std::nullopt;
  const Image* image = image_output(*result, picture.port);
  if (image == nullptr) return std::nullopt;
  return *image;
}

void add_preview(nlohmann::json& frames, const std::string& name, const Image& image,
                 const PictureWidth& width, std::optional<std::string_view> frame_name,
                 const PreviewEncoder& encode) {
  // The first record under a name stays, which spares a second encoding. The test of `width`
  // matters because calling an empty std::function throws.
  if (frames.contains(name) || !width) return;
  const std::optional<std::uint32_t> wanted = width(name, frame_name);
  if (!wanted) return;
  Result<nlohmann::json> record = encode_preview(encode, image, *wanted);
  // A failed encoding adds no entry, so callers that publish the name only when it resolves must
  // look in `frames` afterwards.
  if (record.ok()) frames[name] = std::move(record).value();
}

}  // namespace

Result<nlohmann::json> encode_preview(const PreviewEncoder& encode, const Image& picture,
                                      std::uint32_t width) {
  return encode ? encode(picture, width) : imaging::preview_to_json(picture, width);
}

RunPictures run_pictures_json(const Pipeline& pipeline, const FrameResult& frame,
                              const std::vector<WorkingPicture>& working, const PictureWidth& width,
                              const OverlayHooks& hooks, const PreviewEncoder& encode) {
  RunPictures out;
  for (const NodeResult& result : frame.nodes) {
    nlohmann::json object = nlohmann::json::object();
    object["vectors"] = hooks.overlay_json
                            ? hooks.overlay_json(result, captions_of(pipeline, result.id))
                            : nlohmann::json::array();
    std::optional<std::string> frame_name;
    if (std::optional<PictureRef> shown =
            picture_shown_by_node(pipeline, frame, working, result.id)) {
      // The name is kept outside this block because the working picture and the highlight below
      // are both matched against the shown picture.
      frame_name = picture_name(*shown);
      object["frame"] = *frame_name;
      if (std::optional<Image> image = picture_of(frame, *shown)) {
        add_preview(out.frames, *frame_name, *image, width, std::nullopt, encode);
      }
    }
    const std::optional<std::size_t> index = node_index(pipeline, result.id);
    const std::string type_id = index ? pipeline.graph.nodes[*index].type_id : std::string();

    if (!result.outputs.empty() && !working.empty()) {
      for (const NamedValue& output : result.outputs) {
        const Image* image = value_get_if<Image>(&output.value.variant());
        if (image == nullptr) continue;
        const bool listed = std::any_of(
            working.begin(), working.end(),
            [&](const WorkingPicture& w) { return w.node == result.id && w.port == output.name; });
        if (!listed) continue;
        const std::string name = result.id + "." + output.name;
        const std::optional<Image> shown_image =
            frame_name ? picture_named(frame, *frame_name) : std::nullopt;
        // A working picture is offered only if it has the same placement as the shown one. Without
        // a shown picture there is nothing to compare with, and it is left out.
        if (shown_image && same_placement(*shown_image, *image)) {
          add_preview(out.frames, name, *image, width, std::nullopt, encode);
          // The name is published only once its record exists, whether added just now or by an
          // earlier node, so `working` never points at a missing entry.
          if (out.frames.contains(name)) object["working"] = name;
        }
        // Only the first listed image output is considered, even when its placement did not match.
        break;
      }
    }

    bool picture_highlight = false;
    for (const NamedValue& output : result.outputs) {
      const Image* image = value_get_if<Image>(&output.value.variant());
      if (image == nullptr || !port_is_highlight(pipeline, type_id, output.name)) continue;
      const std::string name = result.id + "." + output.name;
      // Unlike `working`, the name is set before the width rule is asked, so it can stand without
      // a record in `frames`.
      object["highlight"] = name;
      std::optional<std::string_view> belongs;
      if (frame_name) belongs = *frame_name;
      add_preview(out.frames, name, *image, width, belongs, encode);
      picture_highlight = true;
      break;
    }
    // A label map serves as highlight only when no image output did. It has to be drawn as a mask
    // first, at the pixel size of the shown picture, so without that picture the node gets no
    // highlight from it.
    if (!picture_highlight) {
      for (const NamedValue& output : result.outputs) {
        const LabelMap* map = std::get_if<LabelMap>(&output.value.variant());
        if (map == nullptr || !port_is_highlight(pipeline, type_id, output.name)) continue;
        const std::optional<Image> shown_image =
            frame_name ? picture_named(frame, *frame_name) : std::nullopt;
        if (shown_image && width) {
          const std::string name = result.id + "." + output.name;
          // The width is asked for before the mask is built, so a highlight the caller leaves out
          // costs no drawing.
          if (const std::optional<std::uint32_t> wanted = width(name, *frame_name)) {
            const Image mask = imaging::label_map_highlight_mask(*map, shown_image->frame.width(),
                                                                 shown_image->frame.height());
            Result<nlohmann::json> record = encode_preview(encode, mask, *wanted);
            if (record.ok()) {
              out.frames[name] = std::move(record).value();
              object["highlight"] = name;
            }
          }
        }
        break;
      }
    }
    out.nodes[result.id] = std::move(object);
  }

  // This needs a pass of its own: the drawings are worked out from the complete node map and may
  // belong to a node other than the one being visited. Using find instead of the index operator
  // keeps an unknown name from creating a new node object.
  for (const NodeResult& result : frame.nodes) {
    std::optional<std::pair<std::string, nlohmann::json>> drawings =
        annotation_drawings(pipeline, frame, out.nodes, result, hooks);
    if (!drawings) continue;
    auto entry = out.nodes.find(drawings->first);
    if (entry != out.nodes.end() && entry->is_object())
      (*entry)["vectors"] = std::move(drawings->second);
  }
  return out;
}

std::vector<std::string> shown_picture_names(const nlohmann::json& nodes) {
  std::vector<std::string> names;
  if (!nodes.is_object()) return names;
  for (const auto& [id, object] : nodes.items()) {
    if (!object.is_object()) continue;
    for (const char* key : {"frame", "working"}) {
      const auto found = object.find(key);
      // Names can repeat when nodes share a picture, which does no harm to the membership test
      // made on this list.
      if (found != object.end() && found->is_string()) names.push_back(found->get<std::string>());
    }
  }
  return names;
}

void frame_picture_json(const KeepPicture& keep, const FrameResult& frame,
                        const nlohmann::json& nodes, const std::optional<std::string>& extra,
                        nlohmann::json& frames) {
  std::vector<std::string> shown = shown_picture_names(nodes);
  if (extra) shown.push_back(*extra);
  if (!frames.is_object() || !keep) return;
  for (auto& [name, entry] : frames.items()) {
    if (!entry.is_object()) continue;
    const auto scale = entry.find("scale");
    // A record at scale 0.5 goes on to be kept, while one at 1.0 already has full resolution and
    // is skipped. A record without a numeric scale is skipped too.
    if (scale == entry.end() || !scale->is_number() || !(scale->get<double>() < 0.999)) continue;
    if (std::find(shown.begin(), shown.end(), name) == shown.end()) continue;
    const std::optional<Image> image = picture_named(frame, nlohmann::json(name));
    if (!image) continue;
    // When the callback gives no name, the entry stays unmarked and the reduced preview still
    // stands.
    if (std::optional<std::string> kept = keep(name, *image)) entry["kept"] = *kept;
  }
}

}  // namespace velmor::cli
