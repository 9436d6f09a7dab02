// The three enumerations of the intensity_check settings: the filter run over the region first,
// what the filter does at the region's edge, and the band of a colour picture that is measured.
#pragma once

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

}  // namespace velmor::nodes::intensity_check
