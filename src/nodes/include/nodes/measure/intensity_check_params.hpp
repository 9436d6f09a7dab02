// The intensity_check settings: the region measured, which pixels are counted, the filter run
// over the region first, what the filter does at the region's edge, and the band of a colour
// picture that is measured. The reader settles shape, types and defaults only; the node checks the
// ranges.
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "toml/record.hpp"
#include "toml/value.hpp"

namespace velmor::nodes::intensity_check {

enum class FilterKind : unsigned char { none = 0, median = 1, smooth = 2 };
// Pixels outside the region: used as they are, the edge's own repeated, or left out.
enum class FilterOverscan : unsigned char { enable = 0, replicate = 1, clear = 2 };
// The grey value (299 R + 587 G + 114 B) / 1000, or one colour's byte.
enum class ColourBand : unsigned char { mono = 0, r = 1, g = 2, b = 3 };

// Each as a name or a one-entry table; a refusal lists the names in the order of their codes.
Result<FilterKind> read_filter_kind(const toml::Value& value, toml::Source source);
Result<FilterOverscan> read_filter_overscan(const toml::Value& value, toml::Source source);
Result<ColourBand> read_colour_band(const toml::Value& value, toml::Source source);

// The test a pixel's value v must pass to be counted, against `low` (L) and `high` (H).
enum class Include : unsigned char {
  all = 0,
  in_range = 1,          // L <= v <= H
  out_range = 2,         // v < L or v > H
  equal = 3,             // v = L
  not_equal = 4,         // v != L
  greater = 5,           // v > L
  less = 6,              // v < L
  greater_or_equal = 7,  // v >= L
  less_or_equal = 8,     // v <= L
};
Result<Include> read_include(const toml::Value& value, toml::Source source);
// The written name of a test ("in_range").
std::string_view include_name(Include include);

struct Select {
  Include include = Include::all;
  double low = 0.0;
  double high = 255.0;

  static Result<Select> deserialize(const toml::Value& value,
                                    toml::Source source = toml::Source::Settings);
  friend bool operator==(const Select&, const Select&) = default;
};

struct Filter {
  FilterKind kind = FilterKind::none;
  FilterOverscan overscan = FilterOverscan::replicate;

  static Result<Filter> deserialize(const toml::Value& value,
                                    toml::Source source = toml::Source::Settings);
  friend bool operator==(const Filter&, const Filter&) = default;
};

struct Params {
  toml::Value region;  // as written, for the region reader
  Select select;
  Filter filter;
  ColourBand band = ColourBand::mono;

  static Result<Params> deserialize(const toml::Value& value,
                                    toml::Source source = toml::Source::Settings);
  friend bool operator==(const Params&, const Params&) = default;
};

}  // namespace velmor::nodes::intensity_check
