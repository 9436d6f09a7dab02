/*
 * Draws a region's outline and a cross at a found point onto an RGB copy of the input image, saves
 * the copy to a file and passes it on as the output. configure must have stored the path before
 * run. When the marks were measured in another picture, run builds maps between the two from their
 * transforms. Drawing can be skipped, and so can saving, but the output image is still produced in
 * both cases.
 */
#include "nodes/debug_overlay_sink_node.hpp"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "base/path_text.hpp"
#include "imaging/map_through.hpp"
#include "imaging/overlay_drawing.hpp"
#include "imaging/picture_codec.hpp"
#include "nodes/node_params.hpp"
#include "os/file_system.hpp"
#include "value/value_type.hpp"

namespace velmor::nodes {
namespace {

struct OverlayParams {
  std::string path;
};

const auto& overlay_params_reader() {
  static const auto reader = toml::RecordReader<OverlayParams>("Params").required(
      "path", &OverlayParams::path, toml::read_string);
  return reader;
}

// A region is outlined in yellow when a point was found and in orange when none was; the cross on
// the point is red.
constexpr std::uint8_t kYellow[3] = {255, 255, 0};
constexpr std::uint8_t kOrange[3] = {255, 128, 0};
constexpr std::uint8_t kRed[3] = {255, 0, 0};

}  // namespace

Status DebugOverlaySinkNode::bind(const NodeContext& context) {
  state_ = context.state;
  return ok();
}

Result<NodePorts> DebugOverlaySinkNode::configure(const toml::Value& params) {
  VELMOR_TRY_ASSIGN(OverlayParams settings,
                    read_node_params("debug_overlay_sink", params, overlay_params_reader()));
  VELMOR_TRY_ASSIGN(
      NodePorts ports,
      node_check_ports({input_port("image", ValueType::of(ValueTypeKind::Image)),
                        input_port("position", ValueType::of(ValueTypeKind::Point), false),
                        input_port("region", ValueType::of(ValueTypeKind::Region), false),
                        input_port("measured_in", ValueType::of(ValueTypeKind::Transform), false)},
                       {output_port("image", ValueType::of(ValueTypeKind::Image))}));
  // Stored only after the settings and ports are accepted, so a refused first configure leaves run
  // refusing too.
  path_ = std::move(settings.path);
  return ports;
}

Result<NodeAnswer> DebugOverlaySinkNode::run(const NodeInputs& inputs) {
  if (!path_) return Error("debug_overlay_sink was not configured");
  VELMOR_TRY_ASSIGN(const Image* input, input_image(inputs, "image"));
  const Value position = input_value(inputs, "position");
  const Value region = input_value(inputs, "region");
  const Value measured_in = input_value(inputs, "measured_in");
  Transform p_map, q_map;
  bool draw = true;
  if (const Transform* m = value_get_if<Transform>(&measured_in.variant())) {
    const std::optional<Transform> t_inv = transform_inverse(input->transform);
    const std::optional<Transform> m_inv = transform_inverse(*m);
    // Without both inverses the marks cannot be placed, so the picture goes out with none rather
    // than with marks in the wrong spot.
    if (!t_inv || !m_inv) {
      draw = false;
    } else {
      // p_map carries the found point into this picture. q_map is its inverse, made for the region
      // mask, so the two must be changed together. When measured_in is absent both stay as
      // default-constructed.
      p_map = transform_compose(*m, *t_inv);
      q_map = transform_compose(input->transform, *m_inv);
    }
  } else if (!measured_in.is_absent()) {
    return Error("debug_overlay_sink's `measured_in` was " +
                 value_type_name(value_type(measured_in)));
  }
  const Frame& frame = input->frame;
  const std::uint32_t w = frame.width(), h = frame.height();
  std::vector<std::uint8_t> out = imaging::rgb_bytes_of(frame);
  if (draw) {
    const PointValue* found = std::get_if<PointValue>(&position.variant());
    std::optional<Point> mapped;
    if (found) mapped = imaging::map_through(p_map, found->point.x, found->point.y);
    if (const Region* r = value_get_if<Region>(&region.variant())) {
      const std::vector<std::uint8_t> inside = imaging::region_mask_through(*r, q_map, w, h);
      imaging::paint_mask_outline(out, w, h, inside, found ? kYellow : kOrange);
    }
    if (found && mapped) {
      const float fx = std::floor(static_cast<float>(mapped->x));
      const float fy = std::floor(static_cast<float>(mapped->y));
      // Converting a float that is not finite or does not fit the integer type is undefined
      // behaviour, so such a point gets no cross. The floor above picks the containing pixel: 12.7
      // gives 12, and -0.5 gives -1 where a plain cast would give 0.
      if (std::isfinite(fx) && std::isfinite(fy) && std::fabs(fx) < 1e9f && std::fabs(fy) < 1e9f) {
        const std::int64_t cx = static_cast<std::int64_t>(fx), cy = static_cast<std::int64_t>(fy);
        imaging::paint_cross(out, w, h, cx, cy, 6, kRed);
      }
    }
  }
  // A store that is not accumulating leaves the disk untouched; with no store at all the file is
  // written.
  if (!state_ || state_->accumulate) {
    const std::filesystem::path parent = utf8_path(*path_).parent_path();
    // A bare file name has an empty parent, and there is no directory to create.
    if (!parent.empty()) {
      std::error_code error;
      os::create_directories(parent, error);
      if (error) {
        return Error(error.message(), ErrorKind::Io)
            .context("creating output directory " + path_utf8(parent));
      }
    }
    Status saved =
        imaging::save_picture_file(utf8_path(*path_), out, w, h, imaging::PixelLayout::Rgb8);
    if (!saved.ok()) return std::move(saved).error().context("writing debug image to " + *path_);
  }
  // Copying the input keeps its transform and other members, and only the frame is replaced. `out`
  // is moved from here, so saving has to come first.
  Image drawn = *input;
  VELMOR_TRY_ASSIGN(drawn.frame, Frame::create(w, h, FrameFormat::Rgb8, std::move(out)));
  return NodeAnswer{{"image", Value(std::move(drawn))}};
}

std::unique_ptr<Node> new_debug_overlay_sink_node() {
  return std::make_unique<DebugOverlaySinkNode>();
}

}  // namespace velmor::nodes
