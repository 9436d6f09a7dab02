// The one way numbers become text for people and files: the shortest decimal that reads back as
// the same double, never with an exponent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmor {

// Shortest round-trip text without exponent and without a trailing ".0": 5 -> "5", 2.5 -> "2.5",
// 1e21 -> "1000000000000000000000", 1e-7 -> "0.0000001", -0.0 -> "-0". Non-finite values give
// "inf", "-inf" and "NaN".
std::string number_text(double value);

// The same, but a whole number keeps a decimal point: 5 -> "5.0", 2.5 -> "2.5".
std::string decimal_text(double value);

// Exactly `decimals` digits after the point, rounded to the nearest, an exact tie to the even
// digit (2.25 with one decimal gives "2.2"); non-finite values as number_text writes them.
std::string fixed_text(double value, int decimals);

// Reads a decimal number written as number_text or decimal_text writes it (also with an
// exponent); none when the whole text is not one, or when it lies beyond what a double holds.
// The non-finite values are read only in the spellings number_text gives them.
std::optional<double> parse_number(std::string_view text);

// Reads an unsigned decimal: an optional "+", then one or more digits 0 to 9 and nothing else;
// none for any other text or a number past `limit` (64 bits unless told).
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text,
                                                    std::uint64_t limit = UINT64_MAX);

}  // namespace velmor
