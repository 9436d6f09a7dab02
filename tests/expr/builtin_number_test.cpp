// The Number, Angle, Trigonometry and Geometry built-ins.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "eval_fixture.hpp"
#include "expr/builtin.hpp"

namespace velmor {
namespace {

using namespace eval_fixture;

// Values that the expressions of the three tests in this file read by name. `unknown` stays unset,
// so a misspelt name in a case ends in the error "unknown name" instead of quietly reading as an
// absence.
TableResolver number_frame() {
  TableResolver r;
  auto set = [&](const char* name, Value v) { r.names[name] = std::move(v); };
  const double nan = std::nan("");
  set("n", std::int64_t{-3});
  set("ints", list({std::int64_t{3}, std::int64_t{1}, std::int64_t{2}}));
  set("nan_mid", list({num(1), num(nan), num(5)}));
  set("a", num(1));
  set("b", num(nan));
  set("c", num(5));
  set("endless", num(std::numeric_limits<double>::infinity()));
  set("empty", list({}));
  set("mixed", list({num(1), mm(2)}));
  set("with_text", list({num(1), std::string("a")}));
  set("area", Scalar{4, Dimension{.length = 2}, true});
  set("time", Scalar{3, Dimension{.time = 1}, false});
  set("angle", deg(30));
  set("o", pt(0, 0));
  set("p34", pt(3, 4));
  set("o_cal", pt(0, 0, 0.1));
  set("p34_cal", pt(3, 4, 0.1));
  set("fine", pt(10, 10, 0.05));
  set("half", pt(10, 10, 0.5));
  set("right", pt(10, 0));
  set("down", pt(0, 10));
  set("up", pt(0, -10));
  // `f0` keeps the default pose and `f10` differs from it by x = 10, which makes a midpoint easy
  // to work out by hand.
  Fixture f0;
  Fixture f10;
  f10.x = 10;
  Fixture ambiguous_child;
  ambiguous_child.x = 4;
  Fixture ambiguous_parent;
  // The flag is set on the parent and not on the child, so a result marked ambiguous shows that
  // the mark was found through the parent link.
  ambiguous_parent.ambiguous = true;
  // The parent is finished before it is attached, so the flag is there even if this assignment
  // copies.
  ambiguous_child.parent = ambiguous_parent;
  set("f0", f0);
  set("f10", f10);
  set("fa", ambiguous_child);
  return r;
}

// Two kinds of failure are kept apart here. A wrong argument count or a wrong kind of value is an
// `Err`, which ends the evaluation; numbers of the right kind that have no answer give an absence
// with a detail, which is an ordinary value. Messages count arguments from 1 but list items from
// 0, so the string in `with_text` is item 1.
TEST(BuiltinNumber, NumberSection) {
  // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. `sqrt(-4px)` could fail on its
  // sign or its unit, and the sign is what gets reported. The root of 4 mm² is 2 mm, while a plain
  // length or a time has no nameable root. 7mm / 1mm leaves the bare number 7, so it may stand
  // beside 3 and 5.
  const Case cases[] = {
      {"round(2.5)", num(3)},
      {"round(-2.5)", num(-3)},
      {"floor(-0.5)", num(-1)},
      {"ceil(-0.5)", num(-0.0)},
      {"abs(n)", num(3)},  // an Int comes out as a plain Scalar
      {"abs(-2mm)", mm(2)},
      {"sqrt(-1)", gone("square root of a negative number")},
      {"sqrt(-4px)", gone("square root of a negative number")},
      {"sqrt(2mm)", gone("square root of mm has no unit this language can name")},
      {"sqrt(time)", gone("square root of ms has no unit this language can name")},
      {"sqrt(area)", mm(2)},
      {"clamp(15, 0, 10)", num(10)},
      {"clamp(-1mm, 0mm, 10mm)", mm(0)},
      {"clamp(-1mm, 0, 10)", gone("`clamp` was given unlike quantities")},  // no bare-number rule
      {"clamp(5, 10, 0)", gone("`clamp` was given a low bound above its high bound")},
      {"clamp(5mm, 0px, 10px)", gone("`clamp` was given unlike quantities")},
      {"min()", Err{"`min` needs a list, or at least two values"}},
      {"min(3)", Err{"`min` argument 1 must be a list, got f32"}},
      {"min(ints)", std::int64_t{1}},
      {"max(ints)", std::int64_t{3}},
      {"max(1, 2mm)", gone("`max` was given unlike quantities")},
      {"min(1, 'a')", Err{"`min` argument 2 must be a number, got string"}},
      {"min(nan_mid)", num(5)},  // the item after a NaN replaces it
      {"min(a, b, c)", num(1)},  // a NaN argument is passed over
      {"max(3, 7mm / 1mm, 5)", num(7)},
      {"min(empty)", gone("`min` of an empty list")},
      {"min(mixed)", gone("`min` was given unlike quantities")},
      {"min(with_text)", Err{"`min` of a list needs numbers, and item 1 is string"}},
  };
  run_cases(number_frame(), cases);
}

// Directions are normalised from 0 up to but not including 360: -90 + 360 = 270, and 720 gives 0.
// The poles of `tan` must be recognised from the angle, since the floating-point tangent of 90
// degrees is a huge finite number and not an error.
TEST(BuiltinNumber, AngleAndTrigonometry) {
  // `atan2` negates its first argument, because picture y grows downwards while angles run
  // counter-clockwise: (1, 0) gives -90, and (0, -1) becomes (-0, -1) and gives -180, not 180.
  // Lengths in mm and px count as the same quantity there, and their numbers are used as they are.
  const Case cases[] = {
      {"normalize_angle(-90)", deg(270)},
      {"normalize_angle(720)", deg(0)},
      {"normalize_angle(370)", deg(10)},
      {"normalize_angle(endless)", gone("inf degrees has no direction")},
      {"normalize_angle(b)", gone("NaN degrees has no direction")},
      {"angle_between(350, 10)", deg(20)},
      {"angle_between(10, 350)", deg(20)},
      {"deg(1)", deg(57.29577951308232)},
      {"rad(180)", num(3.141592653589793)},
      {"tan(90)", gone("the tangent of 90 degrees")},
      {"tan(-90)", gone("the tangent of -90 degrees")},
      {"tan(270)", gone("the tangent of 270 degrees")},
      {"tan(45)", num(0.9999999999999999)},
      {"sin(30)", num(0.49999999999999994)},
      {"cos(angle)", num(std::cos(30 * 0.017453292519943295))},
      {"sin(3px)", Err{"`sin` needs an angle, got px. Angles here are degrees counter-clockwise, "
                       "and a plain number is read as degrees; `deg(x)` converts radians."}},
      {"sin(3mm)", Err{"`sin` needs an angle, got px. Angles here are degrees counter-clockwise, "
                       "and a plain number is read as degrees; `deg(x)` converts radians."}},
      {"asin(2)", gone("`asin` of 2, which is outside -1 to 1")},
      {"acos(-1)", deg(180)},
      {"atan(1)", deg(45)},
      {"asin(0.5mm)", Err{"`asin` needs a plain number, got px. An inverse trigonometric function "
                          "takes a ratio — divide by the quantity that makes it one."}},
      {"atan2(0, 0)", gone("the direction of a zero-length vector")},
      {"atan2(1, 0)", deg(-90)},
      {"atan2(0, -1)", deg(-180)},
      {"atan2(3mm, 4px)", deg(std::atan2(-3.0, 4.0) * 57.29577951308232)},
      {"atan2(1mm, 1)",
       Err{"`atan2` needs both arguments to be the same quantity — got px and a ratio. The ratio "
           "of two lengths is an angle; the ratio of a length to a count is not anything."}},
  };
  run_cases(number_frame(), cases);
}

TEST(BuiltinNumber, Geometry) {
  // Halfway between `f0` and `f10`: (0 + 10) / 2 = 5. The line between them runs along x, so the
  // angle keeps its default.
  Fixture mid;
  mid.x = 5;
  // Halfway between `f10` and `fa`: (10 + 4) / 2 = 7. The ambiguity comes from the parent of `fa`.
  Fixture ambiguous_mid;
  ambiguous_mid.x = 7;
  ambiguous_mid.angle = -180;  // from (10, 0) back to (4, 0); the y difference is -0
  ambiguous_mid.ambiguous = true;
  // A point's scale decides what an offset means. On `fine`, 3.5 mm / 0.05 mm per pixel is 70
  // pixels, so y goes from 10 to 80. A bare 2 is millimetres on the calibrated `half`, 2 / 0.5 = 4
  // pixels, but 2 pixels on the uncalibrated `o`. Distances scale the other way: 5 pixels at 0.1
  // is 0.5 mm.
  const Case cases[] = {
      {"distance(o, p34)", px(5)},
      {"distance(o_cal, p34_cal)", mm(0.5)},
      {"distance(o_cal, p34)",
       gone("`distance` of two points found at different scales (0.1 mm/px and uncalibrated): a "
            "pixel of one is not a pixel of the other, so they come from different cameras or "
            "calibrations")},
      {"angle_of(o, right)", deg(0)},
      {"angle_of(o, down)", deg(-90)},
      {"angle_of(o, up)", deg(90)},
      {"midpoint(o_cal, p34_cal)", pt(1.5, 2, 0.1)},
      {"point(3, 4)", pt(3, 4)},
      {"point(3px, 4)", pt(3, 4)},
      {"point(3mm, 4)",
       Err{"`point` makes a point from pixels, and was given millimetres. A length in mm no "
           "longer carries the scale of its picture, so it cannot be placed back on it. Move a "
           "point found on that picture instead: `offset(p, dx, dy)`."}},
      {"point(time, 4)", Err{"`point` takes two lengths in px, and argument 1 is ms"}},
      {"point('a', 4)", Err{"`point` argument 1 must be a number, got string"}},
      {"offset(fine, 0, 3.5mm)", pt(10, 80, 0.05)},
      {"offset(o, 0, 3.5mm)",
       gone("`offset` of a point in pixels by millimetres: the point's picture is not "
            "calibrated, so a millimetre is no number of its pixels")},
      {"offset(o, 2, 0)", pt(2, 0)},
      {"offset(half, 2, 0)", pt(14, 10, 0.5)},
      {"offset(o, 1px, 2px)", pt(1, 2)},
      {"offset(o, angle, 0)", Err{"`offset` moves a point by lengths, and argument 2 is deg"}},
      {"midpoint(f0, f0)", gone("`midpoint` of two fixtures in the same place: no line runs "
                                "between them to point along")},
      {"midpoint(f0, f10)", mid},
      {"midpoint(f10, fa)", ambiguous_mid},
      {"angle_of(f10, fa)", Err{"`angle_of` argument 1 must be a point, got fixture"}},
  };
  run_cases(number_frame(), cases);
}

}  // namespace
}  // namespace velmor
