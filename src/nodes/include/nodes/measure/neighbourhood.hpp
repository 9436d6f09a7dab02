// The three-by-three neighbourhood of a pixel that intensity_check's filter reads, with what the
// filter takes for neighbours outside the region or off the picture.
#pragma once

#include <array>
#include <cstdint>

#include "nodes/measure/intensity_check_params.hpp"
#include "value/geometry_region.hpp"
#include "value/picture.hpp"

namespace velmor::nodes::intensity_check {

// The 8-bit value of pixel (x, y), which must lie in the picture, in the band: the grey value of
// a grey picture; for a colour one red, green, blue or (299 R + 587 G + 114 B) / 1000.
std::uint8_t intensity_band_value(const Frame& picture, ColourBand band, std::uint32_t x,
                                  std::uint32_t y);

// Which pixels of the three rows round a centre lie in the region, for a walk that works them
// out once per row: row[0] is the row above, row[1] the centre's, row[2] the row below, each
// indexed by column - x0 over columns [x0, x1) and non-zero for a pixel in the region; a null
// row holds no pixel of the region, nor does any column outside [x0, x1).
struct RegionRows {
  std::array<const std::uint8_t*, 3> row{};
  std::int64_t x0 = 0;
  std::int64_t x1 = 0;
};

struct NeighbourhoodRequest {
  std::uint32_t x = 0;  // the centre pixel
  std::uint32_t y = 0;
  const Region* region = nullptr;  // never null
  FilterOverscan overscan = FilterOverscan::enable;
  ColourBand band = ColourBand::mono;
  double centre_value = 0.0;  // the centre pixel's own value in the band
  // When set, answers whether a neighbour lies in the region in place of asking the region.
  const RegionRows* rows = nullptr;
};

// The nine values around and at the centre, row by row from the top-left. A neighbour off the
// picture reads 0 under `enable` and `clear` and the centre's value under `replicate`; one in the
// picture but outside the region reads its own value under `enable` (which never asks the region),
// the centre's value under `replicate` and 0 under `clear`.
std::array<double, 9> read_neighbourhood(const Frame& picture, const NeighbourhoodRequest& request);

}  // namespace velmor::nodes::intensity_check
