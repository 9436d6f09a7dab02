/*
 * Turns a frame into a PNG held in memory and returns it as base64 text in a data URL.
 */
#include "imaging/png_data_url.hpp"

#include <string_view>
#include <vector>

#include "base/base64.hpp"
#include "imaging/picture_codec.hpp"

namespace velmor::imaging {

Result<std::string> png_data_url(const Frame& picture) {
  VELMOR_TRY_ASSIGN(const std::vector<std::uint8_t> png,
                    encode_png(picture.data(), picture.width(), picture.height(),
                               picture.channels(), PngEffort::Fast));
  constexpr std::string_view kPrefix = "data:image/png;base64,";
  std::string url;
  // Padded base64 takes four characters for each started group of three bytes: 100 PNG bytes need
  // 102 / 3 * 4 = 136.
  url.reserve(kPrefix.size() + (png.size() + 2) / 3 * 4);
  url += kPrefix;
  base64_encode_append(url, png);
  return url;
}

}  // namespace velmor::imaging
