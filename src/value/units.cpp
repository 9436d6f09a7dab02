/*
 * Turns a dimension, a set of small integer exponents, into words for people, and reads a units
 * word back into a dimension. units_text gives a symbol only for a power of one single base;
 * measure_text falls back to dimension_text, which has words for whatever is left. The calibrated
 * flag matters only to lengths, where it picks mm over px.
 */
#include "value/units.hpp"

#include <array>

#include <fmt/format.h>

namespace velmor {
namespace {

struct Base {
  std::int8_t exponent;
  std::string_view name;
};

std::array<Base, 5> bases(Dimension dim) {
  return {{{dim.length, "length"},
           {dim.angle, "angle"},
           {dim.time, "time"},
           {dim.intensity, "intensity"},
           {dim.count, "count"}}};
}

}  // namespace

// Gives nothing for a dimension with a count, for a plain number and for a mix of bases. An
// uncalibrated length of power 2 gives "px²", and a time of power -1 gives "ms^-1".
std::optional<std::string> units_text(Dimension dim, bool calibrated) {
  if (dim.count != 0) return std::nullopt;
  const std::array<std::pair<std::int8_t, std::string_view>, 4> units = {{
      {dim.length, calibrated ? "mm" : "px"},
      {dim.angle, "deg"},
      {dim.time, "ms"},
      {dim.intensity, "gl"},
  }};
  // exponent and word end up with the last nonzero base, which is the only one when the tally is
  // 1.
  int nonzero = 0;
  std::int8_t exponent = 0;
  std::string_view word;
  for (const auto& [e, w] : units) {
    if (e == 0) continue;
    ++nonzero;
    exponent = e;
    word = w;
  }
  if (nonzero != 1) return std::nullopt;
  switch (exponent) {
    case 1:
      return std::string(word);
    case 2:
      return fmt::format("{}\u00b2", word);
    case 3:
      return fmt::format("{}\u00b3", word);
    default:
      return fmt::format("{}^{}", word, static_cast<int>(exponent));
  }
}

std::string dimension_text(Dimension dim) {
  if (dim == Dimension{.length = 1}) return "a length";
  if (dim == Dimension{.length = 2}) return "an area";
  if (dim == Dimension{.angle = 1}) return "an angle";
  if (dim == Dimension{.time = 1}) return "a time";
  if (dim == Dimension{.intensity = 1}) return "an intensity";
  if (dim == Dimension{.count = 1}) return "a count";
  if (dim == Dimension{}) return "a plain number with no unit";
  std::string parts;
  // Mixed bases and powers without words of their own get here: length 1 with time -1 gives "a
  // compound quantity (length · time^-1)".
  for (const Base& base : bases(dim)) {
    if (base.exponent == 0) continue;
    if (!parts.empty()) parts += " \u00b7 ";
    if (base.exponent == 1) {
      parts += base.name;
    } else {
      parts += fmt::format("{}^{}", base.name, static_cast<int>(base.exponent));
    }
  }
  return fmt::format("a compound quantity ({})", parts);
}

std::string measure_text(Dimension dim, bool calibrated) {
  if (auto units = units_text(dim, calibrated)) return *std::move(units);
  return dimension_text(dim);
}

std::string scalar_measure_text(const Scalar& scalar) {
  return measure_text(scalar.dim, scalar.calibrated);
}

std::optional<std::string> scalar_units_text(const Scalar& scalar) {
  return units_text(scalar.dim, scalar.calibrated);
}

// Matching is exact and covers less than units_text can write: "mm³" and "ms^-1" are refused. In
// return it takes "count" and "ratio", which units_text never writes.
Result<UnitMeaning> parse_units(std::string_view word) {
  if (word.empty() || word == "ratio") return UnitMeaning{};
  if (word == "px") return UnitMeaning{{.length = 1}, false};
  if (word == "mm") return UnitMeaning{{.length = 1}, true};
  if (word == "px2" || word == "px\u00b2") return UnitMeaning{{.length = 2}, false};
  if (word == "mm2" || word == "mm\u00b2") return UnitMeaning{{.length = 2}, true};
  if (word == "deg") return UnitMeaning{{.angle = 1}, false};
  if (word == "gl") return UnitMeaning{{.intensity = 1}, false};
  if (word == "ms") return UnitMeaning{{.time = 1}, false};
  if (word == "count") return UnitMeaning{{.count = 1}, false};
  return Error(fmt::format(
      "'{}' is not a unit this engine writes. Accepted: px, mm, px2, mm2, deg, gl, ms, count, "
      "ratio. The field is generated from the source's calibration state: if it is wrong, the "
      "calibration is what to change, not this line.",
      word));
}

}  // namespace velmor
