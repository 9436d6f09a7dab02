/*
 * Builds the values and port types that carry blob results, and supplies the keys by which blobs
 * are sorted. Statistics are gathered from finished blob records: a feature's numbers are looked
 * up by field name, then reduced to five figures. The type builders mirror the value builders,
 * feature by feature and in the same order, so a change to the fields of one has to be made in the
 * other.
 */
#include "nodes/blob/blob_order.hpp"

#include <cmath>

namespace velmor::nodes::blob_analysis {
namespace {

// This is the order in which blob_statistics pushes its values, and the two are paired by position
// alone. stats_fields_of declares the port's fields from the same list.
constexpr const char* kStatNames[] = {"min", "max", "mean", "stddev", "sum"};

Value scalar_value(double v, Dimension dim, bool calibrated) {
  return Value(Scalar{v, dim, calibrated});
}

Value absent(AbsentReason reason, std::string detail) {
  return Value(Absence{reason, std::move(detail)});
}

// The field `name` of a record; `hint` is where the last record held it, which the records of
// one list share, so a lookup over a list reads each record's field at once.
const Value* field_of(const Value& record, std::string_view name, std::size_t& hint) {
  // Returns null for anything but a record and for a missing name. The pointer refers into the
  // record, so it is valid only while that record is unchanged.
  if (record.kind() != ValueKind::Record) return nullptr;
  const std::vector<RecordField>& fields = std::get<Record>(record.variant()).fields;
  // The name is compared even at the hinted position, so a stale hint costs a search but cannot
  // return the wrong field.
  if (hint < fields.size() && fields[hint].name == name) return &fields[hint].value;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].name == name) {
      hint = i;
      return &fields[i].value;
    }
  }
  return nullptr;
}

}  // namespace

// Reduces a value to one number to sort by, or to nothing if it has no place in the order. With an
// axis the value must be a point: (3, 7) gives 3 for x and 7 otherwise. Without one, true sorts as
// 1 and false as 0.
std::optional<double> sort_key_value(const Value& value, SortAxis axis) {
  std::optional<double> key;
  if (axis != SortAxis::none) {
    if (value.kind() != ValueKind::Point) return std::nullopt;
    const Point& p = std::get<PointValue>(value.variant()).point;
    key = axis == SortAxis::x ? p.x : p.y;
  } else {
    switch (value.kind()) {
      case ValueKind::Scalar:
        key = std::get<Scalar>(value.variant()).value;
        break;
      case ValueKind::Int:
        key = static_cast<double>(std::get<std::int64_t>(value.variant()));
        break;
      case ValueKind::Bool:
        key = std::get<bool>(value.variant()) ? 1.0 : 0.0;
        break;
      case ValueKind::Absent:
        return std::nullopt;
      default:
        // Other kinds share one key, so they tie with each other instead of counting as missing.
        key = 0.0;
    }
  }
  // A NaN has no place in an order: it goes with the blobs that have no key.
  if (std::isnan(*key)) return std::nullopt;
  return key;
}

// Pairs names and values by position and stops at the shorter list, so surplus entries on either
// side are dropped.
Value named_record(const std::vector<std::string>& names, std::vector<Value> values) {
  Record record;
  const std::size_t n = std::min(names.size(), values.size());
  record.fields.reserve(n);
  for (std::size_t i = 0; i < n; ++i) record.fields.push_back({names[i], std::move(values[i])});
  return Value(std::move(record));
}

// Records whose field is missing or absent are passed over, so the result can be shorter than the
// list of blobs. Its positions therefore do not match blob positions.
std::vector<double> collect_feature_numbers(const Array& records, Feature feature) {
  std::vector<double> numbers;
  const std::string_view name = feature_name(feature);
  std::size_t hint = 0;
  for (const Value& record : records.items) {
    const Value* v = field_of(record, name, hint);
    if (v != nullptr && v->kind() == ValueKind::Scalar) {
      numbers.push_back(std::get<Scalar>(v->variant()).value);
    }
  }
  return numbers;
}

// Gives a record with the same five fields whatever the input, so readers can rely on their
// presence. With no values each field is an absence, since a zero could be mistaken for a
// measurement.
Value blob_statistics(const std::vector<double>& values, Dimension dim, bool calibrated) {
  std::vector<Value> fields;
  if (values.empty()) {
    for (int i = 0; i < 5; ++i)
      fields.push_back(absent(AbsentReason::none, "no blobs were included"));
  } else {
    const auto k = static_cast<double>(values.size());
    // NaN means that no number has been seen yet, so the first real one replaces it. If all values
    // are NaN, both ends stay NaN.
    double min = std::nan(""), max = std::nan(""), sum = 0;
    for (double v : values) {
      // Added before the NaN test on purpose of order: one NaN makes the sum, the mean and the
      // deviation NaN, while the minimum and maximum still describe the other values.
      sum += v;
      if (std::isnan(v)) continue;
      if (std::isnan(min) || v < min) min = v;
      if (std::isnan(max) || v > max) max = v;
    }
    const double mean = sum / k;
    double squares = 0;
    for (double v : values) squares += (v - mean) * (v - mean);
    fields.push_back(scalar_value(min, dim, calibrated));
    fields.push_back(scalar_value(max, dim, calibrated));
    fields.push_back(scalar_value(mean, dim, calibrated));
    // Divides by k, not k - 1, so this is the deviation of the whole set: 2, 4 and 6 have mean 4
    // and squares 8, giving sqrt(8 / 3), about 1.63. A single value has no spread to report.
    fields.push_back(values.size() == 1 ? absent(AbsentReason::not_applicable,
                                                 "the standard deviation of one occurrence")
                                        : scalar_value(std::sqrt(squares / k), dim, calibrated));
    fields.push_back(scalar_value(sum, dim, calibrated));
  }
  return named_record(std::vector<std::string>(std::begin(kStatNames), std::end(kStatNames)),
                      std::move(fields));
}

// Adds one field per requested feature, even for those that cannot be averaged, so the record
// lines up with the types from stats_port_fields.
Value blob_stats_record(const Array& records, const std::vector<Feature>& compute) {
  Record stats;
  for (Feature f : compute) {
    const std::string name(feature_name(f));
    if (!feature_is_number(f)) {
      stats.fields.push_back({name, absent(AbsentReason::not_applicable,
                                           "`" + name + "` is not a quantity to average")});
      continue;
    }
    // One calibrated value is enough to mark the whole set of statistics. With no blobs the flag
    // stays false.
    bool calibrated = false;
    // Starts afresh for each feature, because the position found for one field is no use for the
    // next.
    std::size_t hint = 0;
    for (const Value& record : records.items) {
      const Value* v = field_of(record, name, hint);
      if (v != nullptr && v->kind() == ValueKind::Scalar &&
          std::get<Scalar>(v->variant()).calibrated) {
        calibrated = true;
      }
    }
    stats.fields.push_back({name, blob_statistics(collect_feature_numbers(records, f),
                                                  feature_value_type(f).dim, calibrated)});
  }
  return Value(std::move(stats));
}

ValueType stats_fields_of(Dimension dim) {
  std::vector<TypeField> fields;
  for (const char* name : kStatNames) fields.push_back({name, ValueType::f32(dim)});
  return ValueType::record(std::move(fields));
}

std::vector<TypeField> blobs_port_fields(const std::vector<Feature>& compute) {
  std::vector<TypeField> fields;
  fields.reserve(compute.size());
  for (Feature f : compute) fields.push_back({std::string(feature_name(f)), feature_value_type(f)});
  return fields;
}

// A feature that is not a number still gets a field, typed as a record without listed fields; its
// value at run time is an absence.
std::vector<TypeField> stats_port_fields(const std::vector<Feature>& compute) {
  std::vector<TypeField> fields;
  fields.reserve(compute.size());
  for (Feature f : compute) {
    fields.push_back({std::string(feature_name(f)), feature_is_number(f)
                                                        ? stats_fields_of(feature_value_type(f).dim)
                                                        : ValueType::record()});
  }
  return fields;
}

// Gives the ellipse's vertices from `first` up to but not including `last`, at 64 steps per turn.
// Thus 0 to 64 is the full outline without repeating the start, and 0 to 33 is half of it with
// both ends. The angle is in degrees.
std::vector<Point> ellipse_polygon(Point centre, double a, double b, double angle,
                                   std::size_t first, std::size_t last) {
  const double theta = angle * 3.141592653589793 / 180.0;
  const double c = std::cos(theta), s = std::sin(theta);
  std::vector<Point> vertices;
  for (std::size_t i = first; i < last; ++i) {
    const double t = 2 * 3.141592653589793 * static_cast<double>(i) / 64;
    // y grows downwards in a picture, so the sine term is subtracted to make positive angles turn
    // counter-clockwise as seen. With a = 10 and an angle of 90, vertex 0 lies 10 above the
    // centre.
    vertices.push_back(Point{centre.x + a * std::cos(t) * c + b * std::sin(t) * s,
                             centre.y - a * std::cos(t) * s + b * std::sin(t) * c});
  }
  return vertices;
}

// Keeps the order and number of the points. Each goes through feature_point, so the line is in the
// same coordinates as the blob's other reported positions.
std::vector<Value> centreline_point_values(const std::vector<Point>& points,
                                           const BlobUnits& units) {
  std::vector<Value> values;
  values.reserve(points.size());
  for (const Point& p : points) values.emplace_back(feature_point(units, p));
  return values;
}

}  // namespace velmor::nodes::blob_analysis
