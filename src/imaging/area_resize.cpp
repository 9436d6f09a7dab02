/*
 * Shrinks or enlarges interleaved 8-bit pictures by averaging the old pixels that each new pixel
 * covers, weighted by the covered length. The weights for both axes are worked out once, at
 * construction. Old rows then arrive from the top through add_row, which scales each along x and
 * adds it to the new rows still open. A new row is rounded and written once its last old row is
 * in, so only a few rows of float sums are held at a time. finish() ends the work and gives the
 * pixels away.
 */
#include "imaging/area_resize.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace velmor::imaging {
namespace {

using Cover = AreaResizer::Cover;

// Going from 5 to 2, the scale is 2.5: new pixel 0 spans 0 to 2.5 and weighs old pixels 0, 1 and 2
// by 0.4, 0.4 and 0.2.
std::vector<Cover> area_covers(std::uint32_t size, std::uint32_t new_size) {
  const double scale = static_cast<double>(size) / new_size;
  std::vector<Cover> covers(new_size);
  for (std::uint32_t i = 0; i < new_size; ++i) {
    const double from = i * scale;
    const double to = std::min<double>((i + 1) * scale, size);
    auto first = static_cast<std::uint32_t>(std::floor(from));
    first = std::min(first, size - 1);
    auto last = static_cast<std::uint32_t>(std::ceil(to));
    // At least one old pixel is kept even where rounding makes the span empty; first is at most
    // size - 1, so the clamp's bounds stay in order.
    last = std::clamp<std::uint32_t>(last, first + 1, size);
    Cover& cover = covers[i];
    cover.first = first;
    cover.weights.reserve(last - first);
    double total = 0;
    for (std::uint32_t j = first; j < last; ++j) {
      const double share = std::min<double>(to, j + 1.0) - std::max<double>(from, j);
      cover.weights.push_back(static_cast<float>(std::max(share, 0.0)));
      total += std::max(share, 0.0);
    }
    // Divide by the covered length actually summed, so that the weights add up to one even where
    // rounding of the scale shortens the last pixel's part.
    for (float& w : cover.weights) w = static_cast<float>(w / total);
  }
  return covers;
}

// One old row scaled along x: new_width * channels sums.
void scale_row(const std::uint8_t* row, std::uint32_t channels, const std::vector<Cover>& covers,
               std::vector<float>& out) {
  out.assign(covers.size() * channels, 0.0f);
  for (std::size_t i = 0; i < covers.size(); ++i) {
    const Cover& cover = covers[i];
    const std::uint8_t* source = row + std::size_t{cover.first} * channels;
    float* target = out.data() + i * channels;
    for (float w : cover.weights) {
      for (std::uint32_t c = 0; c < channels; ++c) target[c] += w * static_cast<float>(source[c]);
      source += channels;
    }
  }
}

std::uint32_t cover_end(const Cover& cover) {
  return cover.first + static_cast<std::uint32_t>(cover.weights.size());
}

}  // namespace

AreaResizer::AreaResizer(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                         std::uint32_t new_width, std::uint32_t new_height)
    : channels_(channels),
      height_(height),
      across_(area_covers(width, new_width)),
      down_(area_covers(height, new_height)),
      out_(std::size_t{new_width} * new_height * channels) {}

void AreaResizer::add_row(const std::uint8_t* row) {
  // Rows beyond the declared height are ignored.
  if (next_row_ >= height_) return;
  const std::uint32_t y = next_row_++;
  scale_row(row, channels_, across_, scaled_);
  // Every new row whose cover holds this old row takes its share, in the order of the old rows.
  const auto new_rows = static_cast<std::uint32_t>(down_.size());
  // Covers start in ascending order, so the loop can stop at the first one that begins below this
  // row, and open_[at] belongs to new row open_first_ + at.
  for (std::uint32_t i = open_first_; i < new_rows && down_[i].first <= y; ++i) {
    const std::size_t at = i - open_first_;
    if (at == open_.size()) open_.emplace_back(scaled_.size(), 0.0f);
    // Finished rows have already been closed, so y lies inside the cover and the index stays
    // within its weights.
    const float w = down_[i].weights[y - down_[i].first];
    std::vector<float>& sum = open_[at];
    for (std::size_t x = 0; x < sum.size(); ++x) sum[x] += w * scaled_[x];
  }
  while (!open_.empty() && cover_end(down_[open_first_]) <= next_row_) close_row();
}

void AreaResizer::close_row() {
  const std::vector<float>& sum = open_.front();
  std::uint8_t* target = out_.data() + std::size_t{open_first_} * sum.size();
  for (std::size_t x = 0; x < sum.size(); ++x) {
    // Float sums can stray slightly past 255, so they are clamped before narrowing, which would
    // otherwise wrap.
    target[x] = static_cast<std::uint8_t>(std::clamp(std::lround(sum[x]), 0L, 255L));
  }
  open_.pop_front();
  ++open_first_;
}

std::vector<std::uint8_t> AreaResizer::finish() && {
  while (!open_.empty()) close_row();
  return std::move(out_);
}

std::vector<std::uint8_t> resize_by_area(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                         std::uint32_t height, std::uint32_t channels,
                                         std::uint32_t new_width, std::uint32_t new_height) {
  AreaResizer resizer(width, height, channels, new_width, new_height);
  const std::size_t stride = std::size_t{width} * channels;
  // The rows must be tightly packed, without padding between them.
  for (std::uint32_t y = 0; y < height; ++y) resizer.add_row(pixels.data() + y * stride);
  return std::move(resizer).finish();
}

}  // namespace velmor::imaging
