#include "nodes/code/module_sampler.hpp"

#include <cmath>
#include <string>

namespace velmor::nodes::code_reader {

bool ink_at_point(const Frame& picture, CodeForeground foreground, double threshold, double x,
                  double y) {
  return InkAtPoint(picture, foreground, threshold)(x, y);
}

ModuleSampler::ModuleSampler(const ModuleGrid& grid, const Frame& picture,
                             CodeForeground foreground, double threshold)
    : picture_(picture),
      ink_(picture_, foreground, threshold),
      centre_x_(grid.centre_x),
      centre_y_(grid.centre_y),
      modules_(grid.modules),
      remaining_(std::uint64_t{grid.modules} * grid.modules) {
  const double radians = grid.turn * kRadiansPerDegree;
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  const double half = static_cast<double>(grid.modules) * 0.5;
  cos_offset_.reserve(grid.modules);
  sin_offset_.reserve(grid.modules);
  for (std::uint32_t k = 0; k < grid.modules; ++k) {
    const double offset = (static_cast<double>(k) + 0.5 - half) * grid.pitch;
    cos_offset_.push_back(c * offset);
    sin_offset_.push_back(s * offset);
  }
}

std::vector<std::uint8_t> module_matrix(const ModuleSampler& sampler) {
  // Walked with counters and copies of its own rather than through `next`: every byte written
  // here might alias the sampler's members, which would then be read back (and its cursor chained
  // from one module to the next) through memory.
  const std::uint32_t n = sampler.modules_;
  const InkAtPoint ink = sampler.ink_;
  const double cx = sampler.centre_x_;
  const double cy = sampler.centre_y_;
  const double* cos_offset = sampler.cos_offset_.data();
  const double* sin_offset = sampler.sin_offset_.data();
  std::vector<std::uint8_t> matrix(std::size_t{n} * n);
  std::uint8_t* out = matrix.data();
  for (std::uint32_t row = 0; row < n; ++row) {
    const double sin_v = sin_offset[row];
    const double cos_v = cos_offset[row];
    for (std::uint32_t column = 0; column < n; ++column) {
      const Point at = ModuleSampler::module_centre(cx, cy, cos_offset[column], sin_offset[column],
                                                    sin_v, cos_v);
      *out++ = static_cast<std::uint8_t>(ink(at.x, at.y));
    }
  }
  return matrix;
}

DomainStatus read_status_payload(std::string_view word) {
  return DomainStatus{"read_status", std::string(word)};
}

}  // namespace velmor::nodes::code_reader
