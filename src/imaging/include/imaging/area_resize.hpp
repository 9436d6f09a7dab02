// Scaling a picture by area: each new pixel is the average of the part of the old picture it
// covers, the old pixels cut by that part's edge weighted by their share of it. No filter is
// applied, so a reduction keeps every pixel's contribution and an enlargement repeats pixels.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace velmor::imaging {

// The picture of `channels` interleaved 8-bit samples per pixel (1 to 4), `width` by `height`,
// scaled to `new_width` by `new_height` (each at least 1), rounded to the nearest level.
std::vector<std::uint8_t> resize_by_area(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                         std::uint32_t height, std::uint32_t channels,
                                         std::uint32_t new_width, std::uint32_t new_height);

// The same scaling fed one old row at a time, top to bottom, for pictures that are never held
// whole (a decoder's rows): only the new picture and the new rows still open are kept.
class AreaResizer {
 public:
  AreaResizer(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
              std::uint32_t new_width, std::uint32_t new_height);

  // The next old row: width * channels samples. Rows past the height are ignored.
  void add_row(const std::uint8_t* row);
  // The new picture once every old row has been added (rows missing count as black).
  std::vector<std::uint8_t> finish() &&;

  // The old pixels one new pixel covers along one axis, and the share each has in it.
  struct Cover {
    std::uint32_t first = 0;
    std::vector<float> weights;
  };

 private:
  void close_row();

  std::uint32_t channels_;
  std::uint32_t height_;
  std::vector<Cover> across_;
  std::vector<Cover> down_;
  std::vector<std::uint8_t> out_;
  std::vector<float> scaled_;            // the latest old row scaled along x
  std::deque<std::vector<float>> open_;  // sums of the new rows from `open_first_` on
  std::uint32_t open_first_ = 0;
  std::uint32_t next_row_ = 0;  // the old row added next
};

}  // namespace velmor::imaging
