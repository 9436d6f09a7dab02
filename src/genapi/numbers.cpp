/*
 * Turns decimal text into a double, and doubles into 64-bit integers that clamp instead of
 * overflowing. The text must match a strict grammar before std::from_chars sees it, so signs,
 * special words and numbers beyond a double's range are settled here.
 */
#include "genapi/numbers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "genapi/eval_detail.hpp"

namespace velmor::genapi {

std::optional<double> parse_decimal_text(std::string_view text) {
  std::string_view rest = text;
  bool negative = false;
  // The sign comes off first because std::from_chars takes no leading plus; a second sign, as in
  // "+-1", then fails the digit check.
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  if (detail::word_is(rest, "inf") || detail::word_is(rest, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  if (detail::word_is(rest, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // Check the form first: digits, an optional fraction, an optional exponent.
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t start = i;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
    return i - start;
  };
  const std::size_t whole = digits();
  std::size_t fraction = 0;
  if (i < rest.size() && rest[i] == '.') {
    ++i;
    fraction = digits();
  }
  // "5." and ".5" pass, a lone "." does not.
  if (whole == 0 && fraction == 0) return std::nullopt;
  if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
    ++i;
    if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) ++i;
    if (digits() == 0) return std::nullopt;
  }
  if (i != rest.size()) return std::nullopt;

  double value = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Beyond a double's range: infinity when the number is large, zero when it is tiny.
    const std::size_t e = rest.find_first_of("eE");
    long long exponent = 0;
    if (e != std::string_view::npos) {
      std::string_view exp_text = rest.substr(e + 1);
      if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
      const auto r = std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
      // Halved limits leave room to add the digit count below without overflow.
      if (r.ec == std::errc::result_out_of_range)
        exponent = exp_text[0] == '-' ? std::numeric_limits<long long>::min() / 2
                                      : std::numeric_limits<long long>::max() / 2;
    }
    const std::string_view mantissa = rest.substr(0, e);
    const std::size_t first = mantissa.find_first_not_of("0.");
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    // The power of ten of the first nonzero digit, plus one. "1e400" gives 400 + 1 = 401, so
    // infinity; "0.001e-400" gives -400 - 3 + 1 = -402, so zero.
    const long long magnitude =
        first == std::string_view::npos
            ? 0
            : exponent + (first < point ? static_cast<long long>(point - first)
                                        : -static_cast<long long>(first - point) + 1);
    value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || end != rest.data() + rest.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::int64_t rounded_int(double value) {
  return saturating_int(std::round(value));
}

std::int64_t saturating_int(double value) {
  if (std::isnan(value)) return 0;
  // The literal is 2^63, which is just past the largest int64, so equality must clamp too. -2^63
  // itself fits, hence the strict test below; casting a value outside these bounds would be
  // undefined.
  if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (value < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

}  // namespace velmor::genapi
