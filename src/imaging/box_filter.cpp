#include "imaging/box_filter.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <type_traits>
#include <vector>

#include "base/parallel_rows.hpp"
#include "imaging/exact_division.hpp"
#include "imaging/row_kernels.hpp"

namespace velmor::imaging {
namespace {

// Rows per band below which splitting the work costs more than it saves.
constexpr std::size_t kBoxFilterMinBandRows = 32;

// Each band first sums the 2r rows above its first: bands at least twice the window keep that
// repeated work under half the band's own.
std::size_t band_rows(std::int64_t r) {
  return std::max(kBoxFilterMinBandRows, static_cast<std::size_t>(4 * r + 2));
}

// The horizontal window sums of one row of column sums: out[x] is the sum of col[x - r] to
// col[x + r], the columns outside the picture counting 0. `padded` holds the row's column sums
// with r zeros each side; small windows add their columns directly, large ones difference a
// running sum kept in `prefix` (unsigned arithmetic wraps, and the difference of two wrapped
// running sums is the window sum whenever that fits the type).
template <typename Sum>
void horizontal_sums(const Sum* padded, std::int64_t w, std::int64_t r, Sum* prefix, Sum* out) {
  constexpr bool kNarrow = std::is_same_v<Sum, std::uint32_t>;
  if (r <= 3) {
    if constexpr (kNarrow) {
      row_kernels().window_add(out, padded, static_cast<std::size_t>(w),
                               static_cast<std::size_t>(2 * r + 1));
    } else {
      for (std::int64_t x = 0; x < w; ++x) out[x] = padded[x];
      for (std::int64_t d = 1; d <= 2 * r; ++d) {
        const Sum* from = padded + d;
        for (std::int64_t x = 0; x < w; ++x) out[x] += from[x];
      }
    }
    return;
  }
  const std::int64_t len = w + 2 * r;
  if constexpr (kNarrow) {
    row_kernels().running_sums(prefix, padded, static_cast<std::size_t>(len));
  } else {
    Sum running = 0;
    prefix[0] = 0;
    for (std::int64_t i = 0; i < len; ++i) {
      running += padded[i];
      prefix[i + 1] = running;
    }
  }
  const Sum* upper = prefix + 2 * r + 1;
  if constexpr (kNarrow)
    row_kernels().difference(out, upper, prefix, static_cast<std::size_t>(w));
  else
    for (std::int64_t x = 0; x < w; ++x) out[x] = upper[x] - prefix[x];
}

// Walks rows `y0` to `y1` with the column sums of the current row band, and hands each row's
// column sums, padded with r zero columns each side, to `emit(y, columns, squares, rows_in_band)`.
// The column sums start afresh at `y0`, so a band of rows gives the same sums as the whole
// picture walked at once. `Sum` must hold the largest window sum, `Column` (Sum, or 16 bits for
// windows of at most 257 rows) the largest column sum; squares are summed in 64 bits.
template <typename Sum, bool kSquares, typename Column = Sum, typename Emit>
void window_sums(GrayView in, std::int64_t r, std::int64_t y0, std::int64_t y1, Emit&& emit) {
  const std::int64_t w = in.width, h = in.height;
  const std::int64_t len = w + 2 * r;
  // Column sums with r zero columns each side.
  std::vector<Column> col(len, 0);
  std::vector<std::uint64_t> col2(kSquares ? len : 0, 0);
  Column* c = col.data() + r;
  std::uint64_t* c2 = kSquares ? col2.data() + r : nullptr;
  const RowKernels& kernels = row_kernels();
  const auto add_row = [&](std::int64_t y) {
    const std::uint8_t* row = in.pixels.data() + y * w;
    if constexpr (std::is_same_v<Column, std::uint32_t>)
      kernels.add_bytes(c, row, static_cast<std::size_t>(w));
    else
      for (std::int64_t x = 0; x < w; ++x) c[x] = static_cast<Column>(c[x] + row[x]);
    if constexpr (kSquares)
      for (std::int64_t x = 0; x < w; ++x) c2[x] += std::uint64_t{row[x]} * row[x];
  };
  const auto take_row = [&](std::int64_t y) {
    const std::uint8_t* row = in.pixels.data() + y * w;
    if constexpr (std::is_same_v<Column, std::uint32_t>)
      kernels.subtract_bytes(c, row, static_cast<std::size_t>(w));
    else
      for (std::int64_t x = 0; x < w; ++x) c[x] = static_cast<Column>(c[x] - row[x]);
    if constexpr (kSquares)
      for (std::int64_t x = 0; x < w; ++x) c2[x] -= std::uint64_t{row[x]} * row[x];
  };
  for (std::int64_t y = std::max(y0 - r, std::int64_t{0}); y < std::min(y0 + r, h); ++y) add_row(y);
  const auto band_at = [&](std::int64_t y) {
    return std::min(y + r, h - 1) - std::max(y - r, std::int64_t{0}) + 1;
  };
  for (std::int64_t y = y0; y < y1; ++y) {
    const bool adds = y + r < h, takes = y - r - 1 >= 0 && y > y0;
    if constexpr (!kSquares && !std::is_same_v<Column, std::uint64_t>) {
      if (adds && takes) {
        // The row entering the window and the one leaving it, in one pass.
        const std::uint8_t* entering = in.pixels.data() + (y + r) * w;
        const std::uint8_t* leaving = in.pixels.data() + (y - r - 1) * w;
        if constexpr (std::is_same_v<Column, std::uint16_t>)
          kernels.slide_bytes16(c, entering, leaving, static_cast<std::size_t>(w));
        else
          kernels.slide_bytes(c, entering, leaving, static_cast<std::size_t>(w));
      } else {
        if (adds) add_row(y + r);
        if (takes) take_row(y - r - 1);
      }
    } else {
      if (adds) add_row(y + r);
      if (takes) take_row(y - r - 1);
    }
    emit(y, col.data(), col2.data(), band_at(y));
  }
}

// The number of columns inside the picture in each pixel's window.
std::vector<std::int64_t> columns_across(std::int64_t w, std::int64_t r) {
  std::vector<std::int64_t> across(w);
  for (std::int64_t x = 0; x < w; ++x)
    across[x] = std::min(x + r, w - 1) - std::max(x - r, std::int64_t{0}) + 1;
  return across;
}

// The largest window, in pixels.
std::uint64_t largest_window(GrayView in, std::int64_t r) {
  return static_cast<std::uint64_t>(std::min<std::int64_t>(2 * r + 1, in.width)) *
         static_cast<std::uint64_t>(std::min<std::int64_t>(2 * r + 1, in.height));
}

// A window wider than the picture both ways sees the whole picture, as one just as wide does.
std::int64_t useful_radius(GrayView in, std::uint32_t radius) {
  return std::min<std::int64_t>(radius, std::max(in.width, in.height));
}

// Runs `work` with the narrowest sum type that holds 255 times the largest window.
template <typename Work>
void with_sum_type(GrayView in, std::int64_t r, Work&& work) {
  if (255 * largest_window(in, r) <= 0xffffffffu)
    work(std::uint32_t{});
  else
    work(std::uint64_t{});
}

// The 3 x 3 box means of row y into `row`, straight from the three rows round it: every window
// sum fits 16 bits, so no column sums are kept. The picture is at least 3 x 3.
void box3_row(GrayView in, std::int64_t y, std::uint8_t* row) {
  const std::int64_t w = in.width, h = in.height;
  const std::uint8_t* first = in.pixels.data() + std::max<std::int64_t>(y - 1, 0) * w;
  const std::int64_t rows = std::min(y + 1, h - 1) - std::max<std::int64_t>(y - 1, 0) + 1;
  const auto mean = [&](std::int64_t x0, std::int64_t x1) {
    std::uint32_t sum = 0;
    for (std::int64_t k = 0; k < rows; ++k)
      for (std::int64_t x = x0; x <= x1; ++x) sum += first[k * w + x];
    const auto n = static_cast<std::uint32_t>(rows * (x1 - x0 + 1));
    return static_cast<std::uint8_t>((sum + n / 2) / n);
  };
  row[0] = mean(0, 1);
  row[w - 1] = mean(w - 2, w - 1);
  if (rows == 3) {
    row_kernels().box3_means(row + 1, first, first + w, first + 2 * w,
                             static_cast<std::size_t>(w - 2));
  } else {
    for (std::int64_t x = 1; x + 1 < w; ++x) row[x] = mean(x - 1, x + 1);
  }
}

// The box blur of `in`, each band of rows putting its means where `band_out(y0, y1)` says: an
// object whose row(y) is where row y's means go, asked for the rows in order, and whose finish()
// is called once the band's last row is worked.
template <typename BandOut>
void box_means(GrayView in, std::uint32_t radius, const BandOut& band_out) {
  if (in.pixels.empty()) return;
  const std::int64_t w = in.width, h = in.height, r = useful_radius(in, radius);
  if (r == 1 && w >= 3 && h >= 3) {
    parallel_rows(in.height, band_rows(r), [&](std::size_t y0, std::size_t y1) {
      auto out = band_out(y0, y1);
      for (auto y = static_cast<std::int64_t>(y0); y < static_cast<std::int64_t>(y1); ++y)
        box3_row(in, y, out.row(y));
      out.finish();
    });
    return;
  }
  const std::int64_t len = w + 2 * r;
  const std::vector<std::int64_t> across = columns_across(w, r);
  const std::uint64_t largest = largest_window(in, r);
  const std::uint64_t smallest = static_cast<std::uint64_t>(std::min(r + 1, w)) *
                                 static_cast<std::uint64_t>(std::min(r + 1, h));
  // (S + n / 2) / n by the exact multiply-shift when every numerator fits 32 bits and every
  // multiplier does; a window of one pixel (multiplier 2^32) and huge windows take the paths after.
  const std::uint32_t shift = exact_division_shift(largest);
  const bool by_multiply = largest <= (std::uint64_t{1} << 24) && smallest >= 2 &&
                           exact_division_multiplier(smallest, shift) <= 0xffffffffu;
  // (S + n / 2) / n is worked in single precision when every numerator and divisor is an integer
  // below 2^24: the quotient then truncates to the exact integer quotient.
  const bool in_float = 257 * largest < (1u << 24);
  // Column sums of windows up to 257 rows fit 16 bits, which halves the bytes the vertical pass
  // moves; the small windows add their columns in 32 bits.
  const bool narrow_columns = by_multiply && r > 3 && 255 * (2 * r + 1) <= 0xffff;
  with_sum_type(in, r, [&](auto sum_type) {
    using Sum = decltype(sum_type);
    parallel_rows(in.height, band_rows(r), [&](std::size_t y0, std::size_t y1) {
      std::vector<Sum> prefix(len + 1), sums(w);
      std::vector<std::uint32_t> half_whole(w), multiplier(w), zeros(by_multiply ? w : 0, 0),
          narrow_prefix(narrow_columns ? len + 1 : 0);
      std::vector<float> half(w), count(w);
      std::int64_t counted_band = -1;
      const RowKernels& kernels = row_kernels();
      auto out = band_out(y0, y1);
      // The means of one row from its window sums upper[x] - lower[x]. The columns whose window
      // is whole across share one divisor; the few near the sides have their own.
      const auto means_by_multiply = [&](std::uint8_t* row, const std::uint32_t* upper,
                                         const std::uint32_t* lower, std::int64_t band) {
        if (band != counted_band) {
          // Neighbouring columns mostly share a divisor: one division per run of them.
          std::uint64_t last = 0;
          std::uint32_t last_multiplier = 0;
          for (std::int64_t x = 0; x < w; ++x) {
            const auto n = static_cast<std::uint64_t>(across[x] * band);
            if (n != last) {
              last = n;
              last_multiplier = static_cast<std::uint32_t>(exact_division_multiplier(n, shift));
            }
            half_whole[x] = static_cast<std::uint32_t>(n / 2);
            multiplier[x] = last_multiplier;
          }
          counted_band = band;
        }
        const auto one_at_a_time = [&](std::int64_t from, std::int64_t to) {
          for (std::int64_t x = from; x < to; ++x) {
            const std::uint64_t n = upper[x] - lower[x] + half_whole[x];
            row[x] = static_cast<std::uint8_t>((n * multiplier[x]) >> shift);
          }
        };
        const std::int64_t side = std::min(r, w), middle_end = std::max(side, w - r);
        one_at_a_time(0, side);
        if (middle_end > side)
          kernels.window_means(row + side, upper + side, lower + side, half_whole[side],
                               multiplier[side], shift,
                               static_cast<std::size_t>(middle_end - side));
        one_at_a_time(middle_end, w);
      };
      const auto emit = [&](std::int64_t y, const auto* columns, const std::uint64_t*,
                            std::int64_t band) {
        using Column = std::remove_cv_t<std::remove_pointer_t<decltype(columns)>>;
        std::uint8_t* row = out.row(y);
        if constexpr (std::is_same_v<Column, std::uint16_t>) {
          kernels.running_sums16(narrow_prefix.data(), columns, static_cast<std::size_t>(len));
          means_by_multiply(row, narrow_prefix.data() + 2 * r + 1, narrow_prefix.data(), band);
          return;
        } else {
          if constexpr (std::is_same_v<Sum, std::uint32_t>) {
            if (by_multiply) {
              // Small windows add their columns; large ones difference a running sum, the
              // difference taken inside the means.
              if (r <= 3) {
                kernels.window_add(sums.data(), columns, static_cast<std::size_t>(w),
                                   static_cast<std::size_t>(2 * r + 1));
                means_by_multiply(row, sums.data(), zeros.data(), band);
              } else {
                kernels.running_sums(prefix.data(), columns, static_cast<std::size_t>(len));
                means_by_multiply(row, prefix.data() + 2 * r + 1, prefix.data(), band);
              }
              return;
            }
          }
          horizontal_sums(columns, w, r, prefix.data(), sums.data());
          if (!in_float) {
            for (std::int64_t x = 0; x < w; ++x) {
              const std::uint64_t n = static_cast<std::uint64_t>(across[x] * band);
              row[x] = static_cast<std::uint8_t>((sums[x] + n / 2) / n);
            }
            return;
          }
          if (band != counted_band) {
            for (std::int64_t x = 0; x < w; ++x) {
              const std::int64_t n = across[x] * band;
              count[x] = static_cast<float>(n);
              // Half the count rounded down, as the integer path above rounds.
              half[x] = static_cast<float>(n / 2);  // NOLINT(bugprone-integer-division)
            }
            counted_band = band;
          }
          if constexpr (std::is_same_v<Sum, std::uint32_t>) {
            kernels.rounded_means(row, sums.data(), half.data(), count.data(),
                                  static_cast<std::size_t>(w));
          } else {
            for (std::int64_t x = 0; x < w; ++x) {
              const float s = static_cast<float>(static_cast<std::int32_t>(sums[x])) + half[x];
              row[x] = static_cast<std::uint8_t>(static_cast<std::int32_t>(s / count[x]));
            }
          }
        }
      };
      const auto a = static_cast<std::int64_t>(y0), b = static_cast<std::int64_t>(y1);
      if constexpr (std::is_same_v<Sum, std::uint32_t>) {
        if (narrow_columns) {
          window_sums<Sum, false, std::uint16_t>(in, r, a, b, emit);
          out.finish();
          return;
        }
      }
      window_sums<Sum, false>(in, r, a, b, emit);
      out.finish();
    });
  });
}

// Means written straight into another picture's rows.
struct RowsOf {
  std::uint8_t* pixels;
  std::int64_t width;
  std::uint8_t* row(std::int64_t y) const { return pixels + y * width; }
  void finish() const {}
};

// Bytes of held-back rows per band below which copying them on another thread costs more than
// it saves.
constexpr std::size_t kEdgeBandBytes = std::size_t{512} * 1024;

// Means written over the blurred picture's own rows once nothing reads those any more. A band
// reads its own rows, and the `radius` rows each side of it: its first and last `radius` rows are
// read by the bands beside it too, so their means wait in `edges` until every band is done (they
// go in by put_edges()). Each row between, read by this band alone, is last read when the row
// `radius + 1` below it enters the window: its means wait in a ring of `radius + 1` rows until
// then.
class RowsOver {
 public:
  // A band's first and last rows' means, waiting for the other bands to finish.
  struct Edge {
    std::int64_t first = 0;
    PixelVector rows;
  };
  struct Edges {
    std::mutex guard;
    std::vector<Edge> waiting;
  };

  RowsOver(std::uint8_t* pixels, std::int64_t width, std::int64_t radius, std::int64_t y0,
           std::int64_t y1, Edges& edges)
      : pixels_(pixels), width_(width), radius_(radius), edges_(edges) {
    const std::int64_t head_end = std::min(y0 + radius, y1);
    const std::int64_t tail_start = std::max(y1 - radius, head_end);
    head_ = {y0, take_pixel_buffer(static_cast<std::size_t>((head_end - y0) * width))};
    tail_ = {tail_start, take_pixel_buffer(static_cast<std::size_t>((y1 - tail_start) * width))};
    if (tail_start > head_end) {
      ring_ = take_pixel_buffer(static_cast<std::size_t>((radius + 1) * width));
      ring_rows_.assign(static_cast<std::size_t>(radius + 1), -1);
    }
  }
  RowsOver(const RowsOver&) = delete;
  RowsOver& operator=(const RowsOver&) = delete;

  // Row y's means go to an edge, or to the ring slot of the row now read for the last time.
  std::uint8_t* row(std::int64_t y) {
    if (y < head_.first + rows_in(head_)) return head_.rows.data() + (y - head_.first) * width_;
    if (y >= tail_.first) return tail_.rows.data() + (y - tail_.first) * width_;
    const std::size_t slot = static_cast<std::size_t>(y % (radius_ + 1));
    put_back(slot);
    ring_rows_[slot] = y;
    return ring_.data() + static_cast<std::ptrdiff_t>(slot) * width_;
  }
  void finish() {
    for (std::size_t slot = 0; slot < ring_rows_.size(); ++slot) put_back(slot);
    std::lock_guard lock(edges_.guard);
    edges_.waiting.push_back(std::move(head_));
    edges_.waiting.push_back(std::move(tail_));
  }

  // Large windows hold back much of the picture: the edges go in by bands of them too.
  static void put_edges(std::uint8_t* pixels, std::int64_t width, const Edges& edges) {
    std::size_t bytes = 0;
    for (const Edge& edge : edges.waiting) bytes += edge.rows.size();
    const auto put = [&](std::size_t first, std::size_t last) {
      for (std::size_t i = first; i < last; ++i) {
        const Edge& edge = edges.waiting[i];
        std::copy(edge.rows.begin(), edge.rows.end(), pixels + edge.first * width);
      }
    };
    // Too few for two bands: copied here, without asking how many threads there are.
    if (bytes < 2 * kEdgeBandBytes) return put(0, edges.waiting.size());
    parallel_rows(edges.waiting.size(), kEdgeBandBytes * edges.waiting.size() / bytes, put);
  }

 private:
  std::int64_t rows_in(const Edge& edge) const {
    return static_cast<std::int64_t>(edge.rows.size()) / std::max<std::int64_t>(width_, 1);
  }
  void put_back(std::size_t slot) {
    const std::int64_t y = ring_rows_.empty() ? -1 : ring_rows_[slot];
    if (y < 0) return;
    const std::uint8_t* from = ring_.data() + static_cast<std::ptrdiff_t>(slot) * width_;
    std::copy(from, from + width_, pixels_ + y * width_);
    ring_rows_[slot] = -1;
  }

  std::uint8_t* pixels_;
  std::int64_t width_, radius_;
  Edges& edges_;
  Edge head_, tail_;
  PixelVector ring_;
  std::vector<std::int64_t> ring_rows_;
};

}  // namespace

Gray box_blur(GrayView in, std::uint32_t radius) {
  Gray out = gray_buffer(in.width, in.height);
  box_means(in, radius, [&](std::size_t, std::size_t) {
    return RowsOf{out.pixels.data(), static_cast<std::int64_t>(in.width)};
  });
  return out;
}

void box_blur_over(GrayOver picture, std::uint32_t radius) {
  const GrayView in = picture.view();
  const std::int64_t w = in.width, r = useful_radius(in, radius);
  RowsOver::Edges edges;
  box_means(in, radius, [&](std::size_t y0, std::size_t y1) {
    return RowsOver(picture.pixels.data(), w, r, static_cast<std::int64_t>(y0),
                    static_cast<std::int64_t>(y1), edges);
  });
  RowsOver::put_edges(picture.pixels.data(), w, edges);
}

Gray adaptive_binarize(GrayView in, std::uint32_t radius, AdaptiveMode mode, double bias,
                       bool white) {
  Gray out = gray_buffer(in.width, in.height);
  if (in.pixels.empty()) return out;
  const std::int64_t w = in.width, r = useful_radius(in, radius);
  const std::vector<std::int64_t> across = columns_across(w, r);
  const std::uint8_t on = white ? 255 : 0, off = white ? 0 : 255;
  with_sum_type(in, r, [&](auto sum_type) {
    using Sum = decltype(sum_type);
    parallel_rows(in.height, band_rows(r), [&](std::size_t y0, std::size_t y1) {
      std::vector<double> count(w);
      std::vector<Sum> prefix(w + 2 * r + 1), window(w);
      std::vector<std::uint64_t> prefix2(w + 2 * r + 1), window2(w);
      std::int64_t counted_band = -1;
      const auto emit = [&](std::int64_t y, const Sum* columns, const std::uint64_t* columns2,
                            std::int64_t band) {
        horizontal_sums(columns, w, r, prefix.data(), window.data());
        if (mode == AdaptiveMode::niblack)
          horizontal_sums(columns2, w, r, prefix2.data(), window2.data());
        const Sum* sums = window.data();
        const std::uint64_t* squares = window2.data();
        if (band != counted_band) {
          for (std::int64_t x = 0; x < w; ++x) count[x] = static_cast<double>(across[x] * band);
          counted_band = band;
        }
        const std::uint8_t* src = in.pixels.data() + y * w;
        std::uint8_t* row = out.pixels.data() + y * w;
        if (mode == AdaptiveMode::niblack) {
          for (std::int64_t x = 0; x < w; ++x) {
            const double n = count[x];
            const double mean = static_cast<double>(sums[x]) / n;
            const double variance = static_cast<double>(squares[x]) / n - mean * mean;
            const double level = mean + bias * std::sqrt(std::max(variance, 0.0));
            row[x] = static_cast<double>(src[x]) >= level ? on : off;
          }
        } else {
          for (std::int64_t x = 0; x < w; ++x) {
            const double mean = static_cast<double>(sums[x]) / count[x];
            row[x] = static_cast<double>(src[x]) >= mean ? on : off;
          }
        }
      };
      if (mode == AdaptiveMode::niblack)
        window_sums<Sum, true>(in, r, static_cast<std::int64_t>(y0), static_cast<std::int64_t>(y1),
                               emit);
      else
        window_sums<Sum, false>(in, r, static_cast<std::int64_t>(y0), static_cast<std::int64_t>(y1),
                                emit);
    });
  });
  return out;
}

}  // namespace velmor::imaging
