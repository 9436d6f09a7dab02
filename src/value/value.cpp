/*
 * Renders a run-time value as text in two ways: value_display adds units, sizes and brackets,
 * while value_plain_text gives bare contents where a kind has them. Both switch on the value's
 * kind and call themselves for nested items, so nesting is followed all the way down. An absent
 * value becomes text too instead of a failure. The word functions hold the fixed spellings that
 * value_display uses for statuses and absences.
 */
#include "value/value.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/number_text.hpp"
#include "value/value_type.hpp"

namespace velmor {
namespace {

// Arrays show this many items before the rest is counted.
constexpr std::size_t kShownItems = 8;

// A double as a signed 64-bit integer, saturating at the limits; not-a-number gives 0.
std::int64_t saturating_i64(double v) {
  // Converting not-a-number or an out-of-range double to an integer is undefined behaviour, so
  // these cases are settled before the cast.
  if (std::isnan(v)) return 0;
  // 2^63 is exactly representable; every double below it converts without overflow.
  constexpr double kLimit = 9223372036854775808.0;
  if (v >= kLimit) return std::numeric_limits<std::int64_t>::max();
  // The comparison is strict because -2^63 itself fits in the integer type.
  if (v < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

std::string scalar_display(const Scalar& s) {
  // A whole count prints as an integer, so 12 gives "12", while 12.5 falls through to "12.500"
  // because counts have no units text. The finite test is needed since truncating infinity leaves
  // it equal to itself.
  if (s.dim == Dimension{.count = 1} && std::isfinite(s.value) && std::trunc(s.value) == s.value) {
    return std::to_string(saturating_i64(s.value));
  }
  if (auto units = units_text(s.dim, s.calibrated)) {
    return fmt::format("{:.3f} {}", s.value, *units);
  }
  return fmt::format("{:.3f}", s.value);
}

// A point in the best units it carries: through the robot calibration, else scaled to
// millimetres, else in pixels.
std::pair<Point, bool> best_units(const PointValue& p) {
  // The flag in the pair says whether the point is in millimetres. point_member in value_read.cpp
  // follows the same order of choices; change both together, or a point's display and its `x` will
  // disagree.
  if (p.units.robot) return {transform_apply(*p.units.robot, p.point), true};
  if (p.units.mm_per_px) {
    return {{p.point.x * *p.units.mm_per_px, p.point.y * *p.units.mm_per_px}, true};
  }
  return {p.point, false};
}

std::string point_display(const PointValue& p) {
  const auto [shown, calibrated] = best_units(p);
  // Dereferencing is fine without a test: a length of power 1 has units text whether calibrated or
  // not.
  return fmt::format("({:.2f}, {:.2f}) {}", shown.x, shown.y,
                     *units_text({.length = 1}, calibrated));
}

std::string region_display(const Region& region) {
  // This word stays when shapes_bounds finds no bounds.
  std::string box = "empty";
  if (const auto bounds = shapes_bounds(region)) {
    // The box is rounded outwards to whole numbers. Bounds from 1.2 to 4.5 in x start at 1 and
    // have width 5 - 1 = 4, not the 3.3 between the raw limits.
    const std::int64_t x = saturating_i64(std::floor(bounds->min_x));
    const std::int64_t y = saturating_i64(std::floor(bounds->min_y));
    const std::int64_t width = saturating_i64(std::ceil(bounds->max_x) - std::floor(bounds->min_x));
    const std::int64_t height =
        saturating_i64(std::ceil(bounds->max_y) - std::floor(bounds->min_y));
    box = fmt::format("{}x{} at ({}, {})", width, height, x, y);
  }
  const std::string relative =
      region.relative_to ? fmt::format(", relative to {}", *region.relative_to) : "";
  if (region.shapes.size() == 1) return fmt::format("region {}{}", box, relative);
  return fmt::format("region {}, {} shapes{}", box, region.shapes.size(), relative);
}

std::string image_display(const Image& image) {
  const std::string calibration = image.mm_per_px
                                      ? fmt::format(", {} mm/px", number_text(*image.mm_per_px))
                                      : std::string(", uncalibrated");
  return fmt::format("image {}x{} {}{}", image.frame.width(), image.frame.height(),
                     frame_format_text(image.frame.pixel_format()), calibration);
}

std::string array_display(const Array& array) {
  std::string text = "[";
  // Ten items show the first eight and then "… 2 more"; exactly eight show no such tail.
  const std::size_t shown = std::min(array.items.size(), kShownItems);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) text += ", ";
    text += value_display(array.items[i]);
  }
  if (array.items.size() > kShownItems) {
    text += fmt::format(", \u2026 {} more", array.items.size() - kShownItems);
  }
  return text + "]";
}

std::string record_display(const Record& record) {
  std::string text = "{ ";
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    if (i > 0) text += ", ";
    text += fmt::format("{}: {}", record.fields[i].name, value_display(record.fields[i].value));
  }
  return text + " }";
}

}  // namespace

std::string_view verdict_word(Verdict verdict) {
  switch (verdict) {
    case Verdict::pass:
      return "pass";
    case Verdict::warn:
      return "warn";
    case Verdict::fail:
      return "fail";
    case Verdict::none:
      return "none";
  }
  // Reached only by a number that matches no enumerator. The switch has no default, which lets a
  // compiler warn when a new enumerator is not handled.
  return "none";
}

std::string_view run_status_word(RunStatus status) {
  switch (status) {
    case RunStatus::ok:
      return "ok";
    case RunStatus::absent:
      return "absent";
    case RunStatus::skipped:
      return "skipped";
  }
  return "absent";
}

std::string_view absent_reason_word(AbsentReason reason) {
  switch (reason) {
    case AbsentReason::did_not_run:
      return "did_not_run";
    case AbsentReason::none:
      return "none";
    case AbsentReason::not_applicable:
      return "not_applicable";
  }
  return "none";
}

// The detail follows in brackets when there is one, as in "none (no field 'a')"; value_display
// then puts angle brackets around the whole.
std::string absence_text(const Absence& absence) {
  if (!absence.detail) return std::string(absent_reason_word(absence.reason));
  return fmt::format("{} ({})", absent_reason_word(absence.reason), *absence.detail);
}

// The reads in value_read.cpp use this for each failure of their own, so the reason is `none` and
// the detail tells what went wrong.
Value absent_none(std::string detail) {
  return Absence{AbsentReason::none, std::move(detail)};
}

std::string value_display(const Value& value) {
  switch (value.kind()) {
    case ValueKind::Absent:
      return fmt::format("<{}>", absence_text(std::get<Absence>(value)));
    case ValueKind::Bool:
      return std::get<bool>(value) ? "true" : "false";
    case ValueKind::Int:
      return std::to_string(std::get<std::int64_t>(value));
    case ValueKind::Scalar:
      return scalar_display(std::get<Scalar>(value));
    case ValueKind::Str:
      // Strings go out as they are, without quotes, also inside arrays and records.
      return std::get<std::string>(value);
    case ValueKind::Point:
      return point_display(std::get<PointValue>(value));
    case ValueKind::Region:
      return region_display(value_get<Region>(value));
    case ValueKind::Fixture:
    // These kinds show only the name of their type, such as "<fixture>".
    case ValueKind::Transform:
    case ValueKind::LabelMap:
      return fmt::format("<{}>", value_type_name(value_type(value)));
    case ValueKind::Image:
      return image_display(value_get<Image>(value));
    case ValueKind::Status:
      return std::string(verdict_word(std::get<Verdict>(value)));
    case ValueKind::RunStatus:
      return std::string(run_status_word(std::get<RunStatus>(value)));
    case ValueKind::DomainStatus:
      return value_get<DomainStatus>(value).value;
    case ValueKind::Array:
      return array_display(std::get<Array>(value));
    case ValueKind::Record:
      return record_display(std::get<Record>(value));
  }
  return {};
}

// Unlike value_display this drops units and the reason of an absence, and it writes array items in
// full number. Nested arrays run together into one list: [[1, 2], 3] gives "1; 2; 3".
std::string value_plain_text(const Value& value) {
  switch (value.kind()) {
    case ValueKind::Absent:
      return "none";
    case ValueKind::Bool:
      return std::get<bool>(value) ? "true" : "false";
    case ValueKind::Int:
      return std::to_string(std::get<std::int64_t>(value));
    case ValueKind::Scalar:
      // The shortest decimal form writes a whole number without decimals.
      return number_text(std::get<Scalar>(value).value);
    case ValueKind::Str:
      return std::get<std::string>(value);
    case ValueKind::Array: {
      const auto& items = std::get<Array>(value).items;
      std::string text;
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += "; ";
        text += value_plain_text(items[i]);
      }
      return text;
    }
    default:
      // The remaining kinds give the name of their type, not their contents, so a record gives
      // just "record".
      return value_type_name(value_type(value));
  }
}

}  // namespace velmor
