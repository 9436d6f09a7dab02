/*
 * Turns the poses in the settings into fixtures once, at configuration, and hands them out on each
 * run with that frame's parent attached. configure has to succeed before run, because it fills
 * fixtures_ and the two flags that run only reads. The flags record which ports were declared:
 * has_relative_to_ says whether there is a parent input to look up, and has_places_ whether the
 * answer is a list on `fixtures` or one fixture on `fixture`.
 */
#include "nodes/fixture_source_node.hpp"

#include <optional>
#include <string>

#include "nodes/fixture_places.hpp"
#include "nodes/node_params.hpp"
#include "nodes/node_readers.hpp"

namespace velmor::nodes {
namespace {

// The element decoder takes a vector, so a value of another type is refused here, with its place
// in the source.
Result<std::vector<Place>> read_places(const toml::Value& value, toml::Source source) {
  if (!value.is_array()) {
    return toml::located(toml::invalid_type(toml::describe_found(value, source), "a sequence"),
                         value, source);
  }
  return fixture_source_places_decode(value.as_array(), source);
}

const auto& fixture_params_reader() {
  static const auto reader =
      toml::RecordReader<FixtureParams>("Params")
          .optional("x", &FixtureParams::x, present(toml::read_f64))
          .optional("y", &FixtureParams::y, present(toml::read_f64))
          .optional("angle", &FixtureParams::angle, present(toml::read_f64))
          .optional("ambiguous", &FixtureParams::ambiguous, toml::read_bool)
          .optional("places", &FixtureParams::places, read_places)
          .optional("relative_to", &FixtureParams::relative_to, present(toml::read_string));
  return reader;
}

Fixture pose(double x, double y, double angle, bool ambiguous) {
  Fixture f;
  f.x = x;
  f.y = y;
  f.angle = angle;
  f.ambiguous = ambiguous;
  return f;
}

}  // namespace

Result<FixtureParams> read_fixture_source_params(const toml::Value& params) {
  return read_node_params("fixture_source", params, fixture_params_reader());
}

Result<NodePorts> FixtureSourceNode::configure(const toml::Value& params) {
  VELMOR_TRY_ASSIGN(FixtureParams settings, read_fixture_source_params(params));
  // An empty `places` list counts as none given, so the node then makes one fixture from the
  // single pose.
  const bool has_places = !settings.places.empty();
  // Presence is tested, not value, so even `x = 0` beside a filled `places` is refused.
  if (has_places && (settings.x || settings.y || settings.angle)) {
    return Error(
        "this fixture source has both `places` and a single pose (`x`, `y`, `angle`). Write "
        "every place in `places`, or drop `places` for one fixture.");
  }
  std::vector<Fixture> fixtures;
  if (has_places) {
    for (const Place& p : settings.places) {
      fixtures.push_back(pose(p.x, p.y, p.angle, settings.ambiguous));
    }
  } else {
    // Coordinates left out become 0, so this branch makes exactly one fixture and fixtures_ is not
    // empty after a successful configure.
    fixtures.push_back(pose(settings.x.value_or(0), settings.y.value_or(0),
                            settings.angle.value_or(0), settings.ambiguous));
  }
  std::vector<PortDecl> inputs;
  if (settings.relative_to) {
    PortDecl port = input_port("relative_to", ValueType::of(ValueTypeKind::Fixture));
    port.reference = *settings.relative_to;
    port.param_source = "relative_to";
    inputs.push_back(std::move(port));
  }
  const ValueType fixture = ValueType::of(ValueTypeKind::Fixture);
  VELMOR_TRY_ASSIGN(
      NodePorts ports,
      node_check_ports(std::move(inputs),
                       {has_places ? output_port("fixtures", ValueType::array(fixture))
                                   : output_port("fixture", fixture)}));
  // The members change only once the ports are accepted, so a refused configuration leaves the
  // earlier state whole.
  fixtures_ = std::move(fixtures);
  has_places_ = has_places;
  has_relative_to_ = settings.relative_to.has_value();
  return ports;
}

Result<NodeAnswer> FixtureSourceNode::run(const NodeInputs& inputs) {
  std::optional<Fixture> parent;
  if (has_relative_to_) {
    const Value given = input_value(inputs, "relative_to");
    // An input that holds no Fixture leaves `parent` empty, and the fixtures are then placed
    // without one.
    if (const Fixture* f = std::get_if<Fixture>(&given.variant())) parent = *f;
  }
  // This also guards the front() call below, which needs at least one placed fixture.
  if (fixtures_.empty()) return Error("fixture_source was not configured");
  std::vector<Value> placed;
  placed.reserve(fixtures_.size());
  fixture_source_place_fixtures(fixtures_, parent, placed);
  if (has_places_) return NodeAnswer{{"fixtures", Value(Array{std::move(placed)})}};
  return NodeAnswer{{"fixture", std::move(placed.front())}};
}

std::unique_ptr<Node> new_fixture_source_node() {
  return std::make_unique<FixtureSourceNode>();
}

}  // namespace velmor::nodes
