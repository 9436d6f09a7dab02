/*
 * Checks the recorded form of pipeline values: from a value to TOML text and back, and from
 * hand-written TOML alone. The helpers chain recorded_from_value, recorded_to_toml, the record
 * reader and recorded_to_value, so one comparison covers both directions. Not every value returns
 * as it was given: a transform comes back as its display text, and a robot matrix is scaled so
 * that its bottom-right entry is 1. The remaining tests fix what the reader tolerates and how it
 * words its refusals.
 */
#include "records/recorded.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "records/recorded_toml.hpp"
#include "toml/record.hpp"

namespace velmor {
namespace {

// A TOML document is a table at the top, so a recorded value needs a key to stand under. That key
// is "v" for writing and reading alike.
struct Holder {
  Recorded v;
};

const auto& holder_reader() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const auto reader =
      toml::RecordReader<Holder>("Holder").required("v", &Holder::v, read_recorded);
  return reader;
}

std::string text_of(const Recorded& recorded) {
  toml::Table top;
  // This key must match the one holder_reader requires, or no round trip could be read back.
  top.add("v", recorded_to_toml(recorded));
  return toml_pretty_text(top);
}

Result<Recorded> read_back(const std::string& text) {
  auto holder = toml::read_text(text, holder_reader());
  // The reader's error is handed on unchanged, so the refusal test can look for its wording.
  if (!holder.ok()) return std::move(holder).error();
  return std::move(holder).value().v;
}

Value through_file(const Value& value) {
  const std::string text = text_of(recorded_from_value(value));
  auto back = read_back(text);
  // A fatal ASSERT cannot be used in a function that returns a value. A failed read is therefore
  // reported together with the text, and an empty Value goes back to the caller, so the cases
  // after it still run.
  EXPECT_TRUE(back.ok()) << text << "\n" << (back.ok() ? "" : back.error().text());
  return back.ok() ? recorded_to_value(*back) : Value{};
}

Value point(double x, double y, std::optional<double> mm, std::optional<Transform> robot) {
  return PointValue{Point{x, y}, Units{mm, robot}};
}

struct RoundTrip {
  const char* name;
  Value given;
  Value expected;
};

TEST(Recorded, EveryKindComesBackThroughItsTomlForm) {
  // Its bottom-right 2 is divided out on the way back: row 2, 0, 4 becomes 1, 0, 2 and row 0, 2, 6
  // becomes 0, 1, 3, the same matrix as `normal`.
  Transform halved;
  halved.m = {{{2, 0, 4}, {0, 2, 6}, {0, 0, 2}}};
  Transform normal;
  normal.m = {{{1, 0, 2}, {0, 1, 3}, {0, 0, 1}}};
  Transform flat;  // bottom-right 0: kept as recorded
  flat.m = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}};
  // "b" stands before "a" on purpose: sorting the fields by name would break the comparison.
  const Value record = Record{{{"b", Value(true)}, {"a", Value(std::int64_t{2})}}};
  // Most cases expect what they were given. The exceptions show what the text cannot tell apart: a
  // status is stored with its axis name, so a domain status whose enum is called "status" or
  // "run_status" comes back as a Verdict or a RunStatus.
  const std::vector<RoundTrip> cases = {
      {"absent", Absence{AbsentReason::did_not_run, std::nullopt},
       Absence{AbsentReason::did_not_run, std::nullopt}},
      {"absent with detail", Absence{AbsentReason::not_applicable, "no \"blob\"\nhere"},
       Absence{AbsentReason::not_applicable, "no \"blob\"\nhere"}},
      {"bool", Value(false), Value(false)},
      {"int min", Value(std::numeric_limits<std::int64_t>::min()),
       Value(std::numeric_limits<std::int64_t>::min())},
      {"calibrated area", Scalar{12.5, {.length = 2}, true}, Scalar{12.5, {.length = 2}, true}},
      {"negative zero", Scalar{-0.0, {}, false}, Scalar{-0.0, {}, false}},
      {"infinity", Scalar{-INFINITY, {.time = 1}, false}, Scalar{-INFINITY, {.time = 1}, false}},
      {"huge", Scalar{1e300, {}, false}, Scalar{1e300, {}, false}},
      {"tiny", Scalar{5e-324, {}, false}, Scalar{5e-324, {}, false}},
      {"str", Value(std::string("tab\there \\ \x01 \u00e9")),
       Value(std::string("tab\there \\ \x01 \u00e9"))},
      {"verdict", Value(Verdict::warn), Value(Verdict::warn)},
      {"run status", Value(RunStatus::skipped), Value(RunStatus::skipped)},
      {"domain status", DomainStatus{"seal", "leaking"}, DomainStatus{"seal", "leaking"}},
      {"domain enum named status", DomainStatus{"status", "fail"}, Value(Verdict::fail)},
      {"domain enum named run_status", DomainStatus{"run_status", "ok"}, Value(RunStatus::ok)},
      {"plain point", point(1.5, -2, std::nullopt, std::nullopt),
       point(1.5, -2, std::nullopt, std::nullopt)},
      {"calibrated point", point(1, 2, 0.05, normal), point(1, 2, 0.05, normal)},
      {"robot normalised on the way back", point(1, 2, std::nullopt, halved),
       point(1, 2, std::nullopt, Transform{{{{1, 0, 2}, {0, 1, 3}, {0, 0, 1}}}})},
      {"robot with no divisor", point(1, 2, std::nullopt, flat), point(1, 2, std::nullopt, flat)},
      {"empty array", Array{}, Array{}},
      {"empty record", Record{}, Record{}},
      {"array of arrays", Array{{Array{{Value(std::int64_t{1}), Value(std::int64_t{2})}}, Array{}}},
       Array{{Array{{Value(std::int64_t{1}), Value(std::int64_t{2})}}, Array{}}}},
      {"record inside array, fields keep order and repeats",
       Array{{record, Record{{{"x", Value(std::string("1"))}, {"x", Record{}}}}}},
       Array{{record, Record{{{"x", Value(std::string("1"))}, {"x", Record{}}}}}}},
      {"transform is text", Value(Transform{}), Value(value_display(Value(Transform{})))},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(through_file(c.given), c.expected);
  }
}

// NaN does not equal itself, so it cannot go through the table above; the kind and the number are
// checked separately.
TEST(Recorded, NanIsWrittenNanAndReadsBackNan) {
  // The minus sign gives the NaN a sign, which must not appear in the text: the line reads "nan",
  // not "-nan".
  const Value nan = Scalar{-std::numeric_limits<double>::quiet_NaN(), {}, false};
  EXPECT_NE(text_of(recorded_from_value(nan)).find("value = nan\n"), std::string::npos);
  const Value back = through_file(nan);
  // Has to stop the test when it fails, since std::get throws if the value holds another kind.
  ASSERT_EQ(back.kind(), ValueKind::Scalar);
  EXPECT_TRUE(std::isnan(std::get<Scalar>(back).value));
}

TEST(Recorded, ScalarUnitsFollowDimensionAndCalibration) {
  struct Case {
    Dimension dim;
    bool calibrated;
    std::string units;
  };
  // A unit is written for length alone, in mm when calibrated and px when not. Power 2 uses the
  // superscript sign and -1 the form "^-1". A count, a mix of length and time, or no dimension
  // gives an empty unit.
  const std::vector<Case> cases = {
      {{.length = 2}, true, "mm\u00b2"},     {{.length = 2}, false, "px\u00b2"},
      {{.length = -1}, false, "px^-1"},      {{.count = 1}, false, ""},
      {{.length = 1, .time = 1}, false, ""}, {{}, false, ""},
  };
  for (const Case& c : cases) {
    const Recorded r = recorded_from_value(Scalar{1, c.dim, c.calibrated});
    EXPECT_EQ(std::get<RecordedScalar>(r).units, c.units);
  }
}

TEST(Recorded, PointKeepsRobotMillimetresAndInfinityWhenDivisorVanishes) {
  Transform robot;
  // The point (4, 6) maps to (4 + 10, 6 + 20) = (14, 26) with divisor 2, which gives (7, 13).
  robot.m = {{{1, 0, 10}, {0, 1, 20}, {0, 0, 2}}};
  const auto r = std::get<RecordedPoint>(recorded_from_value(point(4, 6, std::nullopt, robot)));
  ASSERT_TRUE(r.robot_mm);
  EXPECT_EQ(*r.robot_mm, (std::array<double, 2>{7, 13}));

  Transform vanishing;
  // For the point (1, 0) the divisor is 1e-13, which is treated as zero. Dividing by it would give
  // 1e13 and 0; instead both coordinates are written as infinity.
  vanishing.m = {{{1, 0, 0}, {0, 1, 0}, {1e-13, 0, 0}}};
  const Recorded flat = recorded_from_value(point(1, 0, std::nullopt, vanishing));
  EXPECT_NE(text_of(flat).find("robot_mm = [\n    inf,\n    inf,\n]"), std::string::npos)
      << text_of(flat);

  // A scale in mm does not bring robot coordinates with it. Searching the text for "robot" covers
  // both the matrix key and robot_mm.
  const auto plain = std::get<RecordedPoint>(recorded_from_value(point(1, 2, 0.1, std::nullopt)));
  EXPECT_FALSE(plain.robot);
  EXPECT_FALSE(plain.robot_mm);
  EXPECT_EQ(text_of(plain).find("robot"), std::string::npos);
}

TEST(Recorded, ReaderIsLenientWhereTheFormAllows) {
  struct Case {
    const char* text;
    Value expected;
  };
  // Unknown words fall back instead of failing: "maybe" becomes Verdict::none or RunStatus::absent
  // depending on the axis, and an unknown reason becomes AbsentReason::none. A status without an
  // axis returns as plain text. Keys the kind does not use are not even checked for type, as with
  // robot_mm on an int, and robot_mm without a matrix is dropped because a point value has no
  // place for it.
  const std::vector<Case> cases = {
      {"[v]\nkind = \"int\"\nvalue = 3\n", Value(std::int64_t{3})},
      {"[v]\nvalue = 3\nkind = \"scalar\"\nunits = \"mm\"\ncalibrated = false\n",
       Scalar{3.0, {}, false}},  // kind last, integer as float, no dim, units unused
      {"[v]\nkind = \"scalar\"\nvalue = 1.5\nunits = \"\"\ncalibrated = true\n"
       "dim = { length = 1, sixth = 9 }\n",
       Scalar{1.5, {.length = 1}, true}},
      {"[v]\nkind = \"status\"\nvalue = \"maybe\"\naxis = \"status\"\n", Value(Verdict::none)},
      {"[v]\nkind = \"status\"\nvalue = \"maybe\"\naxis = \"run_status\"\n",
       Value(RunStatus::absent)},
      {"[v]\nkind = \"status\"\nvalue = \"Pass\"\n", Value(std::string("Pass"))},
      {"[v]\nkind = \"absent\"\nreason = \"gone\"\n", Absence{AbsentReason::none, std::nullopt}},
      {"[v]\nkind = \"int\"\nvalue = 1\nrobot_mm = \"x\"\n", Value(std::int64_t{1})},
      {"[v]\nkind = \"point\"\nx = 1\ny = 2\nrobot_mm = [5, 6]\n",
       point(1, 2, std::nullopt, std::nullopt)},
      {"[v]\nkind = \"opaque\"\nrendered = \"image 4x4 gray8\"\n",
       Value(std::string("image 4x4 gray8"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto back = read_back(c.text);
    ASSERT_TRUE(back.ok()) << back.error().text();
    // The comparison is made on the converted value, so it covers the reader and recorded_to_value
    // together.
    EXPECT_EQ(recorded_to_value(*back), c.expected);
  }
}

TEST(Recorded, ReaderRefusalsNameWhatWasFoundAndExpected) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Lengths are worded in two ways: too few rows ask for "an array of length 3", while too many
  // entries ask for "3 elements in sequence". The 200 is an integer but lies outside the i8 range
  // of -128 to 127, so it is an invalid value, not an invalid type.
  const std::vector<Case> cases = {
      {"[v]\nvalue = 1\n", "missing field `kind`"},
      {"[v]\nkind = \"Int\"\n",
       "unknown variant `Int`, expected one of `absent`, `bool`, `int`, `scalar`, `str`, "
       "`status`, `point`, `array`, `record`, `opaque`"},
      {"[v]\nkind = 5\n", "invalid type: integer `5`, expected variant identifier"},
      {"v = 5\n", "invalid type: integer `5`, expected internally tagged enum Recorded"},
      {"[v]\nkind = \"int\"\nvalue = 3.0\n", "invalid type: floating point `3.0`, expected i64"},
      {"[v]\nkind = \"bool\"\nvalue = \"yes\"\n",
       "invalid type: string \"yes\", expected a boolean"},
      {"[v]\nkind = \"scalar\"\nvalue = 1.0\ncalibrated = true\n", "missing field `units`"},
      // Wrong types are met in table order, before any missing key.
      {"[v]\nkind = \"scalar\"\ncalibrated = 1\n", "invalid type: integer `1`, expected a boolean"},
      {"[v]\nkind = \"scalar\"\nvalue = 1.0\nunits = \"\"\ncalibrated = true\ndim = { length = 200 "
       "}\n",
       "invalid value: integer `200`, expected i8"},
      {"[v]\nkind = \"scalar\"\nvalue = 1.0\nunits = \"\"\ncalibrated = true\ndim = 1\n",
       "invalid type: integer `1`, expected struct Dimension"},
      {"[v]\nkind = \"point\"\nx = 1\ny = 1\nrobot = [[1, 0, 0], [0, 1, 0]]\n",
       "invalid length 2, expected an array of length 3"},
      {"[v]\nkind = \"point\"\nx = 1\ny = 1\nrobot = [[1, 0, 0], [0, 1, 0], [0, 0, 1, 0]]\n",
       "invalid length 4, expected 3 elements in sequence"},
      {"[v]\nkind = \"point\"\nx = 1\ny = 1\nrobot_mm = [1, 2, 3]\n",
       "invalid length 3, expected 2 elements in sequence"},
      {"[v]\nkind = \"point\"\nx = 1\ny = 1\nrobot_mm = 2\n",
       "invalid type: integer `2`, expected an array of length 2"},
      {"[v]\nkind = \"array\"\nof = {}\n", "invalid type: map, expected a sequence"},
      {"[v]\nkind = \"array\"\nof = [{ kind = \"int\", value = true }]\n",
       "invalid type: boolean `true`, expected i64"},
      {"[v]\nkind = \"record\"\nfields = [1]\n",
       "invalid type: integer `1`, expected struct RecordedField"},
      {"[v]\nkind = \"record\"\nfields = [{ name = \"a\" }]\n", "missing field `value`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto back = read_back(c.text);
    ASSERT_FALSE(back.ok());
    // The message is searched for, not compared whole, so text around it does not matter.
    EXPECT_NE(back.error().text().find(c.message), std::string::npos) << back.error().text();
    // These texts are valid TOML that does not fit the form, and callers must see that as an
    // unreadable format.
    EXPECT_TRUE(back.error().is_unreadable_format());
  }
}

}  // namespace
}  // namespace velmor
