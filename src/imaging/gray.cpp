#include "imaging/gray.hpp"

namespace velmor::imaging {

Gray gray_of(const Frame& frame) {
  Gray gray{frame.width(), frame.height(), {}};
  const auto data = frame.data();
  if (frame.pixel_format() == FrameFormat::Mono8) {
    gray.pixels.assign(data.begin(), data.end());
    return gray;
  }
  const std::size_t n = static_cast<std::size_t>(gray.width) * gray.height;
  gray.pixels.resize(n);
  for (std::size_t i = 0; i < n; ++i)
    gray.pixels[i] = gray_of_rgb(data[3 * i], data[3 * i + 1], data[3 * i + 2]);
  return gray;
}

Frame frame_of(Gray gray) {
  auto frame = Frame::create(gray.width, gray.height, FrameFormat::Mono8, std::move(gray.pixels));
  return frame.ok() ? std::move(frame).value() : Frame();
}

}  // namespace velmor::imaging
