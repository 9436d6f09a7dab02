/*
 * Connects the ring unwrapping to the node graph. `configure` must succeed before `run`: it reads
 * the settings, parses the region, plans the strip and declares the ports, leaving the region and
 * plan in the members. `run` then only places the region and samples the picture, so the strip has
 * the same size on every run. When no strip can be made, the outputs are still answered, with a
 * reason in place of the values.
 */
#include "nodes/imaging/polar_unwrap_node.hpp"

#include <algorithm>
#include <initializer_list>

#include "geometry/region_geometry.hpp"
#include "geometry/region_parse.hpp"
#include "nodes/node_params.hpp"

namespace velmor::nodes {
namespace {

Result<imaging::StripDirection> read_direction(const toml::Value& v, toml::Source s) {
  static const toml::EnumReader<imaging::StripDirection> reader(
      {{"clockwise", imaging::StripDirection::clockwise},
       {"counter_clockwise", imaging::StripDirection::counter_clockwise}});
  return reader(v, s);
}

Result<imaging::OuterEdge> read_outer_edge(const toml::Value& v, toml::Source s) {
  static const toml::EnumReader<imaging::OuterEdge> reader(
      {{"top", imaging::OuterEdge::top}, {"bottom", imaging::OuterEdge::bottom}});
  return reader(v, s);
}

// The settings without the keys that wire the node's inputs: the loader hands a node its `params`
// with its wiring in them, and a reference to another node's member is no setting of the record.
const auto& polar_unwrap_params_reader() {
  // Built on the first call and shared by later ones. The region is kept as a raw value here and
  // parsed in `configure`, where its errors gain their own context.
  static const auto reader =
      toml::RecordReader<PolarUnwrapParams>("Params")
          .required("region", &PolarUnwrapParams::region, toml::read_any)
          .optional("direction", &PolarUnwrapParams::direction, read_direction)
          .optional("outer_edge", &PolarUnwrapParams::outer_edge, read_outer_edge)
          .optional("width", &PolarUnwrapParams::width, toml::read_integer<std::int64_t>)
          .refuse_unknown_fields();
  return reader;
}

}  // namespace

// Does not strip the wiring itself. The reader refuses unknown fields, so a caller must remove
// keys such as `image` first, as `configure` does.
Result<PolarUnwrapParams> read_polar_unwrap_params(const toml::Value& params) {
  return read_node_params("polar_unwrap", params, polar_unwrap_params_reader());
}

Result<NodePorts> PolarUnwrapNode::configure(const toml::Value& params) {
  VELMOR_TRY_ASSIGN(PolarUnwrapParams settings,
                    read_polar_unwrap_params(params_without_inputs(params, {"image"})));
  VELMOR_TRY_ASSIGN(Region region,
                    with_fixed_context(region_parse(settings.region), "parameter `region`"));
  VELMOR_TRY_ASSIGN(
      imaging::StripPlan plan,
      imaging::plan_strip(region, settings.width, settings.direction, settings.outer_edge));
  const ValueType image = ValueType::of(ValueTypeKind::Image);
  std::vector<PortDecl> inputs = {input_port("image", image)};
  // A region tied to a fixture needs one more input. `run` makes the same test and looks the port
  // up by the same name, so the two must change together.
  if (region.relative_to) {
    PortDecl fixture = input_port("region.relative_to", ValueType::of(ValueTypeKind::Fixture));
    fixture.region_param = "region";
    inputs.push_back(std::move(fixture));
  }
  const ValueType count = ValueType::f32(Dimension{.count = 1});
  VELMOR_TRY_ASSIGN(
      NodePorts ports,
      node_check_ports(
          std::move(inputs),
          {output_port("strip", image), output_port("columns", count), output_port("rows", count),
           output_port("region", ValueType::of(ValueTypeKind::Region))}));
  // Set last, after the steps that can fail, so a refused configuration leaves the earlier region
  // and plan in place. The region is moved from here, so nothing after this may read it.
  region_ = std::move(region);
  plan_ = plan;
  return ports;
}

Result<NodeAnswer> PolarUnwrapNode::run(const NodeInputs& inputs) {
  VELMOR_TRY_ASSIGN(const Image* picture, input_image(inputs, "image"));
  // A copy, so that one run's fixture does not carry over into the next.
  Region placed = region_;
  if (region_.relative_to) {
    const Value fixture = input_value(inputs, "region.relative_to");
    if (const auto* f = std::get_if<Fixture>(&fixture.variant()))
      placed = region_place(region_, *f);
  }
  // The planned ring stays in the region's own coordinates and the pose goes in separately, so a
  // moved fixture needs no new plan.
  VELMOR_TRY_ASSIGN(auto strip, imaging::unwrap_strip(picture->frame, plan_, placed.pose));
  NodeAnswer answer;
  if (!strip) {
    const Value off = absent_none(
        "part of the ring is off the picture, and a strip would have to make up the pixels that "
        "are missing");
    // The placed region is still given, so the ring's position is known even without a strip.
    answer = {{"strip", off}, {"columns", off}, {"rows", off}, {"region", Value(placed)}};
    return answer;
  }
  Image out;
  // Only the frame is set; anything else the input image holds is not passed on to the strip.
  out.frame = *strip;
  answer = {{"strip", Value(std::move(out))},
            {"columns", count_value(plan_.columns)},
            {"rows", count_value(plan_.rows)},
            {"region", Value(placed)}};
  return answer;
}

std::unique_ptr<Node> new_polar_unwrap_node() {
  return std::make_unique<PolarUnwrapNode>();
}

}  // namespace velmor::nodes
