/*
 * Turns frames into 8-bit grey pictures, copying a grey plane where the frame offers one and
 * otherwise running the row kernel over its RGB bytes, and wraps such pictures as Mono8 frames.
 */
#include "imaging/gray.hpp"

#include <algorithm>

#include "base/parallel_rows.hpp"
#include "imaging/row_kernels.hpp"

namespace velmor::imaging {

Gray gray_buffer(std::uint32_t width, std::uint32_t height) {
  // Widened before multiplying, since 65536 x 65536 would wrap to 0 in 32 bits.
  return Gray{width, height, take_pixel_buffer(std::size_t{width} * height)};
}

Gray gray_copy(GrayView view) {
  Gray gray = gray_buffer(view.width, view.height);
  std::copy(view.pixels.begin(), view.pixels.end(), gray.pixels.begin());
  return gray;
}

void gray_of_rgb_row(const std::uint8_t* rgb, std::size_t n, std::uint32_t* out) {
  constexpr std::size_t kChunk = 256;
  // The kernel writes bytes but the output is 32-bit, so each chunk lands here and the copy widens
  // it; n = 600 runs as 256, 256 and 88.
  std::uint8_t grey[kChunk];
  const RowKernels& kernels = row_kernels();
  for (std::size_t done = 0; done < n; done += kChunk) {
    const std::size_t count = std::min(kChunk, n - done);
    kernels.grey_of_rgb(grey, rgb + done * 3, count);
    std::copy(grey, grey + count, out + done);
  }
}

Gray gray_of(const Frame& frame) {
  if (const Frame* plane = frame.grey_plane())
    return gray_copy(GrayView(plane->width(), plane->height(), plane->data()));
  const auto data = frame.data();
  Gray gray = gray_buffer(frame.width(), frame.height());
  const std::size_t w = gray.width;
  const RowKernels& kernels = row_kernels();
  parallel_rows(gray.height, 64, [&](std::size_t y0, std::size_t y1) {
    // Both offsets start at row y0, so a band writes only its own rows.
    kernels.grey_of_rgb(gray.pixels.data() + y0 * w, data.data() + 3 * y0 * w, (y1 - y0) * w);
  });
  return gray;
}

Frame grey_frame_of(const Frame& frame) {
  return frame.grey([](const Frame& colour) { return frame_of(gray_of(colour)); });
}

Frame frame_of(Gray gray) {
  auto frame = Frame::adopt(gray.width, gray.height, FrameFormat::Mono8,
                            std::move(static_cast<PixelVector&>(gray.pixels)));
  // A failed adoption comes back as a default-constructed Frame, not as an error.
  return frame.ok() ? std::move(frame).value() : Frame();
}

}  // namespace velmor::imaging
