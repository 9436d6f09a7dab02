/*
 * Reads node inputs into plain numbers and points, and holds the angle arithmetic and answer
 * values the construction nodes build on. Inputs of the wrong kind become NaN rather than errors,
 * and the NaN carries through the arithmetic into the results.
 */
#include "nodes/construct/construct_inputs.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "base/number_text.hpp"

namespace velmor::nodes::construct {

PointInput point_input(const NodeInputs& inputs, std::string_view name) {
  const Value value = input_value(inputs, name);
  if (const auto* p = std::get_if<PointValue>(&value.variant())) return {p->point, p->units};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return {{nan, nan}, {}};
}

double number_input(const NodeInputs& inputs, std::string_view name) {
  const Value value = input_value(inputs, name);
  if (const auto* s = std::get_if<Scalar>(&value.variant())) return s->value;
  return std::numeric_limits<double>::quiet_NaN();
}

bool same_scale(const std::optional<double>& a, const std::optional<double>& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

std::string scale_text(const std::optional<double>& scale) {
  return scale ? number_text(*scale) + " mm/px" : "uncalibrated";
}

double normalize_degrees(double degrees) {
  double r = std::fmod(degrees + 180.0, 360.0);
  // `fmod` keeps the sign of its dividend, so a negative remainder is moved up a turn: -190 gives
  // -10, then 350, then 170.
  if (r < 0) r += 360.0;
  return r - 180.0;
}

double fold_line_angle(double degrees) {
  // This `fmod` sends -180 to 0, since lines half a turn apart are parallel; 160 then folds to 20.
  const double g = std::fmod(std::fabs(normalize_degrees(degrees)), 180.0);
  return g > 90.0 ? 180.0 - g : g;
}

double bearing_degrees(double dx, double dy) {
  // Pixel y grows downward, so `dy` is negated to make up positive.
  return normalize_degrees(std::atan2(-dy, dx) * kDegreesPerRadian);
}

std::string pixels_text(double separation) {
  return fmt::format("{:.2f}", separation);
}

void all_outputs_absent(NodeAnswer& answer, std::span<const std::string_view> names,
                        const Value& absent) {
  for (std::string_view name : names) answer.push_back({std::string(name), absent});
}

Value angle_value(double degrees) {
  return Value(Scalar{degrees, Dimension{.angle = 1}, false});
}

Value fixture_value(Point at, double angle) {
  Fixture f;
  f.x = at.x;
  f.y = at.y;
  f.angle = angle;
  return Value(std::move(f));
}

}  // namespace velmor::nodes::construct
