#include "value/units.hpp"

#include <gtest/gtest.h>

namespace velmor {
namespace {

struct UnitsCase {
  Dimension dim;
  bool calibrated;
  std::optional<std::string> units;
  std::string measure;
};

TEST(Units, UnitTextAndMeasureText) {
  const std::vector<UnitsCase> cases = {
      {{.length = 1}, false, "px", "px"},
      {{.length = 1}, true, "mm", "mm"},
      {{.length = 2}, false, "px\u00b2", "px\u00b2"},
      {{.length = 2}, true, "mm\u00b2", "mm\u00b2"},
      {{.length = 3}, false, "px\u00b3", "px\u00b3"},
      {{.length = 4}, false, "px^4", "px^4"},
      {{.length = -1}, false, "px^-1", "px^-1"},
      {{.angle = -1}, false, "deg^-1", "deg^-1"},
      {{.angle = 1}, true, "deg", "deg"},  // calibration only changes lengths
      {{.time = 1}, false, "ms", "ms"},
      {{.intensity = 1}, false, "gl", "gl"},
      {{.count = 1}, false, std::nullopt, "a count"},
      {{}, false, std::nullopt, "a plain number with no unit"},
      {{.length = 1, .time = -1},
       false,
       std::nullopt,
       "a compound quantity (length \u00b7 time^-1)"},
      {{.length = 1, .count = 1}, false, std::nullopt, "a compound quantity (length \u00b7 count)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.measure);
    EXPECT_EQ(units_text(c.dim, c.calibrated), c.units);
    EXPECT_EQ(measure_text(c.dim, c.calibrated), c.measure);
    EXPECT_EQ(scalar_units_text({1.0, c.dim, c.calibrated}), c.units);
    EXPECT_EQ(scalar_measure_text({1.0, c.dim, c.calibrated}), c.measure);
  }
}

TEST(Units, DimensionWords) {
  const std::vector<std::pair<Dimension, std::string>> cases = {
      {{.length = 1}, "a length"},
      {{.length = 2}, "an area"},
      {{.angle = 1}, "an angle"},
      {{.time = 1}, "a time"},
      {{.intensity = 1}, "an intensity"},
      {{.count = 1}, "a count"},
      {{}, "a plain number with no unit"},
      {{.length = 3}, "a compound quantity (length^3)"},
      {{.count = 2}, "a compound quantity (count^2)"},
      {{.length = 2, .time = -1}, "a compound quantity (length^2 \u00b7 time^-1)"},
      {{.length = 1, .angle = 1, .time = 1, .intensity = -2, .count = 1},
       "a compound quantity (length \u00b7 angle \u00b7 time \u00b7 intensity^-2 \u00b7 count)"},
  };
  for (const auto& [dim, words] : cases) EXPECT_EQ(dimension_text(dim), words);
}

TEST(Units, ParseUnitWords) {
  const std::vector<std::pair<std::string, UnitMeaning>> cases = {
      {"", {{}, false}},
      {"px", {{.length = 1}, false}},
      {"mm", {{.length = 1}, true}},
      {"px2", {{.length = 2}, false}},
      {"px\u00b2", {{.length = 2}, false}},
      {"mm2", {{.length = 2}, true}},
      {"mm\u00b2", {{.length = 2}, true}},
      {"deg", {{.angle = 1}, false}},
      {"gl", {{.intensity = 1}, false}},
      {"ms", {{.time = 1}, false}},
      {"count", {{.count = 1}, false}},
      {"ratio", {{}, false}},
  };
  for (const auto& [word, meaning] : cases) {
    auto parsed = parse_units(word);
    ASSERT_TRUE(parsed.ok()) << word;
    EXPECT_EQ(*parsed, meaning) << word;
  }
}

TEST(Units, ParseRefusesOtherWordsCaseSensitively) {
  for (const char* word : {"Px", "MM", "px ", "mm3", "degrees"}) {
    auto parsed = parse_units(word);
    ASSERT_FALSE(parsed.ok()) << word;
    EXPECT_EQ(parsed.error().text(),
              "'" + std::string(word) +
                  "' is not a unit this engine writes. Accepted: px, mm, px2, mm2, deg, gl, ms, "
                  "count, ratio. The field is generated from the source's calibration state: if "
                  "it is wrong, the calibration is what to change, not this line.");
  }
}

}  // namespace
}  // namespace velmor
