/*
 * Gathers the 3 by 3 block of band values around a pixel, substituting a value where a neighbour
 * may not be used. read_neighbourhood decides for each neighbour whether it is on the picture and,
 * depending on the overscan, inside the region, then has intensity_band_value fetch it. The result
 * runs row by row from the top left, so the centre is element 4.
 */
#include "nodes/measure/neighbourhood.hpp"

#include <cstddef>

#include "geometry/region_geometry.hpp"

namespace velmor::nodes::intensity_check {

// The caller must pass a position on the picture, since nothing is checked here.
std::uint8_t intensity_band_value(const Frame& picture, ColourBand band, std::uint32_t x,
                                  std::uint32_t y) {
  const std::size_t at = std::size_t{y} * picture.width() + x;
  // A grey plane is every band of its picture.
  if (const Frame* plane = picture.grey_plane()) return plane->data()[at];
  const std::uint8_t* rgb = picture.data().data() + 3 * at;
  switch (band) {
    case ColourBand::r:
      return rgb[0];
    case ColourBand::g:
      return rgb[1];
    case ColourBand::b:
      return rgb[2];
    case ColourBand::mono:
      break;
  }
  // The weights add up to 1000, so the result stays within 0 to 255. R 200, G 100, B 50 sum to
  // 124200, which gives 124; the fraction is dropped.
  return static_cast<std::uint8_t>((299u * rgb[0] + 587u * rgb[1] + 114u * rgb[2]) / 1000u);
}

std::array<double, 9> read_neighbourhood(const Frame& picture,
                                         const NeighbourhoodRequest& request) {
  std::array<double, 9> out{};
  const std::int64_t width = picture.width();
  const std::int64_t height = picture.height();
  std::size_t k = 0;
  for (std::int64_t dy = -1; dy <= 1; ++dy) {
    for (std::int64_t dx = -1; dx <= 1; ++dx, ++k) {
      // Signed arithmetic lets column 0 have a neighbour at -1, which the bounds test rejects;
      // unsigned it would wrap.
      const std::int64_t nx = std::int64_t{request.x} + dx;
      const std::int64_t ny = std::int64_t{request.y} + dy;
      const bool on_picture = nx >= 0 && ny >= 0 && nx < width && ny < height;
      bool usable = on_picture;
      // With `enable` the region is not asked, yet a neighbour off the picture is still unusable
      // and becomes 0.0 below.
      if (request.overscan != FilterOverscan::enable && usable) {
        if (request.rows != nullptr) {
          const std::uint8_t* row = request.rows->row[static_cast<std::size_t>(dy + 1)];
          // The mask row starts at x0 and ends before x1, so both range tests must come before the
          // index.
          usable = row != nullptr && nx >= request.rows->x0 && nx < request.rows->x1 &&
                   row[nx - request.rows->x0] != 0;
        } else {
          usable = region_contains(*request.region, static_cast<double>(nx) + 0.5,
                                   static_cast<double>(ny) + 0.5);
        }
      }
      if (usable) {
        out[k] = intensity_band_value(picture, request.band, static_cast<std::uint32_t>(nx),
                                      static_cast<std::uint32_t>(ny));
      } else {
        out[k] = request.overscan == FilterOverscan::replicate ? request.centre_value : 0.0;
      }
    }
  }
  return out;
}

}  // namespace velmor::nodes::intensity_check
