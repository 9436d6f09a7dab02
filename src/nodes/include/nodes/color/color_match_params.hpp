// The color_match node's settings record and the colour arithmetic its matching rests on:
// sRGB to CIELAB and the distance between two colours.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "toml/value.hpp"

namespace velmor::nodes {

// L*, a*, b* (or red, green, blue) of one colour.
using ColourCoords = std::array<double, 3>;

// CIELAB of an sRGB colour given on the 0 to 255 scale, under the D65 white point.
ColourCoords rgb_to_lab(double red, double green, double blue);

// The same for whole bytes, through tables of the same values: a byte's linear value, and for a
// grey level the whole colour.
ColourCoords rgb_bytes_to_lab(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
const ColourCoords& grey_to_lab(std::uint8_t level);
// The CIELAB of every grey level, indexed by the level.
const std::array<ColourCoords, 256>& grey_lab_table();

// The Euclidean distance, the squares summed in coordinate order.
double colour_distance(const ColourCoords& a, const ColourCoords& b);

namespace color_match {

enum class ColorTask { identify, segment };
enum class ColorSpace { lab, rgb };
enum class RegionSource { whole_image, region, label_map };

struct Mode {
  ColorTask task = ColorTask::identify;
  ColorSpace space = ColorSpace::lab;

  friend bool operator==(const Mode&, const Mode&) = default;
};

struct Regions {
  RegionSource source = RegionSource::whole_image;

  friend bool operator==(const Regions&, const Regions&) = default;
};

struct Sample {
  std::optional<std::string> op;
  std::string name;
  ColourCoords color{};

  friend bool operator==(const Sample&, const Sample&) = default;
};

struct Params {
  Mode mode;
  Regions regions;
  std::optional<toml::Value> region;  // as written; read as a region by configure
  std::vector<Sample> sample;
  double max_distance = 40.0;

  // Reads the node's `params` (without its input wiring); a refusal carries its key path and
  // the context "parsing color_match params".
  static Result<Params> deserialize(const toml::Value& params);

  friend bool operator==(const Params&, const Params&) = default;
};

}  // namespace color_match
}  // namespace velmor::nodes
