// The `--crop` text: the rectangle of a picture a preview is cut to.
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "imaging/preview_encoding.hpp"

namespace velmor::cli {

// "x,y,width,height": each number trimmed, negative or zero to 0, rounded half away from zero,
// capped at 2^32 - 1.
Result<imaging::CropRect> parse_crop(std::string_view text);

}  // namespace velmor::cli
