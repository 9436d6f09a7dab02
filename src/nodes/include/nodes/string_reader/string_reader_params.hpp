// The settings records of a string_reader node as its `params` table is read: the font, the
// region as written, the string models and the limits of one read. The reading settles keys and
// types only; configure makes the checks (ranges, the font, the patterns, the region).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "toml/record.hpp"
#include "toml/value.hpp"

namespace velmor::nodes::string_reader {

// Which print a model reads: dark on a light ground, light on a dark ground, or both tried.
enum class TextForeground : std::uint8_t { black = 0, white = 1, black_or_white = 2 };

struct FontSpec {
  std::string file;

  friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

// The band of character counts a string may have, spaces included.
struct Size {
  std::size_t min = 1;
  std::size_t max = 64;

  friend bool operator==(const Size&, const Size&) = default;
};

// The score floors of a string model, 0 to 100.
struct Score {
  double acceptance = 60.0;
  std::optional<double> certainty;
  double similarity = 50.0;
  double homogeneity = 40.0;

  friend bool operator==(const Score&, const Score&) = default;
};

// One character's scale relative to its string's.
struct CharScale {
  double min = 0.9;
  double max = 1.1;

  friend bool operator==(const CharScale&, const CharScale&) = default;
};

// The print size a model accepts: `nominal` pixels per font cell, `min` and `max` multiples of it.
struct ScaleSpec {
  double nominal = 1.0;
  double min = 0.5;
  double max = 2.0;
  CharScale char_scale;

  friend bool operator==(const ScaleSpec&, const ScaleSpec&) = default;
};

// One `[[string]]` block: a named string model.
struct StringSpec {
  std::string name;
  std::optional<std::string> pattern;
  std::size_t count = 1;
  TextForeground foreground = TextForeground::black;
  Size size;
  std::size_t max_consecutive_spaces = 0;
  bool report_spaces = true;
  Score score;
  ScaleSpec scale;

  friend bool operator==(const StringSpec&, const StringSpec&) = default;
};

// The limits of one read.
struct Read {
  double min_contrast = 20.0;
  std::optional<std::uint64_t> timeout_ms;

  friend bool operator==(const Read&, const Read&) = default;
};

struct Params {
  FontSpec font;
  toml::Value region;  // as written, date-times as their text; configure parses it
  std::vector<StringSpec> string;
  Read read;

  friend bool operator==(const Params&, const Params&) = default;
};

Result<TextForeground> read_text_foreground(const toml::Value& value, toml::Source source);
Result<FontSpec> read_font_spec(const toml::Value& value, toml::Source source);
Result<Size> read_size(const toml::Value& value, toml::Source source);
Result<Score> read_score(const toml::Value& value, toml::Source source);
Result<CharScale> read_char_scale(const toml::Value& value, toml::Source source);
Result<ScaleSpec> read_scale_spec(const toml::Value& value, toml::Source source);
Result<StringSpec> read_string_spec(const toml::Value& value, toml::Source source);
Result<Read> read_read(const toml::Value& value, toml::Source source);
Result<Params> read_params(const toml::Value& value, toml::Source source);

}  // namespace velmor::nodes::string_reader
