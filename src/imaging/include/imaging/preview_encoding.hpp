// Small PNG previews of pictures: cutting, reducing and encoding a picture, and the preview
// record the editor reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "value/picture.hpp"

namespace velmor::imaging {

// A rectangle of a picture in its own pixels.
struct CropRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const CropRect&, const CropRect&) = default;
};

// The PNG of the picture, cut to the crop and reduced to at most `width` pixels wide (box average
// when it halves both ways, triangle filter otherwise); never enlarged.
Result<std::vector<std::uint8_t>> build_preview_image(const Image& picture, std::uint32_t width,
                                                      const std::optional<CropRect>& crop);

// The preview record: width, height, source_width, source_height, scale, mm_per_px and the PNG as
// a data URL.
Result<nlohmann::json> preview_to_json(const Image& picture, std::uint32_t width);

// The two halves of preview_to_json, for a caller that encodes the PNG later: the failure
// build_preview_image gives a picture without pixels or with too few bytes for its size (checked
// before any work), the record with `png` as given, and the PNG's data URL.
Status check_previewable(const Image& picture);
nlohmann::json preview_record(const Image& picture, std::uint32_t width, std::string png);
Result<std::string> preview_data_url(const Image& picture, std::uint32_t width);

}  // namespace velmor::imaging
