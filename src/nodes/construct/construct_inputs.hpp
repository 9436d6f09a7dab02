// What the construction nodes (distance, angle, intersection) share: how a point or a number is
// read from an input, the test that points share one picture's scale, the words for a scale, the
// angle conventions, the one-pixel rule for directions, and the values they answer with.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "graph/node.hpp"
#include "value/value.hpp"

namespace velmor::nodes::construct {

inline constexpr double kRadiansPerDegree = 0.017453292519943295;
inline constexpr double kDegreesPerRadian = 57.29577951308232;

// A point input: its position in pixels and the calibration it carries. A value of another kind
// reads as (NaN, NaN) with no scale.
struct PointInput {
  Point at;
  Units units;

  const std::optional<double>& scale() const { return units.mm_per_px; }
};
PointInput point_input(const NodeInputs& inputs, std::string_view name);

// A number input as a plain number, whatever its dimension; NaN for another kind or no input.
double number_input(const NodeInputs& inputs, std::string_view name);

// Two scales agree when both are absent or both are present and equal (NaN agrees with nothing).
bool same_scale(const std::optional<double>& a, const std::optional<double>& b);

// "0.05 mm/px", "2 mm/px" or "uncalibrated".
std::string scale_text(const std::optional<double>& scale);

// An angle brought into [-180, 180).
double normalize_degrees(double degrees);

// The unsigned angle, 0 to 90, between two lines whose directions differ by `degrees`.
double fold_line_angle(double degrees);

// The direction of the pixel vector (dx, dy) in [-180, 180); up the picture is 90.
double bearing_degrees(double dx, double dy);

// The one-pixel rule: two points under 1 px apart give no direction.
inline constexpr double kDirectionThreshold = 1.0;
inline bool has_direction(double separation) {
  return !(separation < kDirectionThreshold);
}

// Message numbers: a pixel separation with two decimals.
std::string pixels_text(double separation);

// Appends each named output with its own copy of one absent value.
void all_outputs_absent(NodeAnswer& answer, std::span<const std::string_view> names,
                        const Value& absent);

// An angle in degrees, never calibrated.
Value angle_value(double degrees);

// A fixture at (x, y) pixels turned `angle` degrees, with no parent and not ambiguous.
Value fixture_value(Point at, double angle);

}  // namespace velmor::nodes::construct
