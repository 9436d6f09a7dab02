#include "value/value_type.hpp"

#include <gtest/gtest.h>

namespace velmor {
namespace {

using K = ValueTypeKind;
ValueType t(K kind) {
  return ValueType::of(kind);
}
const ValueType kLength = ValueType::f32({.length = 1});
const ValueType kAngle = ValueType::f32({.angle = 1});

TEST(ValueType, Names) {
  const std::pair<ValueType, const char*> cases[] = {
      {t(K::Any), "any"},
      {t(K::Bool), "bool"},
      {t(K::Int), "int"},
      {ValueType::f32(), "f32"},
      {ValueType::f32({.count = 1}), "f32"},
      {ValueType::f32({.length = 1, .time = -1}), "f32"},
      {kLength, "f32<px>"},
      {ValueType::f32({.length = 2}), "f32<px\u00b2>"},
      {kAngle, "f32<deg>"},
      {ValueType::f32({.time = 1}), "f32<ms>"},
      {ValueType::f32({.intensity = 1}), "f32<gl>"},
      {t(K::String), "string"},
      {t(K::LabelMap), "label_map"},
      {t(K::Status), "status"},
      {t(K::RunStatus), "run_status"},
      {ValueType::enumeration("light_level"), "light_level"},
      {ValueType::array(ValueType::array(t(K::Point))), "array<array<point>>"},
      {ValueType::record({{"x", t(K::Int)}}), "record"},
      {ValueType::union_of({t(K::Image), t(K::LabelMap)}), "image | label_map"},
  };
  for (const auto& [type, name] : cases) EXPECT_EQ(value_type_name(type), name);
}

TEST(ValueType, Equality) {
  EXPECT_TRUE(value_type_eq(ValueType::enumeration("a"), ValueType::enumeration("a")));
  EXPECT_FALSE(value_type_eq(ValueType::enumeration("a"), ValueType::enumeration("A")));
  EXPECT_FALSE(value_type_eq(kLength, ValueType::f32({.length = 1, .count = 1})));
  EXPECT_FALSE(
      value_type_eq(ValueType::record({{"x", t(K::Int)}}), ValueType::record({{"y", t(K::Int)}})));
  EXPECT_FALSE(value_type_eq(ValueType::union_of({t(K::Image), t(K::LabelMap)}),
                             ValueType::union_of({t(K::LabelMap), t(K::Image)})));
  EXPECT_TRUE(value_type_eq(ValueType::array(kLength), ValueType::array(kLength)));
}

TEST(ValueType, Acceptance) {
  const ValueType xy = ValueType::record({{"x", t(K::Int)}, {"y", t(K::Int)}});
  const ValueType picture = ValueType::union_of({t(K::Image), t(K::LabelMap)});
  struct Case {
    ValueType produced, wanted;
    bool accepted;
  };
  const Case cases[] = {
      {t(K::Any), kLength, true},
      {ValueType::array(t(K::Point)), t(K::Any), true},
      {t(K::RunStatus), t(K::Bool), true},
      {t(K::Bool), t(K::RunStatus), false},
      {t(K::Status), t(K::Bool), false},
      {t(K::Int), ValueType::f32(), false},
      {kLength, kAngle, false},
      {ValueType::f32(), kLength, false},
      {ValueType::array(kLength), ValueType::array(kLength), true},
      {ValueType::array(kLength), kLength, false},
      {kLength, ValueType::array(kLength), false},
      {ValueType::array(t(K::RunStatus)), ValueType::array(t(K::Bool)), true},
      {xy, ValueType::record({{"x", t(K::Int)}}), true},
      {xy, ValueType::record({{"z", t(K::Int)}}), false},
      {xy, ValueType::record({{"x", t(K::String)}}), false},
      {xy, ValueType::record(), true},
      {ValueType::record(), ValueType::record(), true},
      {ValueType::record(), ValueType::record({{"x", t(K::Int)}}), false},
      {xy, t(K::String), false},
      {picture, picture, true},
      {picture, t(K::Image), false},
      {t(K::Image), picture, true},
      {t(K::Point), picture, false},
      {ValueType::enumeration("a"), ValueType::enumeration("a"), true},
      {ValueType::enumeration("a"), ValueType::enumeration("b"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(type_accepts(c.produced, c.wanted), c.accepted)
        << value_type_name(c.produced) << " into " << value_type_name(c.wanted);
  }
}

TEST(ValueType, MembersAndPaths) {
  EXPECT_EQ(value_type_member(t(K::Point), "x"), kLength);
  EXPECT_EQ(value_type_member(t(K::Fixture), "angle"), kAngle);
  EXPECT_EQ(value_type_member(t(K::Fixture), "ambiguous"), t(K::Bool));
  EXPECT_EQ(value_type_member(t(K::Image), "blue"), t(K::Image));
  EXPECT_EQ(value_type_member(t(K::Point), "angle"), std::nullopt);
  EXPECT_EQ(value_type_member(ValueType::record({{"x", t(K::Int)}}), "x"), std::nullopt);
  EXPECT_EQ(value_type_member(t(K::Any), "x"), std::nullopt);

  const ValueType fixtures = ValueType::array(t(K::Fixture));
  const std::vector<std::string> each_angle = {"[]", "angle"};
  const std::vector<std::string> angle = {"angle"};
  const std::vector<std::string> none;
  EXPECT_EQ(value_type_at_path(fixtures, each_angle), ValueType::array(kAngle));
  EXPECT_EQ(value_type_at_path(fixtures, angle), std::nullopt);
  EXPECT_EQ(value_type_at_path(fixtures, none), fixtures);
  const std::vector<std::string> each_bad = {"[]", "colour"};
  EXPECT_EQ(value_type_at_path(fixtures, each_bad), std::nullopt);
}

TEST(ValueType, OfValues) {
  Array mixed;
  mixed.items = {std::int64_t{1}, Scalar{2.5, {}, false}};
  Record r;
  r.fields = {{"n", Scalar{1, {.length = 1}, true}}, {"s", std::string("a")}};
  const std::pair<Value, ValueType> cases[] = {
      {Absence{}, t(K::Any)},
      {Scalar{1, {.length = 1}, true}, kLength},
      {DomainStatus{"light", "dim"}, ValueType::enumeration("light")},
      {Verdict::pass, t(K::Status)},
      {mixed, ValueType::array(t(K::Int))},
      {Array{}, ValueType::array(t(K::Any))},
      {r, ValueType::record({{"n", kLength}, {"s", t(K::String)}})},
  };
  for (const auto& [value, type] : cases) {
    EXPECT_EQ(value_type(value), type) << value_display(value);
  }
}

}  // namespace
}  // namespace velmor
