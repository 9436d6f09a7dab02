#include <gtest/gtest.h>

#include "value/value.hpp"

namespace velmor {
namespace {

Array ints(int from, int to) {
  Array a;
  for (int i = from; i <= to; ++i) a.items.push_back(std::int64_t{i});
  return a;
}

Image mono_image(std::uint32_t w, std::uint32_t h, std::optional<double> mm_per_px = {}) {
  Image image;
  image.frame = *Frame::create(w, h, FrameFormat::Mono8, std::vector<std::uint8_t>(w * h));
  image.mm_per_px = mm_per_px;
  return image;
}

Region one_rect(double x0, double y0, double x1, double y1) {
  Region r;
  r.shapes.push_back({ShapeOp::Add, Rect{{(x0 + x1) / 2, (y0 + y1) / 2}, x1 - x0, y1 - y0, 0}});
  return r;
}

struct DisplayCase {
  const char* name;
  Value value;
  std::string display;
  std::string plain;
};

TEST(ValueText, DisplayAndPlainText) {
  Transform robot;
  robot.m[0][2] = 1000;
  Transform flat;
  flat.m[2][2] = 0;

  Region three = one_rect(10.2, 5.7, 49.5, 25);
  three.shapes.push_back({ShapeOp::Subtract, Rect{{20, 10}, 2, 2, 0}});
  three.shapes.push_back({ShapeOp::Subtract, Rect{{30, 10}, 2, 2, 0}});
  three.relative_to = "locate.fixture";
  Region empty;
  Region only_subtracted;
  only_subtracted.shapes.push_back({ShapeOp::Subtract, Rect{{0, 0}, 4, 4, 0}});

  Record ab;
  ab.fields = {{"a", std::int64_t{1}}, {"b", true}};
  Array mixed;
  mixed.items = {std::int64_t{1}, Scalar{2.5, {.length = 1}, true}, std::string("x"), Absence{}};

  const DisplayCase cases[] = {
      {"did_not_run", Absence{AbsentReason::did_not_run, {}}, "<did_not_run>", "none"},
      {"absent detail", Absence{AbsentReason::none, "division by zero"},
       "<none (division by zero)>", "none"},
      {"bool", true, "true", "true"},
      {"int", std::int64_t{-42}, "-42", "-42"},
      {"count 4", Scalar{4, {.count = 1}, false}, "4", "4"},
      {"count 4.5", Scalar{4.5, {.count = 1}, false}, "4.500", "4.5"},
      {"count 2.5", Scalar{2.5, {.count = 1}, false}, "2.500", "2.5"},
      {"huge count", Scalar{1e30, {.count = 1}, false}, "9223372036854775807",
       "1000000000000000000000000000000"},
      {"plain 4", Scalar{4, {}, false}, "4.000", "4"},
      {"plain 7", Scalar{7, {}, true}, "7.000", "7"},
      {"length mm", Scalar{2, {.length = 1}, true}, "2.000 mm", "2"},
      {"length 12.5 mm", Scalar{12.5, {.length = 1}, true}, "12.500 mm", "12.5"},
      {"angle", Scalar{3, {.angle = 1}, false}, "3.000 deg", "3"},
      {"area px", Scalar{0.1, {.length = 2}, false}, "0.100 px\u00b2", "0.1"},
      {"compound", Scalar{1.23456, {.length = 1, .time = -1}, false}, "1.235", "1.23456"},
      {"text", std::string("a 'b'"), "a 'b'", "a 'b'"},
      {"point px", PointValue{{12.345, 40}, {}}, "(12.35, 40.00) px", "point"},
      {"point pi", PointValue{{3.14159, 2}, {}}, "(3.14, 2.00) px", "point"},
      {"point mm", PointValue{{3.14159, 2}, {0.5, std::nullopt}}, "(1.57, 1.00) mm", "point"},
      {"point robot", PointValue{{1, 2}, {0.5, robot}}, "(1001.00, 2.00) mm", "point"},
      {"point to infinity", PointValue{{1, 2}, {std::nullopt, flat}}, "(inf, inf) mm", "point"},
      {"region one", one_rect(10.2, 5.7, 49.5, 25), "region 40x20 at (10, 5)", "region"},
      {"region three", three, "region 40x20 at (10, 5), 3 shapes, relative to locate.fixture",
       "region"},
      {"region empty", empty, "region empty, 0 shapes", "region"},
      {"region subtracted", only_subtracted, "region empty", "region"},
      {"fixture", Fixture{1, 2, 3, false, {}}, "<fixture>", "fixture"},
      {"transform", Transform{}, "<transform>", "transform"},
      {"label map", LabelMap{}, "<label_map>", "label_map"},
      {"image", mono_image(640, 480), "image 640x480 Mono8, uncalibrated", "image"},
      {"image mm", mono_image(2, 1, 0.1), "image 2x1 Mono8, 0.1 mm/px", "image"},
      {"image mm whole", mono_image(2, 1, 2.0), "image 2x1 Mono8, 2 mm/px", "image"},
      {"verdict", Verdict::fail, "fail", "status"},
      {"run status", RunStatus::skipped, "skipped", "run_status"},
      {"domain", DomainStatus{"light_level", "dim"}, "dim", "light_level"},
      {"eight", ints(1, 8), "[1, 2, 3, 4, 5, 6, 7, 8]", "1; 2; 3; 4; 5; 6; 7; 8"},
      {"ten", ints(1, 10), "[1, 2, 3, 4, 5, 6, 7, 8, \u2026 2 more]",
       "1; 2; 3; 4; 5; 6; 7; 8; 9; 10"},
      {"empty array", Array{}, "[]", ""},
      {"mixed", mixed, "[1, 2.500 mm, x, <none>]", "1; 2.5; x; none"},
      {"record", ab, "{ a: 1, b: true }", "record"},
      {"empty record", Record{}, "{  }", "record"},
  };
  for (const DisplayCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(value_display(c.value), c.display);
    EXPECT_EQ(value_plain_text(c.value), c.plain);
  }
}

TEST(ValueText, AbsenceText) {
  EXPECT_EQ(absence_text({AbsentReason::not_applicable, {}}), "not_applicable");
  EXPECT_EQ(absence_text({AbsentReason::none, "index 4 is past the end of a 3-element array"}),
            "none (index 4 is past the end of a 3-element array)");
}

TEST(Value, KindsFollowTheDeclaredOrder) {
  EXPECT_EQ(Value().kind(), ValueKind::Absent);
  EXPECT_EQ(Value(true).kind(), ValueKind::Bool);
  EXPECT_EQ(Value(std::int64_t{1}).kind(), ValueKind::Int);
  EXPECT_EQ(Value("text").kind(), ValueKind::Str);
  EXPECT_EQ(static_cast<int>(Value(Verdict::pass).kind()), 11);
  EXPECT_EQ(static_cast<int>(Value(Record{}).kind()), 15);
}

TEST(Value, CopiesAreDeep) {
  Record inner;
  inner.fields = {{"f", Fixture{1, 2, 3, false, Fixture{4, 5, 6, true, {}}}}};
  Array original;
  original.items = {Value(inner), Value(mono_image(2, 2))};
  const Value source = original;

  Value copy = source;
  EXPECT_EQ(copy, source);
  auto& copied = std::get<Array>(copy);
  std::get<Fixture>(std::get<Record>(copied.items[0]).fields[0].value).parent->x = 40;
  value_edit<Image>(copied.items[1]).frame.mutable_data()[0] = 200;

  const auto& kept = std::get<Array>(source);
  EXPECT_EQ(std::get<Fixture>(std::get<Record>(kept.items[0]).fields[0].value).parent->x, 4);
  EXPECT_EQ(value_get<Image>(kept.items[1]).frame.gray_at(0, 0), 0);
  EXPECT_NE(copy, source);
}

}  // namespace
}  // namespace velmor
