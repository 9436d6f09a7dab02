// The values of camera features: what a read gives back (`FeatureReadout`) and what a write is
// given (`FeatureValue`), with the texts users read for them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "genapi/register_port.hpp"

namespace velmor::genapi {

// The value read from a feature.
struct FeatureReadout {
  enum class Kind { Int, Float, Bool, Text, Entry, Bytes };
  Kind kind = Kind::Int;
  std::int64_t int_value = 0;
  double float_value = 0.0;
  bool bool_value = false;
  std::string text;  // Text and Entry
  Bytes bytes;

  static FeatureReadout of_int(std::int64_t v) { return {Kind::Int, v, 0.0, false, {}, {}}; }
  static FeatureReadout of_float(double v) { return {Kind::Float, 0, v, false, {}, {}}; }
  static FeatureReadout of_bool(bool v) { return {Kind::Bool, 0, 0.0, v, {}, {}}; }
  static FeatureReadout of_text(std::string v) {
    return {Kind::Text, 0, 0.0, false, std::move(v), {}};
  }
  static FeatureReadout of_entry(std::string v) {
    return {Kind::Entry, 0, 0.0, false, std::move(v), {}};
  }
  static FeatureReadout of_bytes(Bytes v) { return {Kind::Bytes, 0, 0.0, false, {}, std::move(v)}; }

  friend bool operator==(const FeatureReadout&, const FeatureReadout&) = default;
};

// The display form: 2.0 shows as 2, bytes as 0x and two lower-case digits a byte.
std::string readout_text(const FeatureReadout& readout);
// The debugging form: the variant's name with the display form in parentheses, Int(5).
std::string readout_debug(const FeatureReadout& readout);

// The value given to a write: Int, Float, Bool or Text, in that order.
using FeatureValue = std::variant<std::int64_t, double, bool, std::string>;
// The value shown plainly: the number, true or false, or the text unchanged.
std::string feature_value_text(const FeatureValue& value);

// A path's selector settings: (selector name, value text), in the path's order.
using SelectorSettings = std::vector<std::pair<std::string, std::string>>;

}  // namespace velmor::genapi
