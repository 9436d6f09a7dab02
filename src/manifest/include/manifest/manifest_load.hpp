// Loading a manifest: reading its text, then the rules a reader of single keys cannot see. The
// first rule that fails ends the load with one message; nothing is repaired. Also the readers of
// type names and dimension declarations that ports, fields, parameters and inputs share.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "base/result.hpp"
#include "manifest/manifest.hpp"
#include "toml/value.hpp"
#include "value/units.hpp"
#include "value/value_type.hpp"

namespace velmor {

// The palette categories, in palette order.
inline constexpr std::array<std::string_view, 12> kPaletteCategories = {"Locators",
                                                                        "Analysis/Processing",
                                                                        "3D",
                                                                        "Measurements",
                                                                        "Readers",
                                                                        "Classification",
                                                                        "Image",
                                                                        "Flow Control",
                                                                        "Registration",
                                                                        "Utilities",
                                                                        "Recipes/Persistence",
                                                                        "Communication"};

// Reads, checks the version and applies every rule. A reading failure carries the context
// "parsing node manifest" over the TOML reader's error.
Result<Manifest> manifest_load(std::string_view text);

// The rules alone, on a manifest already read (its version included).
Status manifest_validate(const Manifest& manifest);

// A value type name ("f32", "array<point>", "enum<read_status>") with the dimension declared
// beside it, if any; only f32 and f64 keep the dimension.
Result<ValueType> parse_value_type(std::string_view name, const toml::Value* dimension);

// A dimension declaration: one of the six names, or a table of whole-number exponents by name.
Result<Dimension> parse_dimension(const toml::Value& declaration);
// One of length, angle, time, intensity, count, ratio.
Result<Dimension> dimension_by_name(std::string_view word);

// The icon rules: the inside of an SVG drawing, shapes and a fixed set of attributes only, no
// event handlers, no references, no fixed colours.
Status check_icon(std::string_view icon, std::string_view type_id);

}  // namespace velmor
