#include "nodes/debug_overlay_sink_node.hpp"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "geometry/region_geometry.hpp"
#include "imaging/picture_codec.hpp"
#include "nodes/node_params.hpp"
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

// Maps a point by a 3x3 matrix; none at infinity.
std::optional<Point> map_point(const Transform& t, double x, double y) {
  const auto& m = t.m;
  const double w = m[2][0] * x + m[2][1] * y + m[2][2];
  if (std::fabs(w) < 1e-12) return std::nullopt;
  return Point{(m[0][0] * x + m[0][1] * y + m[0][2]) / w,
               (m[1][0] * x + m[1][1] * y + m[1][2]) / w};
}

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
    if (!t_inv || !m_inv) {
      draw = false;
    } else {
      p_map = transform_compose(*m, *t_inv);
      q_map = transform_compose(input->transform, *m_inv);
    }
  } else if (!measured_in.is_absent()) {
    return Error("debug_overlay_sink's `measured_in` was " +
                 value_type_name(value_type(measured_in)));
  }
  const Frame& frame = input->frame;
  const std::uint32_t w = frame.width(), h = frame.height();
  std::vector<std::uint8_t> out(std::size_t{w} * h * 3);
  const auto data = frame.data();
  if (frame.pixel_format() == FrameFormat::Rgb8) {
    std::copy(data.begin(), data.begin() + out.size(), out.begin());
  } else {
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
      out[i * 3] = out[i * 3 + 1] = out[i * 3 + 2] = data[i];
  }
  auto paint = [&](std::int64_t x, std::int64_t y, const std::uint8_t* colour) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    std::uint8_t* px =
        out.data() + (static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 3;
    px[0] = colour[0], px[1] = colour[1], px[2] = colour[2];
  };
  if (draw) {
    const PointValue* found = std::get_if<PointValue>(&position.variant());
    std::optional<Point> mapped;
    if (found) mapped = map_point(p_map, found->point.x, found->point.y);
    if (const Region* r = value_get_if<Region>(&region.variant())) {
      std::vector<std::uint8_t> inside(std::size_t{w} * h);
      for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
          const std::optional<Point> c = map_point(q_map, x + 0.5, y + 0.5);
          inside[std::size_t{y} * w + x] = c && region_contains(*r, c->x, c->y);
        }
      }
      auto in = [&](std::int64_t x, std::int64_t y) {
        return x >= 0 && y >= 0 && x < w && y < h && inside[static_cast<std::size_t>(y) * w + x];
      };
      for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
          if (!in(x, y)) continue;
          const std::int64_t xi = x, yi = y;
          if (!in(xi - 1, yi) || !in(xi + 1, yi) || !in(xi, yi - 1) || !in(xi, yi + 1)) {
            paint(x, y, found ? kYellow : kOrange);
          }
        }
      }
    }
    if (found && mapped) {
      const float fx = std::floor(static_cast<float>(mapped->x));
      const float fy = std::floor(static_cast<float>(mapped->y));
      if (std::isfinite(fx) && std::isfinite(fy) && std::fabs(fx) < 1e9f && std::fabs(fy) < 1e9f) {
        const std::int64_t cx = static_cast<std::int64_t>(fx), cy = static_cast<std::int64_t>(fy);
        for (int d = -6; d <= 6; ++d) {
          paint(cx + d, cy, kRed);
          paint(cx, cy + d, kRed);
        }
      }
    }
  }
  if (!state_ || state_->accumulate) {
    const std::filesystem::path parent = std::filesystem::path(*path_).parent_path();
    if (!parent.empty()) {
      std::error_code error;
      std::filesystem::create_directories(parent, error);
      if (error) {
        return Error(error.message(), ErrorKind::Io)
            .context("creating output directory " + parent.string());
      }
    }
    Status saved = imaging::save_picture_file(*path_, out, w, h, imaging::PixelLayout::Rgb8);
    if (!saved.ok()) return std::move(saved).error().context("writing debug image to " + *path_);
  }
  Image drawn = *input;
  VELMOR_TRY_ASSIGN(drawn.frame, Frame::create(w, h, FrameFormat::Rgb8, std::move(out)));
  return NodeAnswer{{"image", Value(std::move(drawn))}};
}

std::unique_ptr<Node> new_debug_overlay_sink_node() {
  return std::make_unique<DebugOverlaySinkNode>();
}

}  // namespace velmor::nodes
