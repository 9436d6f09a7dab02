/*
 * Turns PLC type names such as INT, STRING(20) or ARRAY [0..9] OF REAL into a kind with a byte
 * size. Text is trimmed and upper-cased before matching, so outer spaces and ASCII case do not
 * matter. A name that matches nothing is no error: it is kept as written under Kind::Other, which
 * has no size. The array reader hands its element text to the scalar parser and refuses an element
 * that comes back as Other.
 */
#include "comms_ads/ads_type.hpp"
#include "base/text.hpp"

#include <charconv>
#include <limits>

namespace velmor::ads {

namespace {

// Changes only the bytes a to z and uses no locale, so the bytes of a UTF-8 name pass through
// unchanged.
std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// An unsigned or (with `allow_minus`) signed decimal number with at most one leading sign.
template <typename T>
std::optional<T> parse_decimal(std::string_view text, bool allow_minus) {
  bool negative = false;
  // std::from_chars does not accept a leading plus, so the sign is taken off here. A second sign,
  // as in "+-5", then fails the digit check below.
  if (!text.empty() && (text.front() == '+' || (allow_minus && text.front() == '-'))) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // The minus goes back on before the conversion, so the lowest 64-bit value,
  // -9223372036854775808, still converts although its magnitude alone would not fit.
  std::string digits = negative ? "-" + std::string(text) : std::string(text);
  T value{};
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A number too large for T is refused, not clamped: 4294967296 gives none for a 32-bit T.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

AdsType AdsType::parse(std::string_view text) {
  const std::string_view trimmed = trim_ascii_space(text);
  const std::string upper = ascii_upper(trimmed);
  AdsType type;
  if (upper.starts_with("STRING")) {
    // The brackets are peeled off to leave the digits: "string(20)" leaves "(20)", then "20". A
    // length that does not parse falls back to 81.
    std::string_view rest = std::string_view(upper).substr(6);
    while (!rest.empty() && rest.front() == '(') rest.remove_prefix(1);
    while (!rest.empty() && rest.back() == ')') rest.remove_suffix(1);
    type.kind = Kind::String;
    type.length = 81;
    if (!rest.empty()) {
      type.length = parse_decimal<std::uint32_t>(rest, false).value_or(81);
    }
    return type;
  }
  struct Word {
    std::string_view text;
    Kind kind;
  };
  static constexpr Word kWords[] = {
      {"BOOL", Kind::Bool},   {"BYTE", Kind::Byte},   {"USINT", Kind::Byte}, {"SINT", Kind::Sint},
      {"WORD", Kind::Word},   {"UINT", Kind::Word},   {"INT", Kind::Int},    {"DWORD", Kind::Dword},
      {"UDINT", Kind::Dword}, {"DINT", Kind::Dint},   {"LINT", Kind::Lint},  {"ULINT", Kind::Lint},
      {"REAL", Kind::Real},   {"LREAL", Kind::Lreal},
  };
  // The whole word must match. Several names share a kind, so name() may return another spelling
  // than the one parsed: UDINT comes back as DWORD.
  for (const Word& word : kWords) {
    if (upper == word.text) {
      type.kind = word.kind;
      return type;
    }
  }
  // Taken from the trimmed input and not from the upper-cased copy, so name() gives back the
  // writer's own casing.
  type.other = std::string(trimmed);
  return type;
}

std::string AdsType::name() const {
  switch (kind) {
    case Kind::Bool:
      return "BOOL";
    case Kind::Byte:
      return "BYTE";
    case Kind::Sint:
      return "SINT";
    case Kind::Word:
      return "WORD";
    case Kind::Int:
      return "INT";
    case Kind::Dword:
      return "DWORD";
    case Kind::Dint:
      return "DINT";
    case Kind::Lint:
      return "LINT";
    case Kind::Real:
      return "REAL";
    case Kind::Lreal:
      return "LREAL";
    case Kind::String:
      return "STRING(" + std::to_string(length) + ")";
    case Kind::Other:
      break;
  }
  return other;
}

// A string's size is its stored length with nothing added. Kind::Other has no size, so callers
// must handle an empty result.
std::optional<std::size_t> AdsType::size() const {
  switch (kind) {
    case Kind::Bool:
    case Kind::Byte:
    case Kind::Sint:
      return 1;
    case Kind::Word:
    case Kind::Int:
      return 2;
    case Kind::Dword:
    case Kind::Dint:
    case Kind::Real:
      return 4;
    case Kind::Lint:
    case Kind::Lreal:
      return 8;
    case Kind::String:
      return length;
    case Kind::Other:
      break;
  }
  return std::nullopt;
}

bool AdsType::is_integer() const {
  switch (kind) {
    case Kind::Byte:
    case Kind::Sint:
    case Kind::Word:
    case Kind::Int:
    case Kind::Dword:
    case Kind::Dint:
    case Kind::Lint:
      return true;
    default:
      return false;
  }
}

// Reads one dimension only; a comma in the bounds gives none. The lower bound may be negative, and
// equal bounds make an array of one element.
std::optional<AdsArray> parse_ads_array(std::string_view text) {
  const std::string upper = ascii_upper(trim_ascii_space(text));
  // The views below point into this string, so it must outlive them.
  std::string_view rest = upper;
  if (!rest.starts_with("ARRAY")) return std::nullopt;
  rest = trim_ascii_space(rest.substr(5));
  if (!rest.starts_with('[')) return std::nullopt;
  const std::size_t close = rest.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view bounds = rest.substr(1, close - 1);
  if (bounds.find(',') != std::string_view::npos) return std::nullopt;
  const std::size_t dots = bounds.find("..");
  if (dots == std::string_view::npos) return std::nullopt;
  const auto lower = parse_decimal<std::int64_t>(trim_ascii_space(bounds.substr(0, dots)), true);
  const auto upper_bound =
      parse_decimal<std::int64_t>(trim_ascii_space(bounds.substr(dots + 2)), true);
  if (!lower || !upper_bound || *upper_bound < *lower) return std::nullopt;
  // The difference of two 64-bit numbers fits in 64 unsigned bits; a count past that is no array.
  const std::uint64_t span =
      static_cast<std::uint64_t>(*upper_bound) - static_cast<std::uint64_t>(*lower);
  if (span == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  rest = trim_ascii_space(rest.substr(close + 1));
  if (!rest.starts_with("OF")) return std::nullopt;
  AdsType element = AdsType::parse(rest.substr(2));
  // This also turns away an array of arrays, since the scalar parser does not know the word ARRAY.
  if (element.kind == AdsType::Kind::Other) return std::nullopt;
  return AdsArray{span + 1, std::move(element)};
}

}  // namespace velmor::ads
