/*
 * Runs the shape search as a node: it checks the settings, declares the ports and turns the
 * circles or segments found in a picture into output values. configure reads the parameters into a
 * ShapeFinderState, which fixes the ports and which run needs before it can answer. run places the
 * region for the frame, calls find_shapes and builds one record per shape; the numbered ports
 * repeat the leading six fields of those records. The field order in kFields, occurrence_fields
 * and shape_occurrence_record must therefore stay the same.
 */
#include "nodes/shape/shape_finder_node.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>

#include "base/number_text.hpp"
#include "geometry/region_geometry.hpp"
#include "geometry/region_parse.hpp"
#include "nodes/edge_params.hpp"
#include "nodes/measure/measure_values.hpp"
#include "nodes/node_params.hpp"
#include "nodes/node_readers.hpp"
#include "nodes/shape/segment_search.hpp"
#include "nodes/shape/shape_search.hpp"
#include "value/angle_constants.hpp"

namespace velmor::nodes::shape_finder {
namespace {

using toml::Source;

Result<ShapeKind> read_shape_kind(const toml::Value& value, Source source) {
  static const toml::EnumReader<ShapeKind> reader(
      {{"circle", ShapeKind::circle}, {"segment", ShapeKind::segment}});
  return reader(value, source);
}

// Only `kind` is required at this stage. Whether a radius or a length must or must not be given
// depends on the kind, so check_fit_and_shape decides that once the whole record is read.
Result<Shape> read_shape(const toml::Value& value, Source source) {
  static const auto reader =
      toml::RecordReader<Shape>("Shape")
          .required("kind", &Shape::kind, read_shape_kind)
          .optional("radius", &Shape::radius, present(toml::read_f64))
          .optional("length", &Shape::length, present(toml::read_f64))
          .optional("scale_tolerance", &Shape::scale_tolerance, toml::read_f64)
          .refuse_unknown_fields();
  return reader(value, source);
}

// Reads the types only; the ranges of count, band and coverage_min are checked later in
// check_fit_and_shape.
Result<Fit> read_fit(const toml::Value& value, Source source) {
  static const auto reader = toml::RecordReader<Fit>("Fit")
                                 .optional("count", &Fit::count, toml::read_integer<std::uint32_t>)
                                 .optional("band", &Fit::band, toml::read_f64)
                                 .optional("fit_error_max", &Fit::fit_error_max, toml::read_f64)
                                 .optional("coverage_min", &Fit::coverage_min, toml::read_f64)
                                 .refuse_unknown_fields();
  return reader(value, source);
}

Result<Separation> read_separation(const toml::Value& value, Source source) {
  static const auto reader = toml::RecordReader<Separation>("Separation")
                                 .optional("distance", &Separation::distance, toml::read_f64)
                                 .refuse_unknown_fields();
  return reader(value, source);
}

// The checks after the region is parsed, in order; the first failure is the answer.
Status check_fit_and_shape(const Params& p, const Region& region) {
  if (p.fit.count == 0) return Error("count must be at least 1");
  // The count sets how many ports are declared, so it is bounded here, before shape_finder_ports
  // runs: 10 shapes already mean 60 numbered ports.
  if (p.fit.count > kMaxCount) {
    return Error(
        "count is how many shapes to find, and each one declares six ports, so it lies "
        "in 1.." +
        std::to_string(kMaxCount) + "; got " + std::to_string(p.fit.count));
  }
  // The negated comparison also refuses a value that is not a number, which `band <= 0` would let
  // through. The checks on coverage_min, radius and scale_tolerance are written the same way.
  if (!(p.fit.band > 0)) {
    return Error("band is the width of the search annulus in pixels, so it must be positive; got " +
                 number_text(p.fit.band));
  }
  if (!(p.fit.coverage_min >= 0 && p.fit.coverage_min <= 1)) {
    return Error("coverage_min is a fraction of the shape, so it lies in 0..1; got " +
                 number_text(p.fit.coverage_min));
  }
  if (p.shape.kind == ShapeKind::segment) {
    if (p.shape.radius) {
      return Error(
          "`radius` belongs to a circle, not a segment. Empty `shape.radius`, or set "
          "`shape.kind = \"circle\"`.");
    }
    // Only the existence of a direction matters here, because the region is not placed yet; the
    // search takes the angle itself from the placed region on each run.
    if (p.edges.polarity != imaging::Polarity::either && !unit_direction(region)) {
      return Error(
          "a segment's polarity is read across the search box, towards the right of its arrow, "
          "and this region is not a box. Draw the region as a box, or set `edges.polarity = "
          "\"either\"`.");
    }
  } else {
    // find_shapes reads the radius with a fallback of 0, so this check is what ensures that the
    // circle search gets a real nominal.
    if (!p.shape.radius) {
      return Error(
          "a circle needs a nominal `radius`. Searching every radius at once is how a finder "
          "locks onto one petal of a flower and reports a hole that is not there -- the nominal "
          "is what makes the answer checkable.");
    }
    if (!(*p.shape.radius > 0)) {
      return Error("radius must be positive; got " + number_text(*p.shape.radius));
    }
    if (p.shape.length) {
      return Error(
          "`length` belongs to a segment, not a circle. Empty `shape.length`, or set "
          "`shape.kind = \"segment\"`. A parameter that is silently ignored is one somebody will "
          "tune for an afternoon.");
    }
  }
  // 1 itself is refused: the lower length limit in judge_segment, (1 - t) * nominal, would fall to
  // 0 and stop excluding short segments.
  if (!(p.shape.scale_tolerance >= 0 && p.shape.scale_tolerance < 1)) {
    return Error("scale_tolerance is a fraction, so it lies in 0..1; got " +
                 number_text(p.shape.scale_tolerance));
  }
  return ok();
}

// Names of the numbered ports of one shape. run pairs kFields[f] with record.fields[f] by index,
// so a different order here would publish one value under another's name.
const char* const kFields[] = {"position", "size", "angle", "coverage", "fit_error", "fixture"};

// The fields of one occurrence with their types. `outline` has to stay last, because
// shape_finder_ports removes it with pop_back before declaring the numbered ports.
std::vector<TypeField> occurrence_fields() {
  const ValueType length = ValueType::f32(Dimension{.length = 1});
  return {{"position", ValueType::of(ValueTypeKind::Point)},
          {"size", length},
          {"angle", ValueType::f32(Dimension{.angle = 1})},
          {"coverage", ValueType::f32(Dimension{})},
          {"fit_error", length},
          {"fixture", ValueType::of(ValueTypeKind::Fixture)},
          {"outline", ValueType::of(ValueTypeKind::Region)}};
}

// Declares four fixed outputs and then six per requested shape, so a count of 3 gives 4 + 18 = 22.
// The ports follow the count asked for, not the number found, and so stay the same from picture to
// picture.
Result<NodePorts> shape_finder_ports(const ShapeFinderState& state) {
  std::vector<PortDecl> inputs = {
      make_named_record_b("image", ValueType::of(ValueTypeKind::Image))};
  // A region defined relative to something needs a fixture at run time to be placed, so the extra
  // input exists only in that case.
  if (state.region.relative_to) inputs.push_back(region_fixture_port());
  std::vector<TypeField> fields = occurrence_fields();
  std::vector<PortDecl> outputs = {
      output_port("count", ValueType::f32(Dimension{.count = 1})),
      output_port("found", ValueType::of(ValueTypeKind::Bool)),
      output_port("occurrences", ValueType::array(ValueType::record(fields))),
      output_port("region", ValueType::of(ValueTypeKind::Region)),
  };
  // This must come after the occurrences port is built, since its record type still includes the
  // outline.
  fields.pop_back();  // the outline has no numbered port
  outputs.reserve(outputs.size() + 6 * static_cast<std::size_t>(state.params.fit.count));
  for (std::uint32_t n = 1; n <= state.params.fit.count; ++n) {
    for (const TypeField& field : fields) {
      outputs.push_back(output_port("shape" + std::to_string(n) + "_" + field.name, field.type));
    }
  }
  return node_check_ports(std::move(inputs), std::move(outputs));
}

// Gives a pixel length in millimetres when the picture has a scale, and in pixels otherwise; the
// last member tells the two apart. 40 px at 0.05 mm per pixel becomes 2 with true, and without a
// scale stays 40 with false.
Value length_in_picture(double px, const Image& picture) {
  if (picture.mm_per_px) {
    return Value(Scalar{px * *picture.mm_per_px, Dimension{.length = 1}, true});
  }
  return Value(Scalar{px, Dimension{.length = 1}, false});
}

// A circle has no turn of its own, so its fixture carries angle 0 and is marked ambiguous, which
// tells that 0 apart from a measured one.
Fixture fixture_of(const FoundShape& find) {
  Fixture f;
  f.x = find.x;
  f.y = find.y;
  const bool circle = find.kind == ShapeKind::circle;
  f.angle = circle ? 0.0 : find.angle;
  f.ambiguous = circle;
  return f;
}

// The shape is drawn around the origin and unturned, because region_place then applies both
// position and angle from the fixture. Putting the segment's angle into the Rect as well would
// turn it twice.
Region outline_of(const FoundShape& find) {
  RegionShape shape;
  if (find.kind == ShapeKind::circle) {
    // `size` is the radius for a circle, used for all four radii, so the ring has no thickness and
    // traces the circle through a full turn.
    shape = RingSector{{0, 0}, find.size, find.size, find.size, find.size, 0, 360};
  } else {
    // For a segment `size` is the length, which makes this a box of no height lying along the
    // segment.
    shape = Rect{{0, 0}, find.size, 0, 0};
  }
  return region_place(region_from_shape(std::move(shape)), fixture_of(find));
}

}  // namespace

Result<Params> read_params(const toml::Value& value, Source source) {
  static const auto reader = toml::RecordReader<Params>("Params")
                                 .required("region", &Params::region, toml::read_any)
                                 .required("shape", &Params::shape, read_shape)
                                 .optional("edges", &Params::edges, read_edge_params)
                                 .optional("fit", &Params::fit, read_fit)
                                 .optional("separation", &Params::separation, read_separation)
                                 .refuse_unknown_fields();
  return reader(value, source);
}

// Direction of the search box's arrow as (sine, cosine), in that order, because
// filter_points_by_box_side unpacks the sine first. The first added shape alone decides: if it is
// not a Rect the answer is none, even when a box follows it.
std::optional<std::pair<double, double>> unit_direction(const Region& region) {
  for (const auto& [op, shape] : region.shapes) {
    if (op != ShapeOp::Add) continue;
    const Rect* rect = std::get_if<Rect>(&shape);
    if (rect == nullptr) return std::nullopt;
    // The pose's turn and the box's own angle add up: a box at 15 degrees in a region turned by 30
    // points to 45.
    const double a = (transform_angle(region.pose) + rect->angle) * kRadiansPerDegree;
    return std::pair{std::sin(a), std::cos(a)};
  }
  return std::nullopt;
}

// Blur variance in square pixels. (w * w - 1) / 12 is the variance of w equal samples and is
// counted twice; with a smoothing radius of 1, w is 3 and the result is 1.333 + 0.583, about
// 1.917.
double smoothing_variance(double smoothness) {
  const double w = 2.0 * imaging::smoothing_radius(smoothness) + 1;
  return 2 * (w * w - 1) / 12 + 0.5 + 1.0 / 12;
}

// The order matters: the region has to be parsed before check_fit_and_shape can ask whether it has
// a direction. The first failure is returned and no state is produced.
Result<ShapeFinderState> configure_shape_finder(const toml::Value& params) {
  VELMOR_TRY_ASSIGN(Params settings, read_node_params("shape_finder", params, read_params));
  VELMOR_CHECK(settings.edges.validate());
  VELMOR_TRY_ASSIGN(Region region, with_fixed_context(region_parse(settings.region),
                                                      "parsing shape_finder region"));
  VELMOR_CHECK(check_fit_and_shape(settings, region));
  // The raw region text is no longer needed; later code uses the parsed Region held next to the
  // settings.
  settings.region = toml::Value();
  return ShapeFinderState{std::move(settings), std::move(region)};
}

Result<std::vector<FoundShape>> find_shapes(const Image& picture, const Region& placed,
                                            const Params& params) {
  // Edges of both polarities are extracted whatever the settings say. The wanted polarity is
  // applied afterwards: find_segment_candidates filters by the box's arrow, and the circle search
  // receives it in its settings.
  const imaging::EdgeParams edges{imaging::Polarity::either, params.edges.smoothness,
                                  params.edges.detail};
  VELMOR_TRY_ASSIGN(
      std::vector<imaging::EdgePoint> points,
      imaging::extract_edge_points(picture.frame, placed, edges, imaging::EdgeReference{}));
  if (params.shape.kind == ShapeKind::segment) {
    return find_segment_candidates(points, placed, params);
  }
  ShapeSearchSettings search;
  search.radius = params.shape.radius.value_or(0.0);
  search.scale_tolerance = params.shape.scale_tolerance;
  search.band = params.fit.band;
  search.fit_error_max = params.fit.fit_error_max;
  search.coverage_min = params.fit.coverage_min;
  search.separation = params.separation.distance;
  search.count = params.fit.count;
  search.blur_variance = smoothing_variance(params.edges.smoothness);
  search.polarity = params.edges.polarity;
  std::vector<FoundShape> found;
  for (const CircleFit& fit : find_shape_candidates(points, search)) {
    found.push_back(
        {ShapeKind::circle, 0.0, fit.x, fit.y, fit.radius, fit.coverage, fit.fit_error});
  }
  return found;
}

// Builds the record of one find. Its fields are pushed in the order of occurrence_fields, and run
// reads the first six by position, so a new field cannot simply be inserted between them.
Value shape_occurrence_record(const FoundShape& find, const Image& picture) {
  Record record;
  record.fields.push_back({"position", Value(PointValue{{find.x, find.y}, image_view(picture)})});
  record.fields.push_back({"size", length_in_picture(find.size, picture)});
  // A circle's angle is reported as absent with a reason, not as 0, so that a reader cannot take
  // it for a measured orientation.
  if (find.kind == ShapeKind::circle) {
    record.fields.push_back(
        {"angle", Value(Absence{AbsentReason::not_applicable,
                                "a circle has no orientation; nothing about it distinguishes one "
                                "rotation from another"})});
  } else {
    record.fields.push_back({"angle", Value(Scalar{find.angle, Dimension{.angle = 1}, false})});
  }
  record.fields.push_back({"coverage", Value(Scalar{find.coverage, Dimension{}, false})});
  record.fields.push_back({"fit_error", length_in_picture(find.fit_error, picture)});
  record.fields.push_back({"fixture", Value(fixture_of(find))});
  record.fields.push_back({"outline", Value(outline_of(find))});
  return Value(std::move(record));
}

Result<NodePorts> ShapeFinderNode::configure(const toml::Value& params) {
  VELMOR_TRY_ASSIGN(ShapeFinderState state,
                    configure_shape_finder(params_without_inputs(params, {"image"})));
  VELMOR_TRY_ASSIGN(NodePorts ports, shape_finder_ports(state));
  // Stored only after the ports were accepted, so a failed configure leaves the earlier state as
  // it was.
  state_ = std::move(state);
  return ports;
}

// Finding too few shapes is not an error: the unfilled ports carry an absence with a reason, and
// `count` and `found` tell how many there were. Errors come from a missing configuration, an
// unusable image input or a failed search.
Result<NodeAnswer> ShapeFinderNode::run(const NodeInputs& inputs) {
  if (!state_) return Error("shape_finder ran without being configured");
  VELMOR_TRY_ASSIGN(const Image* picture, input_image(inputs, "image"));
  const Params& params = state_->params;
  Region placed = region_for_frame(state_->region, inputs);
  VELMOR_TRY_ASSIGN(const std::vector<FoundShape> found, find_shapes(*picture, placed, params));
  const std::uint32_t count = params.fit.count;

  std::vector<Value> records;
  records.reserve(found.size());
  for (const FoundShape& find : found) records.push_back(shape_occurrence_record(find, *picture));
  NodeAnswer numbered;
  numbered.reserve(6 * static_cast<std::size_t>(count));
  const std::string missing = "only " + std::to_string(found.size()) + " of " +
                              std::to_string(count) + " shapes were found in the region";
  for (std::uint32_t n = 1; n <= count; ++n) {
    const std::string prefix = "shape" + std::to_string(n) + "_";
    // Shapes are numbered from 1 and records from 0. With a count of 3 and two finds, shape1 and
    // shape2 are filled and the six shape3 ports are absent.
    if (n <= records.size()) {
      const Record& record = std::get<Record>(records[n - 1].variant());
      for (std::size_t f = 0; f < std::size(kFields); ++f) {
        // The value is copied, since the same record also goes out whole in `occurrences`.
        numbered.push_back({prefix + kFields[f], record.fields[f].value});
      }
    } else {
      for (const char* field : kFields) numbered.push_back({prefix + field, absent_none(missing)});
    }
  }

  NodeAnswer answer;
  answer.reserve(4 + numbered.size());
  answer.push_back({"count", count_value(found.size())});
  answer.push_back({"found", Value(found.size() == count)});
  // The records are moved away here, so the numbered values must already have been taken from
  // them; the placed region is likewise given up only after the search has used it.
  answer.push_back({"occurrences", Value(Array{std::move(records)})});
  answer.push_back({"region", Value(std::move(placed))});
  // Follows the four fixed answers, the same order in which shape_finder_ports declares the
  // outputs.
  std::move(numbered.begin(), numbered.end(), std::back_inserter(answer));
  return answer;
}

std::unique_ptr<Node> new_shape_finder_node() {
  return std::make_unique<ShapeFinderNode>();
}

}  // namespace velmor::nodes::shape_finder
