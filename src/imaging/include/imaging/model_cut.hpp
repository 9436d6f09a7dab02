// Cutting a pattern model out of a picture: the grey pixels of an area, with a mask when the
// area is not a plain upright rectangle.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/result.hpp"
#include "value/geometry_region.hpp"
#include "value/picture.hpp"

namespace velmor::imaging {

struct ModelCut {
  std::filesystem::path model;
  std::optional<std::filesystem::path> mask;  // none when no mask was written
  std::uint64_t inside = 0;                   // model pixels whose centre lies in the area
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Writes the model (and the mask, when the area leaves pixels of its box out and a mask path is
// given) as 8-bit grey PNG or JPEG files chosen by extension.
Result<ModelCut> model_cut(const Image& picture, const Region& area,
                           const std::filesystem::path& model_path,
                           const std::optional<std::filesystem::path>& mask_path);

}  // namespace velmor::imaging
