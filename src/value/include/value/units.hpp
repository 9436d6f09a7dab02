// What a measured number measures: five signed exponents of base quantities, and the unit words
// derived from them. Millimetres or pixels is a property of the value (its calibrated flag), never
// part of the dimension.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmor {

// Exponents of length, angle, time, intensity and count; all zero is a plain number (a ratio).
// Written with designated initialisers: Dimension{.length = 2} is an area.
struct Dimension {
  std::int8_t length = 0;
  std::int8_t angle = 0;
  std::int8_t time = 0;
  std::int8_t intensity = 0;
  std::int8_t count = 0;

  friend bool operator==(const Dimension&, const Dimension&) = default;
};

// A measured number with its dimension; `calibrated` means its length part is in millimetres.
struct Scalar {
  double value = 0;
  Dimension dim;
  bool calibrated = false;

  friend bool operator==(const Scalar&, const Scalar&) = default;
};

// The unit text of a dimension ("px", "mm²", "deg^-1"), or none when the dimension is not one of
// length, angle, time or intensity alone (a plain number, a count, a compound quantity).
std::optional<std::string> units_text(Dimension dim, bool calibrated);

// Words for a dimension in messages: "a length", "an area", ..., "a compound quantity (...)".
std::string dimension_text(Dimension dim);

// The unit text when there is one, else the dimension's words.
std::string measure_text(Dimension dim, bool calibrated);

// The same two texts of a scalar's own dimension and calibration.
std::string scalar_measure_text(const Scalar& scalar);
std::optional<std::string> scalar_units_text(const Scalar& scalar);

// What a unit word written into a setting stands for.
struct UnitMeaning {
  Dimension dim;
  bool calibrated = false;

  friend bool operator==(const UnitMeaning&, const UnitMeaning&) = default;
};

// Reads one of the unit words this system writes (px, mm, px2, px², mm2, mm², deg, gl, ms, count,
// ratio, or the empty text); words are case-sensitive.
Result<UnitMeaning> parse_units(std::string_view word);

}  // namespace velmor
