// The seven_segment node's settings record and its reader.
#pragma once

#include <cstdint>

#include "base/result.hpp"
#include "toml/value.hpp"

namespace velmor::nodes::seven_segment {

// Which side of the display is lit.
enum class DisplayForeground : std::uint8_t { auto_, white, black };
// What the display reads in.
enum class DisplayUnit : std::uint8_t { none, mm, in };

struct Params {
  toml::Value region;  // as written; parsed by configure
  DisplayForeground foreground = DisplayForeground::auto_;
  std::int64_t digits = 0;
  double skew = 0.0;  // degrees, positive leaning the tops to the right
  bool decimal_point = true;
  bool minus = true;
  DisplayUnit unit = DisplayUnit::none;
  double certainty = 0.4;

  // Reads the node's `params` (without its input wiring); shapes and types only, no ranges. A
  // refusal carries its key path and the context "parsing seven_segment params".
  static Result<Params> deserialize(const toml::Value& params);

  friend bool operator==(const Params&, const Params&) = default;
};

}  // namespace velmor::nodes::seven_segment
