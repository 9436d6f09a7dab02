// The Number, Angle, Trigonometry and Geometry sections of the built-in functions. They all run
// item by item, so none of them sees a list or an absent argument (but `min` and `max` over one
// list, which the call machinery answers).
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "base/number_text.hpp"
#include "expr/builtin.hpp"
#include "expr/builtin_detail.hpp"

namespace velmor::builtin_detail {
namespace {

bool is_plain(const Dimension& dim) {
  return dim == Dimension{};
}
bool is_angle(const Dimension& dim) {
  return dim == Dimension{.angle = 1};
}
bool is_length(const Dimension& dim) {
  return dim == Dimension{.length = 1};
}

// The unit of a quantity as if measured in pixels, or "a ratio" when it has no single unit.
std::string uncalibrated_units(const Scalar& x) {
  return units_text(x.dim, false).value_or("a ratio");
}

// The dimension and the calibrated flag are both carried over from x, so `abs` of -3 mm is 3 mm,
// and a pixel length stays in pixels.
Value same_quantity_as(const Scalar& x, double value) {
  return Value(Scalar{value, x.dim, x.calibrated});
}

// The shared frame of the one-argument functions: the count is checked before index 0 is read,
// then `fn` turns the number into the answer. `fn` is a plain function pointer, so the lambdas
// given to it cannot capture anything.
Result<Value> one_number(std::string_view name, std::span<const Value> args,
                         Value (*fn)(const Scalar&)) {
  VELMOR_CHECK(builtin_arity_check(name, 1, args.size()));
  VELMOR_TRY_ASSIGN(const Scalar x, number_arg(name, args, 0));
  return fn(x);
}

// Number section.

Result<Value> fn_abs(std::string_view name, std::span<const Value> args, EvalBudget&) {
  return one_number(name, args,
                    [](const Scalar& x) { return same_quantity_as(x, std::fabs(x.value)); });
}
// std::round takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3. The rounding is of the
// number in its own unit: 2.4 mm gives 2 mm.
Result<Value> fn_round(std::string_view name, std::span<const Value> args, EvalBudget&) {
  return one_number(name, args,
                    [](const Scalar& x) { return same_quantity_as(x, std::round(x.value)); });
}
Result<Value> fn_floor(std::string_view name, std::span<const Value> args, EvalBudget&) {
  return one_number(name, args,
                    [](const Scalar& x) { return same_quantity_as(x, std::floor(x.value)); });
}
Result<Value> fn_ceil(std::string_view name, std::span<const Value> args, EvalBudget&) {
  return one_number(name, args,
                    [](const Scalar& x) { return same_quantity_as(x, std::ceil(x.value)); });
}

// A square root halves each exponent of the dimension along with the value, so 9 square
// millimetres give 3 mm. What has no answer comes back as an absent value with its reason, not as
// an error.
Result<Value> fn_sqrt(std::string_view name, std::span<const Value> args, EvalBudget&) {
  return one_number(name, args, [](const Scalar& x) -> Value {
    if (x.value < 0) return absent_none("square root of a negative number");
    const Dimension& d = x.dim;
    // An exponent is a whole number, so an odd one cannot be halved: a plain length has exponent 1
    // and gets no root. The test compares with 0 rather than 1 because the remainder of a negative
    // odd exponent is -1 in C++.
    if (d.length % 2 != 0 || d.angle % 2 != 0 || d.time % 2 != 0 || d.intensity % 2 != 0 ||
        d.count % 2 != 0) {
      return absent_none(fmt::format("square root of {} has no unit this language can name",
                                     units_text(x.dim, x.calibrated).value_or("a ratio")));
    }
    Dimension half{static_cast<std::int8_t>(d.length / 2), static_cast<std::int8_t>(d.angle / 2),
                   static_cast<std::int8_t>(d.time / 2), static_cast<std::int8_t>(d.intensity / 2),
                   static_cast<std::int8_t>(d.count / 2)};
    return Value(Scalar{std::sqrt(x.value), half, x.calibrated});
  });
}

// All three arguments must be of one quantity, and the answer takes its unit from x. With bounds 0
// and 10, an x of 12 gives 10, an x of -1 gives 0 and an x of 7 stays 7.
Result<Value> fn_clamp(std::string_view name, std::span<const Value> args, EvalBudget&) {
  VELMOR_CHECK(builtin_arity_check(name, 3, args.size()));
  VELMOR_TRY_ASSIGN(const Scalar x, number_arg(name, args, 0));
  VELMOR_TRY_ASSIGN(const Scalar low, number_arg(name, args, 1));
  VELMOR_TRY_ASSIGN(const Scalar high, number_arg(name, args, 2));
  if (!same_quantity(low, x) || !same_quantity(high, x)) {
    return absent_none("`clamp` was given unlike quantities");
  }
  // Crossed bounds are refused before the clamping, where the answer would otherwise depend on
  // which bound is tested first. Equal bounds pass and pin x to that one number.
  if (low.value > high.value)
    return absent_none("`clamp` was given a low bound above its high bound");
  // A NaN bound never compares, so it leaves x as it is.
  double v = x.value;
  if (v < low.value) {
    v = low.value;
  } else if (v > high.value) {
    v = high.value;
  }
  return same_quantity_as(x, v);
}

// Angle section: the dimension of the argument is not looked at.

double positive_remainder(double x, double turn) {
  // std::fmod keeps the sign of x, so a negative remainder is moved up by one turn: -30 in a turn
  // of 360 leaves -30, which becomes 330.
  double r = std::fmod(x, turn);
  if (r < 0) r += turn;
  return r;
}

// Reads the number as radians whatever its dimension and marks the answer as an angle, so `deg` of
// pi is 180 degrees and can go straight into `sin`.
Result<Value> fn_deg(std::string_view name, std::span<const Value> args, EvalBudget&) {
  return one_number(name, args, [](const Scalar& x) { return angle_value(x.value * kRadToDeg); });
}
// The answer is a plain number, not an angle, because angles are held in degrees here. Given back
// to `sin` it would therefore be read as degrees.
Result<Value> fn_rad(std::string_view name, std::span<const Value> args, EvalBudget&) {
  return one_number(name, args, [](const Scalar& x) { return plain_number(x.value * kDegToRad); });
}
Result<Value> fn_normalize_angle(std::string_view name, std::span<const Value> args, EvalBudget&) {
  return one_number(name, args, [](const Scalar& x) {
    // An endless angle has no direction to write in -180..180.
    if (!std::isfinite(x.value)) {
      return absent_none(fmt::format("{} degrees has no direction", number_text(x.value)));
    }
    return angle_value(positive_remainder(x.value, 360));
  });
}
// The smaller of the two ways round, so the order of the arguments does not matter. For 10 and 350
// the difference -340 becomes 20, which is kept; for 350 and 10 it is 340, and 360 - 340 gives 20
// again.
Result<Value> fn_angle_between(std::string_view name, std::span<const Value> args, EvalBudget&) {
  VELMOR_CHECK(builtin_arity_check(name, 2, args.size()));
  VELMOR_TRY_ASSIGN(const Scalar a, number_arg(name, args, 0));
  VELMOR_TRY_ASSIGN(const Scalar b, number_arg(name, args, 1));
  const double r = positive_remainder(a.value - b.value, 360);
  return angle_value(360 - r < r ? 360 - r : r);
}

// Trigonometry section.

Status angle_arg_check(std::string_view name, const Scalar& x) {
  if (is_angle(x.dim) || is_plain(x.dim)) return ok();
  return Error(fmt::format(
      "`{}` needs an angle, got {}. Angles here are degrees counter-clockwise, and a plain number "
      "is read as degrees; `deg(x)` converts radians.",
      name, uncalibrated_units(x)));
}

// A ratio of two like quantities passes because its exponents cancel to zero. An angle is refused
// here, although `angle_arg_check` accepts a plain number as an angle.
Status ratio_arg_check(std::string_view name, const Scalar& x) {
  if (is_plain(x.dim)) return ok();
  return Error(fmt::format(
      "`{}` needs a plain number, got {}. An inverse trigonometric function takes a ratio — "
      "divide by the quantity that makes it one.",
      name, uncalibrated_units(x)));
}

// Serves three names and tells them apart by `name`; whatever is neither `sin` nor `cos` is worked
// out as a tangent, so another name in the table needs its own branch here.
Result<Value> fn_sin_cos_tan(std::string_view name, std::span<const Value> args, EvalBudget&) {
  VELMOR_CHECK(builtin_arity_check(name, 1, args.size()));
  VELMOR_TRY_ASSIGN(const Scalar x, number_arg(name, args, 0));
  VELMOR_CHECK(angle_arg_check(name, x));
  const double radians = x.value * kDegToRad;
  if (name == "sin") return plain_number(std::sin(radians));
  if (name == "cos") return plain_number(std::cos(radians));
  // The tangent has no value at 90 degrees and every 180 degrees from there, and a turn of 180
  // folds all those angles onto 90: 270 leaves 90, and -90 leaves -90 + 180 = 90.
  const double r = positive_remainder(x.value, 180);
  // The test is made in degrees with a small tolerance because pi / 2 has no exact double:
  // std::tan would answer a huge finite number there instead of failing.
  if (std::fabs(r - 90) < 1e-9) {
    return absent_none(fmt::format("the tangent of {} degrees", number_text(x.value)));
  }
  return plain_number(std::tan(radians));
}

Result<Value> fn_inverse_trig(std::string_view name, std::span<const Value> args, EvalBudget&) {
  VELMOR_CHECK(builtin_arity_check(name, 1, args.size()));
  VELMOR_TRY_ASSIGN(const Scalar x, number_arg(name, args, 0));
  VELMOR_CHECK(ratio_arg_check(name, x));
  // `atan` is answered before the range test because it takes a ratio of any size, while `asin`
  // and `acos` are defined from -1 to 1 only.
  if (name == "atan") return angle_value(std::atan(x.value) * kRadToDeg);
  if (std::fabs(x.value) > 1) {
    return absent_none(
        fmt::format("`{}` of {}, which is outside -1 to 1", name, number_text(x.value)));
  }
  return angle_value((name == "asin" ? std::asin(x.value) : std::acos(x.value)) * kRadToDeg);
}

// Unlike dimensions are an error, while two zeros are an absent value, since they depend on what
// was measured and not on how the expression was written.
Result<Value> fn_atan2(std::string_view name, std::span<const Value> args, EvalBudget&) {
  VELMOR_CHECK(builtin_arity_check(name, 2, args.size()));
  VELMOR_TRY_ASSIGN(const Scalar across, number_arg(name, args, 0));
  VELMOR_TRY_ASSIGN(const Scalar along, number_arg(name, args, 1));
  if (!(across.dim == along.dim)) {
    return Error(fmt::format(
        "`atan2` needs both arguments to be the same quantity — got {} and {}. The ratio of two "
        "lengths is an angle; the ratio of a length to a count is not anything.",
        uncalibrated_units(across), uncalibrated_units(along)));
  }
  // std::atan2 answers 0 for two zeros, which would pass for a real direction along the x axis.
  if (across.value == 0 && along.value == 0) {
    return absent_none("the direction of a zero-length vector");
  }
  // The first argument is a y difference in a picture, where y grows downwards, so it is negated
  // to give counter-clockwise degrees: 5 across and 5 along give -45.
  return angle_value(std::atan2(-across.value, along.value) * kRadToDeg);
}

// Geometry section. Picture y grows downwards, so directions negate the y difference.

double direction(Point from, Point to) {
  // A point straight above another has the smaller y, so from (0, 0) to (0, -10) this is atan2(10,
  // 0), or 90 degrees. Swapping the two points turns the answer by 180.
  return std::atan2(-(to.y - from.y), to.x - from.x) * kRadToDeg;
}

// A plain number is read as pixels, so `point(10, 20)` and pixel lengths mean the same. A length
// that reaches the second test is calibrated, since pixel lengths have returned by then.
Result<double> point_coordinate(std::span<const Value> args, std::size_t index) {
  VELMOR_TRY_ASSIGN(const Scalar x, number_arg("point", args, index));
  if (is_plain(x.dim) || (is_length(x.dim) && !x.calibrated)) return x.value;
  if (is_length(x.dim)) {
    return Error(
        "`point` makes a point from pixels, and was given millimetres. A length in mm no longer "
        "carries the scale of its picture, so it cannot be placed back on it. Move a point found "
        "on that picture instead: `offset(p, dx, dy)`.");
  }
  return Error(fmt::format("`point` takes two lengths in px, and argument {} is {}", index + 1,
                           scalar_measure_text(x)));
}

Result<Value> fn_point(std::string_view name, std::span<const Value> args, EvalBudget&) {
  VELMOR_CHECK(builtin_arity_check(name, 2, args.size()));
  VELMOR_TRY_ASSIGN(const double x, point_coordinate(args, 0));
  VELMOR_TRY_ASSIGN(const double y, point_coordinate(args, 1));
  // The units are default ones, as neither coordinate brings a picture's scale with it.
  return Value(PointValue{Point{x, y}, Units{}});
}

// A shift of `offset` in pixels; none when millimetres meet a picture without a scale.
Result<std::optional<double>> offset_shift(std::span<const Value> args, std::size_t index,
                                           const PointValue& p) {
  VELMOR_TRY_ASSIGN(const Scalar shift, number_arg("offset", args, index));
  // A plain number takes the unit of the point's picture: millimetres when the picture has a
  // scale, pixels when it has none. A length keeps the unit it was given in.
  const bool millimetres = (is_length(shift.dim) && shift.calibrated) ||
                           (is_plain(shift.dim) && (shift.calibrated || p.units.mm_per_px));
  // A shift in pixels is used as it stands even on a calibrated point, because points are stored
  // in pixels.
  if (is_length(shift.dim) && !shift.calibrated) return std::optional<double>(shift.value);
  if (is_plain(shift.dim) && !millimetres) return std::optional<double>(shift.value);
  if (millimetres) {
    if (!p.units.mm_per_px) return std::optional<double>();
    // The scale is in millimetres per pixel, so dividing gives pixels: 10 mm at 0.5 mm per pixel
    // is a shift of 20 pixels.
    return std::optional<double>(shift.value / *p.units.mm_per_px);
  }
  // Plain numbers and lengths have all been answered above, so only other dimensions, such as an
  // angle, come this far. The message counts arguments from 1.
  return Error(fmt::format("`offset` moves a point by lengths, and argument {} is {}", index + 1,
                           scalar_measure_text(shift)));
}

// Moves a copy of the point and keeps its units, so the result can still be measured against other
// points of the same picture. Both shifts are worked out before either coordinate changes.
Result<Value> fn_offset(std::string_view name, std::span<const Value> args, EvalBudget&) {
  VELMOR_CHECK(builtin_arity_check(name, 3, args.size()));
  VELMOR_TRY_ASSIGN(PointValue p, point_arg(name, args, 0));
  const Value uncalibrated = absent_none(
      "`offset` of a point in pixels by millimetres: the point's picture is not calibrated, so a "
      "millimetre is no number of its pixels");
  VELMOR_TRY_ASSIGN(const std::optional<double> dx, offset_shift(args, 1, p));
  if (!dx) return uncalibrated;
  VELMOR_TRY_ASSIGN(const std::optional<double> dy, offset_shift(args, 2, p));
  if (!dy) return uncalibrated;
  p.point.x += *dx;
  p.point.y += *dy;
  return Value(p);
}

// Two points without a scale match, since two empty optionals are equal, while a point with a
// scale never matches one without. `fn_two_points` relies on this to use the units of `a` for both
// points.
bool same_scale(const PointValue& a, const PointValue& b) {
  // Optional comparison compares the numbers with ==, so a NaN equals nothing.
  return a.units.mm_per_px == b.units.mm_per_px && a.units.robot == b.units.robot;
}

// `self` is whichever of the two points is being described. The robot calibration is named only
// when the millimetre scales are equal, as the scales alone would then read the same for both
// points; otherwise the differing scales tell them apart.
std::string point_scale_text(const PointValue& first, const PointValue& second,
                             const PointValue& self) {
  if (self.units.robot && first.units.mm_per_px == second.units.mm_per_px) {
    return "a robot calibration";
  }
  if (self.units.mm_per_px) return fmt::format("{} mm/px", number_text(*self.units.mm_per_px));
  return "uncalibrated";
}

// The place of a fixture is where its transform puts the origin. The middle fixture points from
// the first to the second, so swapping them turns it by 180 degrees: origins (0, 0) and (0, 10)
// give (0, 5) at -90.
Result<Value> midpoint_of_fixtures(const Fixture& a, const Fixture& b) {
  const Point p1 = transform_apply(fixture_transform(a), Point{0, 0});
  const Point p2 = transform_apply(fixture_transform(b), Point{0, 0});
  // With no distance between them std::atan2 would still answer 0, and the new fixture would seem
  // to have a measured angle.
  if (p1.x == p2.x && p1.y == p2.y) {
    return absent_none(
        "`midpoint` of two fixtures in the same place: no line runs between them to point along");
  }
  Fixture mid;
  mid.x = (p1.x + p2.x) / 2;
  mid.y = (p1.y + p2.y) / 2;
  mid.angle = direction(p1, p2);
  // The middle depends on both places, so doubt about either one carries over to it.
  mid.ambiguous = fixture_ambiguous(a) || fixture_ambiguous(b);
  return Value(std::move(mid));
}

// Serves `distance`, `midpoint` and `angle_of`. The last part is the distance, reached by any name
// not answered before it, so a new name needs its branch above that.
Result<Value> fn_two_points(std::string_view name, std::span<const Value> args, EvalBudget&) {
  // Two fixtures are looked for before the arguments are read as points. The size test guards the
  // two reads below, as the arity check has not run yet; a fixture paired with anything else goes
  // on to `point_arg`.
  if (name == "midpoint" && args.size() == 2) {
    const auto* a = std::get_if<Fixture>(&args[0].variant());
    const auto* b = std::get_if<Fixture>(&args[1].variant());
    if (a != nullptr && b != nullptr) return midpoint_of_fixtures(*a, *b);
  }
  VELMOR_CHECK(builtin_arity_check(name, 2, args.size()));
  VELMOR_TRY_ASSIGN(const PointValue a, point_arg(name, args, 0));
  VELMOR_TRY_ASSIGN(const PointValue b, point_arg(name, args, 1));
  if (!same_scale(a, b)) {
    return absent_none(fmt::format(
        "`{}` of two points found at different scales ({} and {}): a pixel of one is not a pixel "
        "of the other, so they come from different cameras or calibrations",
        name, point_scale_text(a, b, a), point_scale_text(a, b, b)));
  }
  if (name == "angle_of") return angle_value(direction(a.point, b.point));
  if (name == "midpoint") {
    return Value(
        PointValue{Point{(a.point.x + b.point.x) / 2, (a.point.y + b.point.y) / 2}, a.units});
  }
  // The robot transform is tried before the plain scale, so it decides when a point has both. Each
  // point is transformed first and the distance taken afterwards, and the result counts as
  // millimetres.
  if (a.units.robot) {
    const Point ra = transform_apply(*a.units.robot, a.point);
    const Point rb = transform_apply(*a.units.robot, b.point);
    return length_value(std::sqrt((rb.x - ra.x) * (rb.x - ra.x) + (rb.y - ra.y) * (rb.y - ra.y)),
                        true);
  }
  const double pixels = std::sqrt((b.point.x - a.point.x) * (b.point.x - a.point.x) +
                                  (b.point.y - a.point.y) * (b.point.y - a.point.y));
  // Without a robot transform one scale serves every direction, so 100 pixels at 0.05 mm per pixel
  // are 5 mm. Without a scale the answer stays a pixel length.
  if (a.units.mm_per_px) return length_value(pixels * *a.units.mm_per_px, true);
  return length_value(pixels, false);
}

}  // namespace

// Gives the function behind a name, or nullptr when this table does not have it. Several names
// share one function, which branches on the name it is called with, so an entry added here may
// need a branch there too.
BuiltinFn number_function(std::string_view name) {
  struct Entry {
    std::string_view name;
    BuiltinFn fn;
  };
  static constexpr Entry kFunctions[] = {
      {"abs", fn_abs},
      {"round", fn_round},
      {"floor", fn_floor},
      {"ceil", fn_ceil},
      {"sqrt", fn_sqrt},
      {"clamp", fn_clamp},
      {"deg", fn_deg},
      {"rad", fn_rad},
      {"normalize_angle", fn_normalize_angle},
      {"angle_between", fn_angle_between},
      {"sin", fn_sin_cos_tan},
      {"cos", fn_sin_cos_tan},
      {"tan", fn_sin_cos_tan},
      {"asin", fn_inverse_trig},
      {"acos", fn_inverse_trig},
      {"atan", fn_inverse_trig},
      {"atan2", fn_atan2},
      {"distance", fn_two_points},
      {"midpoint", fn_two_points},
      {"angle_of", fn_two_points},
      {"point", fn_point},
      {"offset", fn_offset},
  };
  for (const Entry& entry : kFunctions) {
    if (entry.name == name) return entry.fn;
  }
  return nullptr;
}

// Gives the position of the smallest or largest item, not its value. None stands for an empty
// list, an absent item or unlike quantities, and `extreme_fallback` puts that into words; an item
// that is no number is an error.
Result<std::optional<std::size_t>> index_of_extreme(std::string_view word,
                                                    std::span<const Value> items) {
  using Found = std::optional<std::size_t>;
  if (items.empty()) return Found();
  std::vector<Scalar> numbers;
  numbers.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Items are read in order, so whichever comes first decides: an absent item ahead of a text
    // gives none, and a text ahead of an absent item gives the error.
    if (items[i].is_absent()) return Found();
    std::optional<Scalar> number = value_number(items[i]);
    if (!number) {
      return Error(fmt::format("`{}` of a list needs numbers, and item {} is {}", word, i,
                               value_type_text(items[i])));
    }
    numbers.push_back(*number);
  }
  const bool is_min = word == "min";
  std::size_t best = 0;
  for (std::size_t i = 1; i < numbers.size(); ++i) {
    if (!same_quantity(numbers[i], numbers[best])) return Found();
    const double x = numbers[i].value;
    const double b = numbers[best].value;
    // Equal numbers keep the earlier position: the `min` of 2, 1, 1 is at position 1. Any word
    // other than `min` is taken as the largest.
    const bool keep = is_min ? x >= b : b >= x;
    if (!keep) best = i;
  }
  return Found(best);
}

// Meant for items where `index_of_extreme` found none, as it names unlike quantities without
// comparing them. The first absent item is returned itself, so its own reason is kept.
Value extreme_fallback(std::string_view name, std::span<const Value> items) {
  for (const Value& item : items) {
    if (item.is_absent()) return item;
  }
  if (!items.empty()) return absent_none(fmt::format("`{}` was given unlike quantities", name));
  return absent_none(fmt::format("`{}` of an empty list", name));
}

}  // namespace velmor::builtin_detail
