// The run-time reads into a value: a member by name, an item by index, and a member path with
// list reads. None of them fails: what cannot be read is an absent value saying why.
#include <fmt/format.h>

#include "value/value.hpp"
#include "value/value_type.hpp"

namespace velmor {
namespace {

// Reads the coordinate in the units value_display shows. At 0.5 mm per pixel, a point with x 10
// reads as 5 and is marked calibrated; without a calibration it stays 10 in pixels. The robot
// transform needs the whole point, as one output coordinate can depend on both inputs.
Value point_member(const PointValue& p, std::string_view name) {
  if (name != "x" && name != "y") {
    return absent_none(fmt::format("a point has `x` and `y`, not '{}'", name));
  }
  Point shown = p.point;
  bool calibrated = false;
  if (p.units.robot) {
    shown = transform_apply(*p.units.robot, p.point);
    calibrated = true;
  } else if (p.units.mm_per_px) {
    shown = {p.point.x * *p.units.mm_per_px, p.point.y * *p.units.mm_per_px};
    calibrated = true;
  }
  return Scalar{name == "x" ? shown.x : shown.y, {.length = 1}, calibrated};
}

Value fixture_member(const Fixture& f, std::string_view name) {
  // Fixture positions are marked uncalibrated, so they show in pixels.
  if (name == "x") return Scalar{f.x, {.length = 1}, false};
  if (name == "y") return Scalar{f.y, {.length = 1}, false};
  if (name == "angle") return Scalar{f.angle, {.angle = 1}, false};
  if (name == "ambiguous") return f.ambiguous;
  return absent_none(
      fmt::format("a fixture has `x`, `y`, `angle` and `ambiguous`, not '{}'", name));
}

Value image_member(const Image& image, std::string_view name) {
  Channel channel;
  if (name == "red") {
    channel = Channel::Red;
  } else if (name == "green") {
    channel = Channel::Green;
  } else if (name == "blue") {
    channel = Channel::Blue;
  } else {
    return absent_none(fmt::format("a picture has `red`, `green` and `blue`, not '{}'", name));
  }
  // The whole image is copied before its frame is replaced, so the calibration stays with the
  // single-channel result.
  Image one = image;
  one.frame = frame_channel(image.frame, channel);
  return one;
}

}  // namespace

Value value_member(const Value& value, std::string_view name) {
  switch (value.kind()) {
    case ValueKind::Absent:
      // An absence passes through unchanged, so a longer path ends with the first reason and not
      // with a complaint about reading a field of nothing.
      return value;
    case ValueKind::Point:
      return point_member(std::get<PointValue>(value), name);
    case ValueKind::Fixture:
      return fixture_member(std::get<Fixture>(value), name);
    case ValueKind::Image:
      return image_member(value_get<Image>(value), name);
    case ValueKind::Record:
      // With duplicate names the first field wins.
      for (const RecordField& field : std::get<Record>(value).fields) {
        if (field.name == name) return field.value;
      }
      return absent_none(fmt::format("no field '{}'", name));
    default:
      return absent_none(fmt::format("read field '{}' of a value that is not a record", name));
  }
}

Value value_index(const Value& value, std::uint64_t index) {
  if (value.is_absent()) return value;
  if (const auto* array = std::get_if<Array>(&value)) {
    // The index is unsigned, so this one comparison covers the range: index 3 of a 3-element array
    // is already past the end.
    if (index < array->items.size()) return array->items[index];
    return absent_none(
        fmt::format("index {} is past the end of a {}-element array", index, array->items.size()));
  }
  return absent_none("indexed a value that is not an array");
}

// Takes one path step per call. The path `[]`, `x` on an array of two points gives an array of two
// scalars. An item that cannot be read leaves an absence in its own place, so the result has as
// many items as the source.
Value value_list_read(const Value& value, std::span<const std::string> path) {
  if (path.empty()) return value;
  if (path.front() == "[]") {
    // Without this test an absent list would be reported as not being a list, and its own reason
    // would be lost.
    if (value.is_absent()) return value;
    if (const auto* array = std::get_if<Array>(&value)) {
      Array each;
      each.items.reserve(array->items.size());
      for (const Value& item : array->items) {
        each.items.push_back(value_list_read(item, path.subspan(1)));
      }
      return each;
    }
    return absent_none(fmt::format("`[]` reads each item of a list, and this is {}",
                                   value_type_name(value_type(value))));
  }
  return value_list_read(value_member(value, path.front()), path.subspan(1));
}

}  // namespace velmor
