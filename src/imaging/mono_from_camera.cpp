#include "imaging/mono_from_camera.hpp"

#include <algorithm>
#include <vector>

namespace velmor::imaging {

std::uint8_t mono_byte_of_sample(std::uint32_t sample, std::uint32_t bits) {
  const std::uint32_t full = (1u << bits) - 1;
  if (sample == 0) return 0;
  if (sample >= full) return 255;
  const std::uint32_t v = (sample * 255 + full / 2) / full;
  return static_cast<std::uint8_t>(std::clamp<std::uint32_t>(v, 1, 254));
}

Result<Frame> mono_picture_from_camera_pixels(const RawCameraFrame& frame) {
  VELMOR_TRY_ASSIGN(const PixelFormat format, pixel_format_info(frame));
  if (format.family != PixelFamily::Mono && format.family != PixelFamily::Bayer)
    return picture_from_camera_pixels(frame);
  const std::size_t count = std::size_t{frame.width} * frame.height;
  const std::vector<std::uint16_t> samples =
      unpack_mono_samples(frame.payload, count, format.packing, format.bits);
  PixelVector bytes(count);  // every byte written below
  for (std::size_t i = 0; i < count; ++i) bytes[i] = mono_byte_of_sample(samples[i], format.bits);
  return Frame::adopt(frame.width, frame.height, FrameFormat::Mono8, std::move(bytes));
}

}  // namespace velmor::imaging
