/*
 * Builds the JSON that shows a run: one object per node with its drawings and picture names, and a
 * shared table of preview records keyed by picture name. `run_pictures_json` goes over the nodes
 * twice, first filling each node's object and then replacing the drawings of annotation nodes,
 * which read the finished objects of others. Previews are made only where the width callback asks
 * for one. `frame_picture_json` works on such a table afterwards and marks reduced pictures that a
 * callback has kept.
 */
#include "cli/pictures.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "cli/node_picture.hpp"
#include "cli/preview_encoding.hpp"
#include "manifest/registry.hpp"
#include "value/geometry.hpp"

namespace velmor::cli {

namespace {

// Homogeneous weights smaller than this in magnitude count as zero, which keeps `apply` from
// dividing by them.
constexpr double kTiny = 1e-12;

// Ports are keyed by name and fields by owner and name, so field `x` of port `p` becomes `p.x`. An
// unknown node or type gives an empty list, not an error.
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

// The pointer reaches into `result` and lives no longer than it does. The first output with the
// name decides: if it holds no image, the answer is null.
const Image* image_output(const NodeResult& result, std::string_view port) {
  for (const NamedValue& output : result.outputs) {
    if (output.name == port) return std::get_if<Image>(&output.value.variant());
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

// The first record under a name wins, so a picture shared by several nodes is encoded once. No
// callback, no wanted width or a failed encoding leaves `frames` without the name and reports
// nothing; a caller that needs the record must look for it afterwards.
void add_preview(nlohmann::json& frames, const std::string& name, const Image& image,
                 const PictureWidth& width, std::optional<std::string_view> frame_name) {
  if (frames.contains(name) || !width) return;
  const std::optional<std::uint32_t> wanted = width(name, frame_name);
  if (!wanted) return;
  Result<nlohmann::json> record = preview_to_json(image, *wanted);
  if (record.ok()) frames[name] = std::move(record).value();
}

bool same_placement(const Image& a, const Image& b) {
  return a.frame.width() == b.frame.width() && a.frame.height() == b.frame.height() &&
         a.transform == b.transform;
}

// The point through a transform, none when its weight is too small.
std::optional<std::pair<double, double>> apply(const Transform& t, double x, double y) {
  const auto& m = t.m;
  const double w = m[2][0] * x + m[2][1] * y + m[2][2];
  // With a bottom row of 0, 0, 1 the weight is 1 and the division changes nothing; with 0, 0, 2
  // both coordinates are halved.
  if (std::abs(w) < kTiny) return std::nullopt;
  return std::make_pair((m[0][0] * x + m[0][1] * y + m[0][2]) / w,
                        (m[1][0] * x + m[1][1] * y + m[1][2]) / w);
}

// Casting a double outside the target's range is undefined, so the limits are tested first. The
// negated test also sends NaN to 0. For example, -3.2 gives 0, 7.9 gives 7 and infinity gives the
// largest value.
std::uint32_t clamp_u32(double value) {
  if (!(value > 0)) return 0;
  if (value >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

// Walks the picture's pixels and carries each centre back into the map, so an enlarged map leaves
// no holes in the mask. With a map of 4 by 4 cells scaled by 10, pixel (25, 5) has its centre at
// (25.5, 5.5), which falls at (2.55, 0.55): column 2, row 0, index 2. A map whose transform has no
// inverse gives a mask of zeros.
Image label_map_highlight_mask(const LabelMap& map, std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> pixels(std::size_t(width) * height, 0);
  if (const std::optional<Transform> inverse = transform_inverse(map.transform())) {
    const double mw = map.width();
    const double mh = map.height();
    // The box around the four placed corners limits the walk to pixels the map can reach. It
    // starts inside out, so the first corner sets all four sides.
    double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
    for (const auto& [cx, cy] : {std::pair{0.0, 0.0}, {mw, 0.0}, {0.0, mh}, {mw, mh}}) {
      const auto placed = apply(map.transform(), cx, cy);
      // A corner that cannot be placed counts as infinitely far, which leaves the minimum alone
      // and pushes the maximum out to the picture's right and bottom edges.
      const double x = placed ? placed->first : INFINITY;
      const double y = placed ? placed->second : INFINITY;
      min_x = std::min(min_x, x);
      max_x = std::max(max_x, x);
      min_y = std::min(min_y, y);
      max_y = std::max(max_y, y);
    }
    const std::uint32_t x0 = clamp_u32(std::floor(min_x));
    const std::uint32_t y0 = clamp_u32(std::floor(min_y));
    const std::uint32_t x1 = std::min(clamp_u32(std::ceil(max_x)), width);
    const std::uint32_t y1 = std::min(clamp_u32(std::ceil(max_y)), height);
    const std::span<const std::uint16_t> classes = map.indices();
    for (std::uint32_t py = y0; py < y1; ++py) {
      for (std::uint32_t px = x0; px < x1; ++px) {
        const auto cell = apply(*inverse, px + 0.5, py + 0.5);
        if (!cell) continue;
        const auto [u, v] = *cell;
        // Written as a negated range test so that NaN is skipped too. It must come before the cast
        // below, which needs values of zero or more.
        if (!(u >= 0 && u < mw && v >= 0 && v < mh)) continue;
        const std::size_t at =
            std::size_t(std::floor(v)) * map.width() + std::size_t(std::floor(u));
        // Class 0 is background and stays dark; every other class becomes 255, so the mask does
        // not tell classes apart.
        if (at < classes.size() && classes[at] != 0) pixels[std::size_t(py) * width + px] = 255;
      }
    }
  }
  Image mask;
  if (Result<Frame> frame = Frame::create(width, height, FrameFormat::Mono8, std::move(pixels));
      frame.ok()) {
    mask.frame = std::move(frame).value();
  }
  return mask;
}

RunPictures run_pictures_json(const Pipeline& pipeline, const FrameResult& frame,
                              const std::vector<WorkingPicture>& working, const PictureWidth& width,
                              const OverlayHooks& hooks) {
  RunPictures out;
  for (const NodeResult& result : frame.nodes) {
    nlohmann::json object = nlohmann::json::object();
    object["vectors"] = hooks.overlay_json
                            ? hooks.overlay_json(result, captions_of(pipeline, result.id))
                            : nlohmann::json::array();
    // Stays empty for a node that shows no picture. The working picture and the label map
    // highlight below both depend on it, and are then left out.
    std::optional<std::string> frame_name;
    if (std::optional<PictureRef> shown =
            picture_shown_by_node(pipeline, frame, working, result.id)) {
      frame_name = picture_name(*shown);
      object["frame"] = *frame_name;
      if (std::optional<Image> image = picture_of(frame, *shown)) {
        add_preview(out.frames, *frame_name, *image, width, std::nullopt);
      }
    }
    const std::optional<std::size_t> index = node_index(pipeline, result.id);
    const std::string type_id = index ? pipeline.graph.nodes[*index].type_id : std::string();

    if (!result.outputs.empty() && !working.empty()) {
      for (const NamedValue& output : result.outputs) {
        const Image* image = std::get_if<Image>(&output.value.variant());
        if (image == nullptr) continue;
        const bool listed = std::any_of(
            working.begin(), working.end(),
            [&](const WorkingPicture& w) { return w.node == result.id && w.port == output.name; });
        if (!listed) continue;
        const std::string name = result.id + "." + output.name;
        const std::optional<Image> shown_image =
            frame_name ? picture_named(frame, *frame_name) : std::nullopt;
        // A working picture may stand in for the shown one only if both have the same size and
        // transform, since the node's drawings are laid over either.
        if (shown_image && same_placement(*shown_image, *image)) {
          add_preview(out.frames, name, *image, width, std::nullopt);
          // The preview may have been declined or have failed, so the key is set only when there
          // is a record to find under that name.
          if (out.frames.contains(name)) object["working"] = name;
        }
        // Only the first listed image output is considered, even when its placement did not match.
        break;
      }
    }

    bool picture_highlight = false;
    for (const NamedValue& output : result.outputs) {
      const Image* image = std::get_if<Image>(&output.value.variant());
      if (image == nullptr || !port_is_highlight(pipeline, type_id, output.name)) continue;
      const std::string name = result.id + "." + output.name;
      // Set whether or not a preview is made, unlike the label map case below, which sets the key
      // after the record is stored.
      object["highlight"] = name;
      std::optional<std::string_view> belongs;
      // The view borrows from `frame_name`, which outlives the call.
      if (frame_name) belongs = *frame_name;
      add_preview(out.frames, name, *image, width, belongs);
      picture_highlight = true;
      break;
    }
    // A label map is used only when no image output was a highlight, so a node has at most one
    // highlight.
    if (!picture_highlight) {
      for (const NamedValue& output : result.outputs) {
        const LabelMap* map = std::get_if<LabelMap>(&output.value.variant());
        if (map == nullptr || !port_is_highlight(pipeline, type_id, output.name)) continue;
        const std::optional<Image> shown_image =
            frame_name ? picture_named(frame, *frame_name) : std::nullopt;
        if (shown_image && width) {
          const std::string name = result.id + "." + output.name;
          // The width is asked for before the mask is built, so a declined preview costs no pixel
          // walk.
          if (const std::optional<std::uint32_t> wanted = width(name, *frame_name)) {
            const Image mask = label_map_highlight_mask(*map, shown_image->frame.width(),
                                                        shown_image->frame.height());
            Result<nlohmann::json> record = preview_to_json(mask, *wanted);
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

  // Needs a pass of its own because an annotation may name a node that comes later in the frame.
  // Results are written back as they come, so an annotation naming an earlier annotation sees that
  // one's replaced drawings.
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
    // Highlights are not gathered, so `frame_picture_json` passes them over unless one is named as
    // `extra`. A name shown by two nodes appears twice, which does no harm to the lookup there.
    for (const char* key : {"frame", "working"}) {
      const auto found = object.find(key);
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
    // Only reduced previews go on: a scale of 0.5 passes, while 0.9995 and 1 count as full size
    // and are skipped.
    if (scale == entry.end() || !scale->is_number() || !(scale->get<double>() < 0.999)) continue;
    if (std::find(shown.begin(), shown.end(), name) == shown.end()) continue;
    const std::optional<Image> image = picture_named(frame, nlohmann::json(name));
    if (!image) continue;
    // The entry gains `kept` only when the callback returns a value; otherwise it stays as it was.
    if (std::optional<std::string> kept = keep(name, *image)) entry["kept"] = *kept;
  }
}

}  // namespace velmor::cli
