// What `gym new` and `gym region` read from their options, and the commented `gym.toml` a new
// project starts with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "gym/gym_project.hpp"

namespace velmor::gym {

// An axis-aligned box in picture pixels: the top-left corner and the size.
struct RegionBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  friend bool operator==(const RegionBox&, const RegionBox&) = default;
};

// `x,y,width,height`: four finite decimal numbers, white space around each allowed, width and
// height at least 1, the centre finite too; else the Usage failure "--region is x,y,width,height
// in pixels, ...".
Result<RegionBox> parse_region_option(std::string_view text);

// The lines of gym.toml's `[region]` table for the box, below its header: `kind = "rect"`, then
// `center` and `size` as inline tables, every number with a decimal point.
std::string region_table_lines(const RegionBox& box);

// An optional `+` and decimal digits, 1 to 64; else the Usage failure "--shrink is how many
// times smaller ...".
Result<std::uint32_t> parse_shrink(std::string_view text);

// The text of a new project's `gym.toml`. It checks nothing: the caller checks its options and
// reads the text back with GymProject::parse before writing it.
std::string gym_toml_template(GymTask task, std::uint32_t bands, std::uint32_t shrink,
                              const std::optional<RegionBox>& region,
                              const std::vector<std::string>& classes);

}  // namespace velmor::gym
