/*
 * Measures the grey levels of the pixels in a region that pass a test: average, least, greatest,
 * spread and how many there are. Configuring checks the settings and parses the region, and a run
 * needs that state. The names given to read_fields decide which statistics beyond the average are
 * worked out. A run places the region for its frame, walks its pixels into a Tally, either
 * directly or through a three-by-three filter, and turns the tally into one answer per output. The
 * same `wanted_` flags steer both the walk and the answers, so that no output is read from a
 * statistic that was not kept.
 */
#include "nodes/measure/intensity_check_node.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "base/number_text.hpp"
#include "geometry/region_parse.hpp"
#include "geometry/region_walk.hpp"
#include "nodes/logging/result_log_files.hpp"
#include "nodes/measure/measure_values.hpp"
#include "nodes/measure/neighbourhood.hpp"
#include "nodes/node_params.hpp"

namespace velmor::nodes::intensity_check {
namespace {

constexpr Dimension kIntensity{.intensity = 1};

// Whether a pixel of value v is counted.
bool passes(Include test, double v, double low, double high) {
  // Only the two range tests use `high`; the comparisons with one level use `low` alone. Both ends
  // belong to in_range, so out_range is its exact opposite. `equal` compares exactly, so a `low`
  // of 100.5 matches no whole grey level.
  switch (test) {
    case Include::all:
      return true;
    case Include::in_range:
      return low <= v && v <= high;
    case Include::out_range:
      return v < low || v > high;
    case Include::equal:
      return v == low;
    case Include::not_equal:
      return v != low;
    case Include::greater:
      return v > low;
    case Include::less:
      return v < low;
    case Include::greater_or_equal:
      return v >= low;
    case Include::less_or_equal:
      return v <= low;
  }
  return false;
}

// The running sums, kept with the statistics beyond the average only when `Stats`.
template <bool Stats>
void add_value(Tally& t, double v) {
  t.sum += v;
  ++t.count;
  if constexpr (Stats) {
    t.min = std::min(t.min, v);
    t.max = std::max(t.max, v);
    // The old mean gives delta and the new mean the second factor. For 10 and then 20, delta is
    // 10, the mean moves to 15 and m2 grows by 5 * 10 = 50.
    const double delta = v - t.mean;
    t.mean += delta / static_cast<double>(t.count);
    t.m2 += (v - t.mean) * delta;
  }
}

// The walk for values that are whole grey levels: the test is looked up per level, and the sum,
// count, least and greatest are kept in whole numbers, which give exactly what adding the levels
// one by one in 64-bit reals gives (every partial sum is a whole number far below 2^53). Welford's
// running mean and spread are kept in visiting order when `Stats`.
template <bool Stats, typename Read>
void tally_levels(const Frame& picture, const Region& placed, const Select& select, Tally& t,
                  Read read) {
  std::array<std::uint8_t, 256> counted{};
  for (int v = 0; v < 256; ++v) {
    counted[static_cast<std::size_t>(v)] = passes(select.include, v, select.low, select.high);
  }
  std::uint64_t sum = 0, count = 0, pixels = 0;
  std::uint8_t lo = 255, hi = 0;
  double mean = 0, m2 = 0;  // kept out of the tally so that they stay in registers
  region_for_each_span(placed, picture.width(), picture.height(),
                       [&](std::uint32_t y, std::uint32_t x0, std::uint32_t x1) {
                         // The whole span is added before the test, because region_pixels is what
                         // the share of passing pixels is later divided by.
                         pixels += x1 - x0;
                         for (std::uint32_t x = x0; x < x1; ++x) {
                           const std::uint8_t v = read(x, y);
                           if (counted[v] == 0) continue;
                           sum += v;
                           ++count;
                           if constexpr (Stats) {
                             lo = std::min(lo, v);
                             hi = std::max(hi, v);
                             const double delta = v - mean;
                             mean += delta / static_cast<double>(count);
                             m2 += (v - mean) * delta;
                           }
                         }
                       });
  t.region_pixels = pixels;
  t.mean = mean;
  t.m2 = m2;
  t.sum = static_cast<double>(sum);
  t.count = count;
  // With nothing counted, lo and hi still hold their starting values 255 and 0, which are no
  // measurement, so the tally is left as it was.
  if (Stats && count > 0) {
    t.min = lo;
    t.max = hi;
  }
}

// The walk through the three-by-three filter, its result tested as it stands. Which pixels of
// the rows round the current one lie in the region is worked out once per row.
template <bool Stats>
void tally_filtered(const Frame& picture, const Region& placed, const Params& params, Tally& t) {
  const Select& select = params.select;
  RegionRowSpans rows(placed, picture.width(), picture.height());
  const std::uint32_t x0 = rows.x0(), x1 = rows.x1(), y0 = rows.y0(), y1 = rows.y1();
  // A region without candidate pixels leaves the counts at their starting values. Leaving here
  // also keeps the unsigned subtraction below from wrapping round.
  if (x0 >= x1 || y0 >= y1) return;
  const std::size_t width = x1 - x0;
  std::vector<PixelSpan> spans;
  std::array<std::vector<std::uint8_t>, 3> masks;
  for (auto& mask : masks) mask.assign(width, 0);
  // The membership of row y into `mask`; false for a row outside the candidate range.
  const auto fill = [&](std::int64_t y, std::vector<std::uint8_t>& mask) {
    // Cleared before the range check, because after a rotation the mask still holds an old row.
    // The row number is 64-bit and signed, so the row after the last can be asked for without
    // wrapping.
    std::fill(mask.begin(), mask.end(), std::uint8_t{0});
    if (y < y0 || y >= y1) return false;
    rows.row(static_cast<std::uint32_t>(y), spans);
    for (const PixelSpan& s : spans) {
      std::fill(mask.begin() + (s.x0 - x0), mask.begin() + (s.x1 - x0), std::uint8_t{1});
    }
    return true;
  };
  // The masks stand for the rows above, at and below the current one. Nothing lies above y0, and
  // the row below it is missing when the region is one row high.
  std::array<bool, 3> held = {false, fill(y0, masks[1]), fill(std::int64_t{y0} + 1, masks[2])};
  RegionRows around;
  around.x0 = x0;
  around.x1 = x1;
  NeighbourhoodRequest request;
  request.region = &placed;
  request.overscan = params.filter.overscan;
  request.band = params.band;
  request.rows = &around;
  for (std::uint32_t y = y0; y < y1; ++y) {
    if (y > y0) {
      // Moves the window down a row so that only one mask is worked out anew: rows 9, 10, 11
      // become 10, 11 and the old 9, which is then filled with row 12. The flags must turn with
      // the masks, or they would describe the wrong rows.
      std::rotate(masks.begin(), masks.begin() + 1, masks.end());
      std::rotate(held.begin(), held.begin() + 1, held.end());
      held[2] = fill(std::int64_t{y} + 1, masks[2]);
    }
    // Set again for each row, since the rotation changes which buffer belongs to which row. A row
    // outside the candidate range is passed as null.
    for (std::size_t k = 0; k < 3; ++k) around.row[k] = held[k] ? masks[k].data() : nullptr;
    request.y = y;
    const std::vector<std::uint8_t>& here = masks[1];
    for (std::uint32_t x = x0; x < x1; ++x) {
      if (here[x - x0] == 0) continue;
      ++t.region_pixels;
      request.x = x;
      request.centre_value = intensity_band_value(picture, params.band, x, y);
      std::array<double, 9> nine = read_neighbourhood(picture, request);
      double v = 0;
      if (params.filter.kind == FilterKind::smooth) {
        for (const double n : nine) v += n;
        v /= 9.0;
      } else {
        // Puts the fifth smallest of the nine at index 4, which is their median; the other values
        // need no full sorting. For eight values of 10 and one of 100 the median is 10, where the
        // mean above gives 20.
        std::nth_element(nine.begin(), nine.begin() + 4, nine.end());
        v = nine[4];
      }
      if (passes(select.include, v, select.low, select.high)) add_value<Stats>(t, v);
    }
  }
}

template <bool Stats>
void tally_region(const Frame& picture, const Region& placed, const Params& params, Tally& t) {
  if (params.filter.kind != FilterKind::none) {
    tally_filtered<Stats>(picture, placed, params, t);
    return;
  }
  // A grey plane is every band of its picture.
  if (const Frame* plane = picture.grey_plane()) {
    const std::uint8_t* bytes = plane->data().data();
    // Kept as std::size_t so that y * width is worked out in that type and not in 32 bits.
    const std::size_t width = plane->width();
    tally_levels<Stats>(picture, placed, params.select, t,
                        [&](std::uint32_t x, std::uint32_t y) { return bytes[y * width + x]; });
    return;
  }
  tally_levels<Stats>(picture, placed, params.select, t, [&](std::uint32_t x, std::uint32_t y) {
    return intensity_band_value(picture, params.band, x, y);
  });
}

Result<NodePorts> intensity_check_ports(const IntensityCheckState& state) {
  std::vector<PortDecl> inputs = {input_port("image", ValueType::of(ValueTypeKind::Image))};
  // Only a region placed relative to something needs this extra input.
  if (state.region.relative_to) inputs.push_back(region_fixture_port());
  const ValueType intensity = ValueType::f32(kIntensity);
  const ValueType count = ValueType::f32(Dimension{.count = 1});
  std::vector<PortDecl> outputs = {
      output_port("average", intensity),
      output_port("min", intensity),
      output_port("max", intensity),
      output_port("stddev", intensity),
      output_port("contrast", intensity),
      output_port("pixel_count", count),
      output_port("pixel_fraction", ValueType::f32()),
      output_port("region_pixels", count),
      output_port("region", ValueType::of(ValueTypeKind::Region)),
  };
  return node_check_ports(std::move(inputs), std::move(outputs));
}

Value intensity(double v) {
  return plain_number(v, kIntensity);
}

}  // namespace

Result<IntensityCheckState> configure_intensity_check(const toml::Value& params) {
  if (params.is_table()) {
    const toml::Value* band = params.as_table().find("band");
    // Looked up in the raw table before the settings are read, so that these three bands get this
    // explanation and not whatever the reader would say.
    if (band != nullptr && band->is_string() &&
        (band->as_string() == "h" || band->as_string() == "l" || band->as_string() == "s")) {
      return Error(
          "band = \"" + band->as_string() +
          "\" is not built. Hue, saturation and lightness are colour questions, and answering one "
          "by taking an *intensity* statistic over a hue plane hides the thing that makes hue "
          "hard -- it wraps, so a mean of 359 and 1 is 180. `color_match` answers colour "
          "questions in a space where distance means something.");
    }
  }
  VELMOR_TRY_ASSIGN(Params settings,
                    read_node_params("intensity_check", params,
                                     [](const toml::Value& value, toml::Source source) {
                                       return Params::deserialize(value, source);
                                     }));
  const Select& select = settings.select;
  // The negated form also refuses a NaN, for which both comparisons are false.
  if (!(select.low >= 0 && select.low <= 255)) {
    return Error("select.low is a grey level, so it lies in 0..255; got " +
                 number_text(select.low));
  }
  // The other tests ignore `high`, so it is checked only here. Equal ends are allowed and select a
  // single grey level.
  if (select.include == Include::in_range || select.include == Include::out_range) {
    if (!(select.low <= select.high)) {
      return Error("select.include = \"" + std::string(include_name(select.include)) +
                   "\" keeps the band between `low` and `high`, and " + number_text(select.low) +
                   " is above " + number_text(select.high) +
                   " -- so the band is empty and every frame selects nothing.");
    }
    if (!(select.high >= 0 && select.high <= 255)) {
      return Error("select.high is a grey level, so it lies in 0..255; got " +
                   number_text(select.high));
    }
  }
  // Parsed while configuring, so a bad region is reported before any frame arrives. This has to
  // come before `settings` is moved into the state.
  VELMOR_TRY_ASSIGN(Region region, with_fixed_context(region_parse(settings.region),
                                                      "parsing intensity_check region"));
  return IntensityCheckState{std::move(settings), std::move(region)};
}

Tally measure_region(const Frame& picture, const Region& placed, const Params& params,
                     Wanted wanted) {
  Tally t;
  // Starting at the infinities lets the first value counted replace both ends.
  t.min = std::numeric_limits<double>::infinity();
  t.max = -std::numeric_limits<double>::infinity();
  // The average needs only the sum and the count. Range and spread share one walk, so asking for
  // either pays for both.
  if (wanted.range || wanted.stddev) {
    tally_region<true>(picture, placed, params, t);
  } else {
    tally_region<false>(picture, placed, params, t);
  }
  return t;
}

// `wanted` must be the one the tally was measured with; otherwise the range would be reported from
// the starting infinities.
NodeAnswer intensity_answers(const Tally& t, Wanted wanted, Region placed) {
  NodeAnswer answer;
  const std::uint64_t n = t.count;
  const std::uint64_t big_n = t.region_pixels;
  if (n == 0) {
    // An empty region and a test that nothing passed are told apart, so the reader of a missing
    // value knows whether to look at the region or at `select`.
    const Value missing = big_n == 0 ? absent_none("the region held no pixels of this frame")
                                     : absent_none("none of the " + std::to_string(big_n) +
                                                   " pixels in the region met `select`");
    for (const char* port : {"average", "min", "max", "stddev", "contrast"}) {
      answer.push_back({port, missing});
    }
    if (big_n == 0) {
      answer.push_back({"pixel_count", absent_none("the region held no pixels of this frame")});
      answer.push_back(
          {"pixel_fraction", absent_none("the region held no pixels of this frame, so there is "
                                         "nothing to be a fraction of")});
    } else {
      // Here pixels were looked at and none passed, so 0 is a real result and not a missing one.
      answer.push_back({"pixel_count", count_value(0)});
      answer.push_back({"pixel_fraction", plain_number(0.0)});
    }
  } else {
    const Value off = absent_not_applicable("this output is switched off on this node");
    answer.push_back({"average", intensity(t.sum / static_cast<double>(n))});
    answer.push_back({"min", wanted.range ? intensity(t.min) : off});
    answer.push_back({"max", wanted.range ? intensity(t.max) : off});
    if (!wanted.stddev) {
      answer.push_back({"stddev", off});
    } else if (n == 1) {
      answer.push_back({"stddev", absent_not_applicable("the standard deviation of one pixel")});
    } else {
      // Divides by n and not by n - 1, as the pixels are the whole set being described: 10 and 20
      // have m2 = 50, so the result is the root of 25, which is 5.
      answer.push_back({"stddev", intensity(std::sqrt(t.m2 / static_cast<double>(n)))});
    }
    answer.push_back({"contrast", wanted.range ? intensity(t.max - t.min) : off});
    answer.push_back({"pixel_count", count_value(n)});
    // Each counted pixel is also a region pixel, so with n above 0 the divisor is above 0 too.
    answer.push_back(
        {"pixel_fraction", plain_number(static_cast<double>(n) / static_cast<double>(big_n))});
  }
  answer.push_back({"region_pixels", count_value(big_n)});
  answer.push_back({"region", Value(std::move(placed))});
  return answer;
}

Result<NodePorts> IntensityCheckNode::configure(const toml::Value& params) {
  VELMOR_TRY_ASSIGN(IntensityCheckState state,
                    configure_intensity_check(params_without_inputs(params, {"image"})));
  VELMOR_TRY_ASSIGN(NodePorts ports, intensity_check_ports(state));
  // Moved in last, because the ports are built from it and a failure there must leave the earlier
  // state as it was.
  state_ = std::move(state);
  return ports;
}

void IntensityCheckNode::read_fields(std::span<const std::string> outputs) {
  const auto reads = [&](std::string_view name) {
    return std::find(outputs.begin(), outputs.end(), name) != outputs.end();
  };
  // Contrast is the greatest less the least, so it needs the range even when neither end is read
  // itself.
  wanted_.range = reads("min") || reads("max") || reads("contrast");
  wanted_.stddev = reads("stddev");
}

Result<NodeAnswer> IntensityCheckNode::run(const NodeInputs& inputs) {
  if (!state_) return Error("intensity_check ran without being configured");
  VELMOR_TRY_ASSIGN(const Image* picture, input_image(inputs, "image"));
  // Placed anew on each run, as the result depends on that run's inputs; the stored region stays
  // unchanged.
  Region placed = region_for_frame(state_->region, inputs);
  const Tally tally = measure_region(picture->frame, placed, state_->params, wanted_);
  return intensity_answers(tally, wanted_, std::move(placed));
}

std::unique_ptr<Node> new_intensity_check_node() {
  return std::make_unique<IntensityCheckNode>();
}

}  // namespace velmor::nodes::intensity_check
