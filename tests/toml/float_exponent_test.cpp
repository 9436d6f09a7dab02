// Floats whose fifth character is a minus sign (a fraction with a negative exponent) are floats,
// not the start of a date.
#include <gtest/gtest.h>

#include "toml/parse.hpp"

namespace velmor::toml {
namespace {

TEST(FloatExponent, NegativeExponentsAfterAFractionAreFloats) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {{"x = 2.5e-7", 2.5e-7},
                        {"x = 1.5e-3", 1.5e-3},
                        {"x = -2.5e-3", -2.5e-3},
                        {"x = 12.5e-10", 12.5e-10}};
  for (const Case& c : cases) {
    auto v = parse_value(c.text);
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.error().root();
    const Value* x = v->as_table().find("x");
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(x->is_float()) << c.text;
    EXPECT_DOUBLE_EQ(x->as_float(), c.value) << c.text;
  }
  auto d = parse_value("d = 1979-05-27");
  ASSERT_TRUE(d.ok());
  EXPECT_TRUE(d->as_table().find("d")->is_datetime());
}

}  // namespace
}  // namespace velmor::toml
