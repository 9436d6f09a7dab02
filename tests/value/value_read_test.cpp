#include <gtest/gtest.h>

#include "value/value.hpp"

namespace velmor {
namespace {

std::string detail_of(const Value& v) {
  const auto* absence = std::get_if<Absence>(&v);
  if (!absence) return "(not absent: " + value_display(v) + ")";
  EXPECT_EQ(absence->reason, AbsentReason::none);
  return absence->detail.value_or("(no detail)");
}

Value path_read(const Value& v, std::vector<std::string> path) {
  return value_list_read(v, path);
}

TEST(ValueRead, MemberRefusalsSayWhatCanBeRead) {
  Record r;
  r.fields = {{"a", std::int64_t{1}}};
  const std::pair<Value, const char*> cases[] = {
      {PointValue{{1, 2}, {}}, "a point has `x` and `y`, not 'z'"},
      {Fixture{}, "a fixture has `x`, `y`, `angle` and `ambiguous`, not 'z'"},
      {Image{}, "a picture has `red`, `green` and `blue`, not 'z'"},
      {r, "no field 'z'"},
      {std::int64_t{3}, "read field 'z' of a value that is not a record"},
      {Transform{}, "read field 'z' of a value that is not a record"},
      {Array{}, "read field 'z' of a value that is not a record"},
  };
  for (const auto& [value, detail] : cases) EXPECT_EQ(detail_of(value_member(value, "z")), detail);
  // Names are case-sensitive.
  EXPECT_EQ(detail_of(value_member(PointValue{}, "X")), "a point has `x` and `y`, not 'X'");
}

TEST(ValueRead, AbsencePassesThroughEveryRead) {
  const Value gone = Absence{AbsentReason::did_not_run, "upstream failed"};
  EXPECT_EQ(value_member(gone, "x"), gone);
  EXPECT_EQ(value_index(gone, 0), gone);
  EXPECT_EQ(path_read(gone, {"[]", "x"}), gone);
  EXPECT_EQ(path_read(gone, {"a", "b"}), gone);
}

TEST(ValueRead, PointMembersInTheBestUnits) {
  EXPECT_EQ(value_member(PointValue{{3, 4}, {}}, "y"), Value(Scalar{4, {.length = 1}, false}));
  EXPECT_EQ(value_member(PointValue{{3.14159, 2}, {0.5, std::nullopt}}, "x"),
            Value(Scalar{1.570795, {.length = 1}, true}));
  Transform robot;
  robot.m[1][2] = -10;
  EXPECT_EQ(value_member(PointValue{{3, 4}, {0.5, robot}}, "y"),
            Value(Scalar{-6, {.length = 1}, true}));
  Transform flat;
  flat.m[2][2] = 0;
  const Value far = value_member(PointValue{{3, 4}, {std::nullopt, flat}}, "x");
  EXPECT_EQ(std::get<Scalar>(far).value, std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::get<Scalar>(far).calibrated);
}

TEST(ValueRead, FixtureMembersIgnoreParents) {
  const Fixture f{10, 20, 30, false, Fixture{0, 0, 0, true, {}}};
  EXPECT_EQ(value_member(f, "x"), Value(Scalar{10, {.length = 1}, false}));
  EXPECT_EQ(value_member(f, "y"), Value(Scalar{20, {.length = 1}, false}));
  EXPECT_EQ(value_member(f, "angle"), Value(Scalar{30, {.angle = 1}, false}));
  EXPECT_EQ(value_member(f, "ambiguous"), Value(false));
}

TEST(ValueRead, ImageChannelKeepsTheCalibration) {
  Image image;
  image.frame = *Frame::create(1, 1, FrameFormat::Rgb8, {10, 20, 30});
  image.mm_per_px = 0.2;
  image.transform.m[0][2] = 5;
  const Value green = value_member(image, "green");
  const auto& one = value_get<Image>(green);
  EXPECT_EQ(one.frame, *Frame::create(1, 1, FrameFormat::Mono8, {20}));
  EXPECT_EQ(one.mm_per_px, 0.2);
  EXPECT_EQ(one.transform, image.transform);
}

TEST(ValueRead, RecordGivesTheFirstFieldOfTheName) {
  Record r;
  r.fields = {{"a", std::int64_t{1}}, {"a", std::int64_t{2}}, {"b", true}};
  EXPECT_EQ(value_member(r, "a"), Value(std::int64_t{1}));
  EXPECT_EQ(value_member(r, "b"), Value(true));
}

TEST(ValueRead, Index) {
  Array a;
  a.items = {std::int64_t{7}, std::int64_t{8}, std::int64_t{9}};
  EXPECT_EQ(value_index(a, 0), Value(std::int64_t{7}));
  EXPECT_EQ(value_index(a, 2), Value(std::int64_t{9}));
  EXPECT_EQ(detail_of(value_index(a, 3)), "index 3 is past the end of a 3-element array");
  EXPECT_EQ(detail_of(value_index(a, UINT64_MAX)),
            "index 18446744073709551615 is past the end of a 3-element array");
  EXPECT_EQ(detail_of(value_index(std::int64_t{5}, 0)), "indexed a value that is not an array");
}

TEST(ValueRead, MemberPathsWithListReads) {
  Array points;
  points.items = {PointValue{{1, 2}, {}}, PointValue{{3, 4}, {}}, std::string("x")};
  EXPECT_EQ(path_read(points, {}), Value(points));
  EXPECT_EQ(path_read(Array{}, {"[]"}), Value(Array{}));

  const Value xs = path_read(points, {"[]", "x"});
  const auto& items = std::get<Array>(xs).items;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], Value(Scalar{1, {.length = 1}, false}));
  EXPECT_EQ(items[1], Value(Scalar{3, {.length = 1}, false}));
  EXPECT_EQ(detail_of(items[2]), "read field 'x' of a value that is not a record");

  // Nested lists keep their shape.
  Record holder;
  holder.fields = {{"found", points}};
  Array outer;
  outer.items = {holder, holder};
  const Value nested = path_read(outer, {"[]", "found", "[]", "y"});
  ASSERT_EQ(std::get<Array>(nested).items.size(), 2u);
  EXPECT_EQ(std::get<Array>(std::get<Array>(nested).items[1]).items[1],
            Value(Scalar{4, {.length = 1}, false}));

  EXPECT_EQ(detail_of(path_read(std::int64_t{1}, {"[]"})),
            "`[]` reads each item of a list, and this is int");
  EXPECT_EQ(detail_of(path_read(holder, {"[]"})),
            "`[]` reads each item of a list, and this is record");
  // A failed step is carried to the end of the path.
  EXPECT_EQ(detail_of(path_read(holder, {"missing", "x", "[]"})), "no field 'missing'");
}

}  // namespace
}  // namespace velmor
