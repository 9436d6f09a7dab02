#include "imaging/model_cut.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <system_error>
#include <vector>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "geometry/region_geometry.hpp"
#include "imaging/picture_codec.hpp"
#include "os/file_system.hpp"

namespace velmor::imaging {

namespace {

namespace fs = std::filesystem;

bool inside_area(const Region& area, std::int64_t x, std::int64_t y) {
  return region_contains(area, double(x) + 0.5, double(y) + 0.5);
}

// Grey 8-bit pixels written as PNG ("png", "apng") or JPEG at quality 75 ("jpg", "jpeg", "jfif"),
// chosen by the extension without regard to case.
Status write_grey(const fs::path& path, const std::vector<std::uint8_t>& pixels,
                  std::uint32_t width, std::uint32_t height) {
  std::string extension = ascii_lower(path_utf8(path.extension()));
  if (!extension.empty()) extension.erase(0, 1);
  Result<std::vector<std::uint8_t>> encoded = Error("");
  if (extension == "png" || extension == "apng") {
    encoded = encode_png(pixels, width, height, 1);
  } else if (extension == "jpg" || extension == "jpeg" || extension == "jfif") {
    encoded = encode_jpeg(pixels, width, height, 1, kJpegWriteQuality);
  } else {
    return Error("`." + extension + "` is not a picture format this can write; use .png or .jpg");
  }
  if (!encoded.ok()) return std::move(encoded).error();
  const std::vector<std::uint8_t>& bytes = *encoded;
  return write_file(path,
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

Result<ModelCut> model_cut(const Image& picture, const Region& area, const fs::path& model_path,
                           const std::optional<fs::path>& mask_path) {
  const Frame& frame = picture.frame;
  const std::int64_t w = frame.width();
  const std::int64_t h = frame.height();
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (std::optional<PixelRect> rect = region_pixel_rect(area)) {
    x0 = std::clamp<std::int64_t>(rect->x0, 0, w);
    y0 = std::clamp<std::int64_t>(rect->y0, 0, h);
    x1 = std::clamp<std::int64_t>(rect->x1, 0, w);
    y1 = std::clamp<std::int64_t>(rect->y1, 0, h);
  }
  std::int64_t min_x = w, min_y = h, max_x = -1, max_y = -1;
  for (std::int64_t y = y0; y < y1; ++y) {
    for (std::int64_t x = x0; x < x1; ++x) {
      if (!inside_area(area, x, y)) continue;
      min_x = std::min(min_x, x);
      max_x = std::max(max_x, x);
      min_y = std::min(min_y, y);
      max_y = std::max(max_y, y);
    }
  }
  if (max_x < 0) {
    return Error("none of that area is over the picture, which is " + std::to_string(w) + "x" +
                 std::to_string(h) + " px. Drag the box over the part you want matched.");
  }
  const auto width = std::uint32_t(max_x - min_x + 1);
  const auto height = std::uint32_t(max_y - min_y + 1);
  if (width < 3 || height < 3) {
    return Error("a model " + std::to_string(width) + "x" + std::to_string(height) +
                 " px has no neighbourhood to correlate and would match everywhere. Drag a "
                 "bigger box.");
  }
  std::vector<std::uint8_t> model(std::size_t(width) * height, 0);
  std::vector<std::uint8_t> mask(std::size_t(width) * height, 0);
  std::uint64_t inside = 0;
  for (std::uint32_t r = 0; r < height; ++r) {
    for (std::uint32_t c = 0; c < width; ++c) {
      const std::int64_t x = min_x + c;
      const std::int64_t y = min_y + r;
      model[std::size_t(r) * width + c] =
          frame.gray_at(std::uint32_t(x), std::uint32_t(y)).value_or(0);
      if (inside_area(area, x, y)) {
        mask[std::size_t(r) * width + c] = 255;
        ++inside;
      }
    }
  }
  const bool whole_box = inside == std::uint64_t(width) * height;
  if (!mask_path && !whole_box) {
    return Error(
        "that area is not a square-on box: it is turned, round, or has shapes taken out of it, so "
        "the model needs a mask saying which of its pixels to ignore. Add --mask <file>, or drag a "
        "box that is not turned.");
  }
  const fs::path parent = model_path.parent_path();
  if (!parent.empty()) {
    std::error_code error;
    os::create_directories(parent, error);
    if (error) return Error(error.message()).context("making " + path_utf8(parent));
  }
  Status written = write_grey(model_path, model, width, height);
  if (!written.ok())
    return std::move(written).error().context("writing the model to " + path_utf8(model_path));

  ModelCut cut{model_path, std::nullopt, inside, width, height};
  if (mask_path && !whole_box) {
    Status masked = write_grey(*mask_path, mask, width, height);
    if (!masked.ok())
      return std::move(masked).error().context("writing the mask to " + path_utf8(*mask_path));
    cut.mask = *mask_path;
  }
  return cut;
}

}  // namespace velmor::imaging
