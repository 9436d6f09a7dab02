#include "nodes/code/module_sampler.hpp"

#include <cmath>
#include <string>
#include <utility>

namespace velmor::nodes::code_reader {
namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;

}  // namespace

bool ink_at_point(const Frame& picture, CodeForeground foreground, double threshold, double x,
                  double y) {
  // Written as "inside" so that a point that is not a number, which fails every comparison, lies
  // outside and is never turned into a pixel index.
  const bool inside = x >= 0.0 && y >= 0.0 && x < static_cast<double>(picture.width()) &&
                      y < static_cast<double>(picture.height());
  if (!inside) return false;
  const std::optional<std::uint8_t> grey =
      picture.gray_at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
  if (!grey) return false;
  const double level = *grey;
  return foreground == CodeForeground::white ? level >= threshold : level < threshold;
}

ModuleSampler::ModuleSampler(const ModuleGrid& grid, Frame picture, CodeForeground foreground,
                             double threshold)
    : picture_(std::move(picture)),
      foreground_(foreground),
      threshold_(threshold),
      centre_x_(grid.centre_x),
      centre_y_(grid.centre_y),
      modules_(grid.modules),
      total_(std::uint64_t{grid.modules} * grid.modules) {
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

std::optional<bool> ModuleSampler::next() {
  if (index_ >= total_) return std::nullopt;
  const std::uint64_t row = index_ / modules_;
  const std::uint64_t column = index_ % modules_;
  ++index_;
  // x = cx + cos t u + sin t v, y = cy - sin t u + cos t v, u along the columns, v along the rows.
  const double x = centre_x_ + cos_offset_[column] + sin_offset_[row];
  const double y = centre_y_ - sin_offset_[column] + cos_offset_[row];
  return ink_at_point(picture_, foreground_, threshold_, x, y);
}

std::vector<bool> module_matrix(ModuleSampler& sampler) {
  std::vector<bool> matrix;
  matrix.reserve(sampler.remaining());
  while (const std::optional<bool> ink = sampler.next()) matrix.push_back(*ink);
  return matrix;
}

DomainStatus read_status_payload(std::string_view word) {
  return DomainStatus{"read_status", std::string(word)};
}

}  // namespace velmor::nodes::code_reader
