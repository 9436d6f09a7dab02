#include "imaging/region_stats.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/parallel_rows.hpp"
#include "geometry/region_walk.hpp"

namespace velmor {
namespace {

// Grey values read straight from the bytes, by the same rule as Frame::gray_at.
class GreyReader {
 public:
  explicit GreyReader(const Frame& frame)
      : bytes_(frame.data().data()),
        width_(frame.width()),
        rgb_(frame.pixel_format() == FrameFormat::Rgb8) {}

  unsigned at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t index = std::size_t{y} * width_ + x;
    if (!rgb_) return bytes_[index];
    const std::uint8_t* p = bytes_ + index * 3;
    return (299u * p[0] + 587u * p[1] + 114u * p[2]) / 1000u;
  }

 private:
  const std::uint8_t* bytes_;
  std::uint32_t width_;
  bool rgb_;
};

// Sums, squares and extremes of grey bytes, 16 at a time where the processor has SSE2; with
// `clips`, also how many of the bytes there (as many as the grey ones) are 0 and how many 255.
struct ByteTotals {
 public:
  std::uint64_t sum = 0;
  std::uint64_t squares = 0;
  unsigned low = 255;
  unsigned high = 0;

  void add(const std::uint8_t* p, std::size_t n, const std::uint8_t* clips = nullptr,
           std::uint64_t* dark = nullptr, std::uint64_t* bright = nullptr) {
    if (clips == nullptr) {
      add_bytes<Clips::None>(p, n, clips, dark, bright);
    } else if (clips == p) {
      add_bytes<Clips::Same>(p, n, clips, dark, bright);
    } else {
      add_bytes<Clips::Other>(p, n, clips, dark, bright);
    }
  }
  void add_one(unsigned v) {
    sum += v;
    squares += std::uint64_t{v} * v;
    low = std::min(low, v);
    high = std::max(high, v);
  }

 private:
  // Where the clip counts come from: nowhere, the grey bytes themselves, or other bytes.
  enum class Clips { None, Same, Other };

  template <Clips kClips>
  void add_bytes(const std::uint8_t* p, std::size_t n, const std::uint8_t* clips,
                 std::uint64_t* dark, std::uint64_t* bright) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi8(-1);
    // Each 32-bit lane of the squares gains at most 4 x 255^2 a step: 4096 steps fit; the byte
    // counters of the clips 255 steps.
    const std::size_t block = kClips != Clips::None ? 255 : 4096;
    while (i + 16 <= n) {
      const std::size_t end = i + std::min<std::size_t>((n - i) / 16, block) * 16;
      __m128i s = zero, q = zero, lo = full, hi = zero, d = zero, b = zero;
      for (; i < end; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        s = _mm_add_epi64(s, _mm_sad_epu8(v, zero));
        const __m128i vl = _mm_unpacklo_epi8(v, zero);
        const __m128i vh = _mm_unpackhi_epi8(v, zero);
        q = _mm_add_epi32(q, _mm_add_epi32(_mm_madd_epi16(vl, vl), _mm_madd_epi16(vh, vh)));
        lo = _mm_min_epu8(lo, v);
        hi = _mm_max_epu8(hi, v);
        if (clips != nullptr) {
          const __m128i m =
              clips == p ? v : _mm_loadu_si128(reinterpret_cast<const __m128i*>(clips + i));
          d = _mm_sub_epi8(d, _mm_cmpeq_epi8(m, zero));
          b = _mm_sub_epi8(b, _mm_cmpeq_epi8(m, full));
        }
      }
      alignas(16) std::uint64_t sums[2];
      alignas(16) std::uint32_t quads[4];
      alignas(16) std::uint8_t lows[16], highs[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(sums), s);
      _mm_store_si128(reinterpret_cast<__m128i*>(quads), q);
      _mm_store_si128(reinterpret_cast<__m128i*>(lows), lo);
      _mm_store_si128(reinterpret_cast<__m128i*>(highs), hi);
      sum += sums[0] + sums[1];
      squares += std::uint64_t{quads[0]} + quads[1] + quads[2] + quads[3];
      low = std::min<unsigned>(low, *std::min_element(lows, lows + 16));
      high = std::max<unsigned>(high, *std::max_element(highs, highs + 16));
      if constexpr (kClips != Clips::None) {
        alignas(16) std::uint64_t counts[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(counts), _mm_sad_epu8(d, zero));
        *dark += counts[0] + counts[1];
        _mm_store_si128(reinterpret_cast<__m128i*>(counts), _mm_sad_epu8(b, zero));
        *bright += counts[0] + counts[1];
      }
    }
#endif
    for (; i < n; ++i) {
      add_one(p[i]);
      if constexpr (kClips != Clips::None) {
        *dark += clips[i] == 0;
        *bright += clips[i] == 255;
      }
    }
  }
};

// How many of the bytes are 0 and how many 255.
void count_clipped(const std::uint8_t* p, std::size_t n, std::uint64_t& dark,
                   std::uint64_t& bright) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi8(-1);
  while (i + 16 <= n) {
    // Byte counters: 255 steps at most before they are added up.
    const std::size_t end = i + std::min<std::size_t>((n - i) / 16, 255) * 16;
    __m128i d = zero, b = zero;
    for (; i < end; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      d = _mm_sub_epi8(d, _mm_cmpeq_epi8(v, zero));
      b = _mm_sub_epi8(b, _mm_cmpeq_epi8(v, full));
    }
    alignas(16) std::uint64_t counts[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(counts), _mm_sad_epu8(d, zero));
    dark += counts[0] + counts[1];
    _mm_store_si128(reinterpret_cast<__m128i*>(counts), _mm_sad_epu8(b, zero));
    bright += counts[0] + counts[1];
  }
#endif
  for (; i < n; ++i) {
    dark += p[i] == 0;
    bright += p[i] == 255;
  }
}

// The grey values of one row from x0 up to x1: the bytes themselves for Mono8, converted into
// `buffer` for Rgb8.
const std::uint8_t* grey_row(const GreyReader& grey, const Frame& frame, std::uint32_t y,
                             std::uint32_t x0, std::uint32_t x1,
                             std::vector<std::uint8_t>& buffer) {
  if (frame.pixel_format() != FrameFormat::Rgb8)
    return frame.data().data() + std::size_t{y} * frame.width() + x0;
  buffer.resize(x1 - x0);
  for (std::uint32_t x = x0; x < x1; ++x) buffer[x - x0] = static_cast<std::uint8_t>(grey.at(x, y));
  return buffer.data();
}

// The squared Sobel responses summed at x = first, first + step, ... up to last, on row y, from
// the grey rows above, at and below it. `chosen` holds 0xFFFF for each column of the picture on
// the grid (x a multiple of step) and 0 for the others.
struct FocusRow {
  std::vector<std::uint8_t> above, at, below;
  // Per column: above + 2 x at + below, and below - above; the responses are then
  // gx = smooth[x+1] - smooth[x-1] and gy = rise[x-1] + 2 x rise[x] + rise[x+1].
  std::vector<std::int16_t> smooth, rise;

  std::uint64_t energy(const GreyReader& grey, const Frame& frame, std::uint32_t y,
                       std::uint32_t first, std::uint32_t last, std::uint32_t step,
                       const std::uint16_t* chosen) {
    const std::uint32_t x0 = first - 1, x1 = last + 2;
    const std::uint8_t* a = grey_row(grey, frame, y - 1, x0, x1, above);
    const std::uint8_t* b = grey_row(grey, frame, y, x0, x1, at);
    const std::uint8_t* c = grey_row(grey, frame, y + 1, x0, x1, below);
    const std::size_t n = x1 - x0;
    smooth.resize(n);
    rise.resize(n);
    std::int16_t* v = smooth.data();
    std::int16_t* d = rise.data();
    std::size_t j = 0;
    std::uint64_t total = 0;
    std::size_t i = 1;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; j + 16 <= n; j += 16) {
      const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + j));
      const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + j));
      const __m128i vc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + j));
      const auto column = [&](__m128i ua, __m128i ub, __m128i uc, std::size_t at_index) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + at_index),
                         _mm_add_epi16(_mm_add_epi16(ua, uc), _mm_add_epi16(ub, ub)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + at_index), _mm_sub_epi16(uc, ua));
      };
      column(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero), _mm_unpacklo_epi8(vc, zero),
             j);
      column(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero), _mm_unpackhi_epi8(vc, zero),
             j + 8);
    }
#endif
    for (; j < n; ++j) {
      v[j] = static_cast<std::int16_t>(a[j] + 2 * b[j] + c[j]);
      d[j] = static_cast<std::int16_t>(c[j] - a[j]);
    }
#if defined(__SSE2__)
    // Eight responses at a time, those off the grid masked to 0 before squaring, so the sum is
    // the same whole number the one-at-a-time loop gives.
    const auto load = [](const std::int16_t* p) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    while (i + 9 <= n) {
      // Each 32-bit lane gains at most 4 x 1020^2 a step: 256 steps stay far below 2^31.
      const std::size_t end = std::min(n - 8, i + std::size_t{256} * 8);
      __m128i sum = zero;
      for (; i < end; i += 8) {
        const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chosen + x0 + i));
        const __m128i gx = _mm_and_si128(_mm_sub_epi16(load(v + i + 1), load(v + i - 1)), mask);
        const __m128i dm = load(d + i);
        const __m128i gy = _mm_and_si128(
            _mm_add_epi16(_mm_add_epi16(load(d + i - 1), load(d + i + 1)), _mm_add_epi16(dm, dm)),
            mask);
        sum = _mm_add_epi32(sum, _mm_add_epi32(_mm_madd_epi16(gx, gx), _mm_madd_epi16(gy, gy)));
      }
      alignas(16) std::uint32_t lanes[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
      total += std::uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
    }
    // On to the next column on the grid.
    i += (step - (i - 1) % step) % step;
#endif
    for (; i + 1 < n; i += step) {
      const std::int32_t gx = v[i + 1] - v[i - 1];
      const std::int32_t gy = d[i - 1] + 2 * d[i] + d[i + 1];
      total += static_cast<std::uint32_t>(gx * gx + gy * gy);
    }
    return total;
  }
};

// What one band of rows adds up: whole numbers and extremes, so bands merge in any order to the
// same result.
struct BandTotals {
  ByteTotals grey;
  std::uint64_t count = 0;
  std::uint64_t dark = 0;
  std::uint64_t bright = 0;
  std::uint64_t energy = 0;
  std::uint64_t contributions = 0;

  void merge(const BandTotals& other) {
    grey.sum += other.grey.sum;
    grey.squares += other.grey.squares;
    grey.low = std::min(grey.low, other.grey.low);
    grey.high = std::max(grey.high, other.grey.high);
    count += other.count;
    dark += other.dark;
    bright += other.bright;
    energy += other.energy;
    contributions += other.contributions;
  }
};

struct RowSpan {
  std::uint32_t y, x0, x1;
};

}  // namespace

std::optional<PictureStats> region_stats(const Frame& picture, const Frame& measurement,
                                         const Region& region) {
  const std::uint32_t width = picture.width();
  const std::uint32_t height = picture.height();
  const GreyReader grey(picture);
  const bool same_size = measurement.width() == width && measurement.height() == height;
  const std::uint8_t* samples = measurement.data().data();
  const std::uint32_t channels = measurement.channels();
  const bool mono = picture.pixel_format() != FrameFormat::Rgb8;

  std::vector<RowSpan> spans;
  std::uint64_t area = 0;
  region_for_each_span(region, width, height,
                       [&](std::uint32_t y, std::uint32_t x0, std::uint32_t x1) {
                         spans.push_back({y, x0, x1});
                         area += x1 - x0;
                       });
  if (area == 0) return std::nullopt;

  // The focus grid: every s-th column and row, s growing with the square root of the area so that
  // about a million pixels at most are sampled.
  const auto step = static_cast<std::uint32_t>(
      std::max(1.0, std::ceil(std::sqrt(static_cast<double>(area) / 1'000'000.0))));

  std::vector<std::uint16_t> chosen(width);
  for (std::uint32_t x = 0; x < width; x += step) chosen[x] = 0xFFFF;

  // One pass over each band of spans on the pixel threads; each row's bytes are read while they
  // are still in the cache for the statistics, the shares and the focus grid.
  BandTotals totals;
  std::mutex merge;
  parallel_rows(spans.size(), 32, [&](std::size_t begin, std::size_t end) {
    BandTotals band;
    FocusRow focus;
    for (std::size_t i = begin; i < end; ++i) {
      const auto [y, x0, x1] = spans[i];
      band.count += x1 - x0;
      const std::uint8_t* clips =
          same_size ? samples + (std::size_t{y} * width + x0) * channels : nullptr;
      if (mono && (clips == nullptr || channels == 1)) {
        band.grey.add(picture.data().data() + std::size_t{y} * width + x0, x1 - x0, clips,
                      &band.dark, &band.bright);
      } else {
        if (mono) {
          band.grey.add(picture.data().data() + std::size_t{y} * width + x0, x1 - x0);
        } else {
          for (std::uint32_t x = x0; x < x1; ++x) band.grey.add_one(grey.at(x, y));
        }
        if (clips != nullptr)
          count_clipped(clips, std::size_t{x1 - x0} * channels, band.dark, band.bright);
      }
      if (y % step != 0 || y < 1 || y + 1 >= height) continue;
      std::uint32_t first = (x0 + step - 1) / step * step;
      if (first == 0) first = step;
      const std::uint32_t last_end = std::min(x1, width - 1);
      if (first >= last_end) continue;
      const std::uint32_t last = first + (last_end - 1 - first) / step * step;
      band.energy += focus.energy(grey, picture, y, first, last, step, chosen.data());
      band.contributions += (last - first) / step + 1;
    }
    const std::lock_guard<std::mutex> hold(merge);
    totals.merge(band);
  });

  PictureStats stats;
  const std::uint64_t count = totals.count;
  stats.count = count;
  const std::uint64_t sum = totals.grey.sum;
  const std::uint64_t squares = totals.grey.squares;
  stats.mean = static_cast<double>(sum) / static_cast<double>(count);
  stats.min = static_cast<std::uint8_t>(totals.grey.low);
  stats.max = static_cast<std::uint8_t>(totals.grey.high);
  const long double n = static_cast<long double>(count);
  const long double mean = static_cast<long double>(sum) / n;
  const long double variance = static_cast<long double>(squares) / n - mean * mean;
  stats.stddev = static_cast<double>(std::sqrt(std::max(0.0L, variance)));
  if (same_size) {
    const double total = static_cast<double>(count) * channels;
    stats.dark = static_cast<double>(totals.dark) / total;
    stats.bright = static_cast<double>(totals.bright) / total;
  }
  if (totals.contributions > 0)
    stats.focus = 0.25 * std::sqrt(static_cast<double>(totals.energy) /
                                   static_cast<double>(totals.contributions));
  return stats;
}

}  // namespace velmor
