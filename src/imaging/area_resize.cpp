#include "imaging/area_resize.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <deque>

namespace velmor::imaging {
namespace {

// The old pixels one new pixel covers along one axis, and the share each has in it.
struct Span1 {
  std::uint32_t first = 0;
  std::vector<float> weights;
};

std::vector<Span1> area_spans(std::uint32_t size, std::uint32_t new_size) {
  const double scale = static_cast<double>(size) / new_size;
  std::vector<Span1> spans(new_size);
  for (std::uint32_t i = 0; i < new_size; ++i) {
    const double from = i * scale;
    const double to = std::min<double>((i + 1) * scale, size);
    auto first = static_cast<std::uint32_t>(std::floor(from));
    first = std::min(first, size - 1);
    auto last = static_cast<std::uint32_t>(std::ceil(to));
    last = std::clamp<std::uint32_t>(last, first + 1, size);
    Span1& span = spans[i];
    span.first = first;
    span.weights.reserve(last - first);
    double total = 0;
    for (std::uint32_t j = first; j < last; ++j) {
      const double share = std::min<double>(to, j + 1.0) - std::max<double>(from, j);
      span.weights.push_back(static_cast<float>(std::max(share, 0.0)));
      total += std::max(share, 0.0);
    }
    // Divide by the covered length actually summed, so that the weights add up to one even where
    // rounding of the scale shortens the last pixel's part.
    for (float& w : span.weights) w = static_cast<float>(w / total);
  }
  return spans;
}

// One old row scaled along x: new_width * channels sums.
void scale_row(const std::uint8_t* row, std::uint32_t channels, const std::vector<Span1>& spans,
               std::vector<float>& out) {
  out.assign(spans.size() * channels, 0.0f);
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const Span1& span = spans[i];
    const std::uint8_t* source = row + std::size_t{span.first} * channels;
    float* target = out.data() + i * channels;
    for (float w : span.weights) {
      for (std::uint32_t c = 0; c < channels; ++c) target[c] += w * static_cast<float>(source[c]);
      source += channels;
    }
  }
}

}  // namespace

std::vector<std::uint8_t> resize_by_area(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                         std::uint32_t height, std::uint32_t channels,
                                         std::uint32_t new_width, std::uint32_t new_height) {
  const std::vector<Span1> across = area_spans(width, new_width);
  const std::vector<Span1> down = area_spans(height, new_height);
  const std::size_t stride = std::size_t{width} * channels;
  const std::size_t new_stride = std::size_t{new_width} * channels;
  std::vector<std::uint8_t> out(new_stride * new_height);
  // The old rows scaled along x, kept only while a later new row may still need them: the rows
  // each new row covers move forward, never back.
  std::deque<std::vector<float>> rows;
  std::uint32_t rows_first = 0;
  std::vector<float> sum(new_stride);
  for (std::uint32_t y = 0; y < new_height; ++y) {
    const Span1& span = down[y];
    while (rows_first < span.first && !rows.empty()) {
      rows.pop_front();
      ++rows_first;
    }
    if (rows.empty()) rows_first = span.first;
    const std::uint32_t needed = span.first + static_cast<std::uint32_t>(span.weights.size());
    while (rows_first + rows.size() < needed) {
      const std::size_t row = rows_first + rows.size();
      rows.emplace_back();
      scale_row(pixels.data() + row * stride, channels, across, rows.back());
    }
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (std::size_t k = 0; k < span.weights.size(); ++k) {
      const float w = span.weights[k];
      const std::vector<float>& row = rows[span.first - rows_first + k];
      for (std::size_t x = 0; x < new_stride; ++x) sum[x] += w * row[x];
    }
    std::uint8_t* target = out.data() + y * new_stride;
    for (std::size_t x = 0; x < new_stride; ++x) {
      target[x] = static_cast<std::uint8_t>(std::clamp(std::lround(sum[x]), 0L, 255L));
    }
  }
  return out;
}

}  // namespace velmor::imaging
