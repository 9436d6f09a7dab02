// PLC type names as the ADS link reads them from a symbol's declaration: the elementary types
// with their byte sizes, STRING(n), and one-dimensional ARRAY declarations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::ads {

struct AdsType {
  enum class Kind { Bool, Byte, Sint, Word, Int, Dword, Dint, Lint, Real, Lreal, String, Other };

  Kind kind = Kind::Other;
  // The byte length of a STRING.
  std::uint32_t length = 0;
  // The declaration as written, for Other.
  std::string other;

  // Never fails: a text naming no type it knows is Other.
  static AdsType parse(std::string_view text);
  // BOOL, BYTE, ... "STRING(80)", or the Other text.
  std::string name() const;
  // The bytes a value takes; none for Other.
  std::optional<std::size_t> size() const;
  bool is_integer() const;
  bool is_float() const { return kind == Kind::Real || kind == Kind::Lreal; }

  friend bool operator==(const AdsType&, const AdsType&) = default;
};

// A one-dimensional ARRAY declaration: its element count and element type (never Other).
struct AdsArray {
  std::uint64_t count = 0;
  AdsType element;

  friend bool operator==(const AdsArray&, const AdsArray&) = default;
};

// The array a declaration such as "ARRAY [0..23] OF LREAL" names; none for any other text.
std::optional<AdsArray> parse_ads_array(std::string_view text);

}  // namespace velmor::ads
