// Pictures carried inside JSON as PNG data URLs: "data:image/png;base64," and the standard Base64
// of the PNG file.
#pragma once

#include <string>

#include "base/result.hpp"
#include "value/picture.hpp"

namespace velmor::imaging {

// The data URL of the picture as an 8-bit PNG, encoded with the quickest effort: one grey channel
// for a Mono8 frame, RGB for an Rgb8 one. A failure is the PNG encoder's.
Result<std::string> png_data_url(const Frame& picture);

}  // namespace velmor::imaging
