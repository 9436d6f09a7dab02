/*
 * Turns red, green and blue on the 0 to 255 scale into CIE Lab, measures the distance between two
 * colours, and reads the `color_match` node's settings from TOML. Both conversion routes end in
 * `lab_of_linear`: real channels are linearised at each call, bytes are looked up in a table
 * filled by the same formula, so a whole number gives the same Lab either way. The tables and the
 * TOML readers are function-local statics, built at first use and then shared. Settings enter
 * through `Params::deserialize`, whose reader calls the smaller ones for the nested records and
 * samples.
 */
#include "nodes/color/color_match_params.hpp"

#include <cmath>

#include "nodes/node_params.hpp"
#include "nodes/node_readers.hpp"
#include "toml/record.hpp"

namespace velmor::nodes {
namespace {

// The point where the cube root and the straight line of `lab_f` meet. At this value both give
// 6/29, about 0.2069: the line is (8 + 16) / 116. Change one constant without the other and Lab
// jumps there.
constexpr double kEpsilon = 0.008856451679035631;  // (6/29)^3
constexpr double kKappa = 903.2962962962963;       // 24389/27

// Undoes the sRGB curve, from 0..255 to 0..1. Fractions are welcome and nothing is clamped. Byte
// 10 (0.0392) takes the straight part and byte 11 (0.0431) the power; a negative value takes the
// straight part too, so `pow` gets no negative base.
double linear_channel(double v) {
  const double s = v / 255;
  return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

double lab_f(double t) {
  return t > kEpsilon ? std::cbrt(t) : (t * kKappa + 16) / 116;
}

ColourCoords lab_of_linear(double r, double g, double b) {
  // Each sum is divided by the white point's own value, so white comes out as 1, 1, 1 and then as
  // L 100 with a and b practically 0. The `y` row already adds up to 1 and needs no division.
  const double x = (r * 0.4124564 + g * 0.3575761 + b * 0.1804375) / 0.95047;
  const double y = r * 0.2126729 + g * 0.7151522 + b * 0.072175;
  const double z = (r * 0.0193339 + g * 0.119192 + b * 0.9503041) / 1.08883;
  const double fx = lab_f(x);
  const double fy = lab_f(y);
  const double fz = lab_f(z);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// The linear value of every byte, worked out as for any other channel value.
const std::array<double, 256>& linear_bytes() {
  static const std::array<double, 256> table = [] {
    std::array<double, 256> t{};
    // The counter is an `int` because a byte would wrap from 255 to 0 and the loop would not end.
    for (int v = 0; v < 256; ++v) t[v] = linear_channel(v);
    return t;
  }();
  return table;
}

}  // namespace

ColourCoords rgb_to_lab(double red, double green, double blue) {
  return lab_of_linear(linear_channel(red), linear_channel(green), linear_channel(blue));
}

// A byte cannot index past the 256 entries, so the lookups need no range check. This route spares
// the three `pow` calls that `rgb_to_lab` may make.
ColourCoords rgb_bytes_to_lab(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  const std::array<double, 256>& linear = linear_bytes();
  return lab_of_linear(linear[red], linear[green], linear[blue]);
}

const std::array<ColourCoords, 256>& grey_lab_table() {
  static const std::array<ColourCoords, 256> table = [] {
    std::array<ColourCoords, 256> t{};
    for (int v = 0; v < 256; ++v) {
      const auto b = static_cast<std::uint8_t>(v);
      t[v] = rgb_bytes_to_lab(b, b, b);
    }
    return t;
  }();
  return table;
}

// The reference points into the static table, so it stays good after the call and nothing is
// copied.
const ColourCoords& grey_to_lab(std::uint8_t level) {
  return grey_lab_table()[level];
}

// Plain Euclidean distance, so both colours must be in the same space, and a limit on it means
// something different in Lab than in RGB. (50, 0, 0) and (53, 4, 0) are 5 apart.
double colour_distance(const ColourCoords& a, const ColourCoords& b) {
  const double d0 = a[0] - b[0];
  const double d1 = a[1] - b[1];
  const double d2 = a[2] - b[2];
  return std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
}

namespace color_match {
namespace {

Result<ColorTask> read_task(const toml::Value& v, toml::Source s) {
  static const toml::EnumReader<ColorTask> reader(
      {{"identify", ColorTask::identify}, {"segment", ColorTask::segment}});
  return reader(v, s);
}

Result<ColorSpace> read_space(const toml::Value& v, toml::Source s) {
  static const toml::EnumReader<ColorSpace> reader(
      {{"lab", ColorSpace::lab}, {"rgb", ColorSpace::rgb}});
  return reader(v, s);
}

Result<RegionSource> read_source(const toml::Value& v, toml::Source s) {
  static const toml::EnumReader<RegionSource> reader({{"whole_image", RegionSource::whole_image},
                                                      {"region", RegionSource::region},
                                                      {"label_map", RegionSource::label_map}});
  return reader(v, s);
}

constexpr std::string_view kThreeNumbers = "an array of 3 numbers (red, green, blue)";

// Exactly three numbers, each read as a real; the elements are read before the count is judged.
Result<ColourCoords> read_colour(const toml::Value& value, toml::Source source) {
  if (!value.is_array()) {
    return toml::located(toml::invalid_type(toml::describe_found(value, source), kThreeNumbers),
                         value, source);
  }
  const toml::Array& items = value.as_array();
  ColourCoords colour{};
  // Reads at most three elements, so `[1, "x"]` is refused for the "x", while `[1, 2, 3, "x"]` is
  // refused for its length of 4, its last element never read.
  for (std::size_t i = 0; i < items.size() && i < 3; ++i) {
    Result<double> channel = toml::read_f64(items[i], source);
    if (!channel.ok()) return toml::located(std::move(channel).error(), items[i], source);
    colour[i] = channel.value();
  }
  if (items.size() != 3) {
    return toml::located(toml::de_error_invalid_length(items.size(), kThreeNumbers), value, source);
  }
  return colour;
}

const auto& mode_reader() {
  static const auto reader = toml::RecordReader<Mode>("Mode")
                                 .optional("task", &Mode::task, read_task)
                                 .optional("space", &Mode::space, read_space)
                                 .refuse_unknown_fields();
  return reader;
}

const auto& regions_reader() {
  static const auto reader = toml::RecordReader<Regions>("Regions")
                                 .optional("source", &Regions::source, read_source)
                                 .refuse_unknown_fields();
  return reader;
}

// The order of the keys matters: `read_sample` names position 1 as `name` and position 2 as
// `color`, so a key added or moved here has to be followed there.
const auto& sample_record_reader() {
  static const auto reader = toml::RecordReader<Sample>("Sample")
                                 .optional("op", &Sample::op, present(toml::read_string))
                                 .required("name", &Sample::name, toml::read_string)
                                 .required("color", &Sample::color, read_colour)
                                 .refuse_unknown_fields();
  return reader;
}

// A sample; written as an array it holds all three values, `op` included, and an array that
// ends early is refused at the first position it lacks (1 or 2, `op` being optional only by
// key).
Result<Sample> read_sample(const toml::Value& value, toml::Source source) {
  // A short array holds at most `op` and `name`, both strings, so each element is read as one
  // first and a wrong type is reported ahead of the length. Tables and arrays of three or more go
  // straight to the record reader.
  if (value.is_array() && value.as_array().size() < 3) {
    const toml::Array& items = value.as_array();
    for (const toml::Value& item : items) {
      Result<std::string> text = toml::read_string(item, source);
      if (!text.ok()) return toml::located(std::move(text).error(), item, source);
    }
    // An empty array lacks `op` too, but the message starts at the first required key. So zero or
    // one element gives position 1 (`name`), and two give position 2 (`color`).
    const std::size_t missing = items.empty() ? 1 : items.size();
    return toml::located(
        toml::refusal("invalid length " + std::to_string(items.size()) +
                      ", expected struct Sample with 3 elements: nothing at position " +
                      std::to_string(missing) + (missing == 1 ? " (`name`)" : " (`color`)")),
        value, source);
  }
  return sample_record_reader()(value, source);
}

// `region` is taken as any TOML value, so its shape is not judged at this stage.
const auto& params_reader() {
  static const auto reader =
      toml::RecordReader<Params>("Params")
          .optional("mode", &Params::mode, toml::deferred(mode_reader))
          .optional("regions", &Params::regions, toml::deferred(regions_reader))
          .optional("region", &Params::region, present(toml::read_any))
          .optional("sample", &Params::sample, toml::sequence_of(read_sample))
          .optional("max_distance", &Params::max_distance, toml::read_f64)
          .refuse_unknown_fields();
  return reader;
}

}  // namespace

Result<Params> Params::deserialize(const toml::Value& params) {
  return read_node_params("color_match", params, params_reader());
}

}  // namespace color_match
}  // namespace velmor::nodes
