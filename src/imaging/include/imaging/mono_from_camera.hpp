// Camera pixels as one grey byte per sensor site: mono and Bayer samples scaled to 8 bits without
// demosaicing, so statistics can be taken per site; colour formats are converted as usual.
#pragma once

#include <cstdint>

#include "base/result.hpp"
#include "imaging/pixel_format.hpp"
#include "value/picture.hpp"

namespace velmor::imaging {

// One sample of `bits` bits as a byte: 0 stays 0, full scale gives 255, everything between is
// rounded and kept within 1 to 254.
std::uint8_t mono_byte_of_sample(std::uint32_t sample, std::uint32_t bits);

Result<Frame> mono_picture_from_camera_pixels(const RawCameraFrame& frame);

}  // namespace velmor::imaging
