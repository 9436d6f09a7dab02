// Numbers as camera descriptions write them, and the conversions between the two kinds of number
// the evaluation uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmor::genapi {

// A decimal-number text: optional sign, digits with an optional fraction and exponent, or the
// words inf, infinity and nan in any letter case. A number beyond a double's range reads as an
// infinity or as zero.
std::optional<double> parse_decimal_text(std::string_view text);

// A double brought to a 64-bit integer: NaN gives 0, values beyond the range give its ends, and
// the rest is truncated toward zero.
std::int64_t saturating_int(double value);

// A double rounded half away from zero and saturated to the 64-bit range (finite values only).
std::int64_t rounded_int(double value);

}  // namespace velmor::genapi
