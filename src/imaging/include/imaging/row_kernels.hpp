// The inner loops of the pixel work, one row (or run of bytes) at a time. They are built twice,
// for the SSE2 baseline every x86-64 processor has and for AVX2, each in its own translation unit
// with its own code-generation flags; the set the processor can run is chosen once at start.
// Both sets give identical results.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmor::imaging {

struct RowKernels {
  // dst[i] = min(a[i], b[i]) (max for max_bytes); dst may be a, never overlaps b otherwise.
  void (*min_bytes)(std::uint8_t* dst, const std::uint8_t* a, const std::uint8_t* b, std::size_t n);
  void (*max_bytes)(std::uint8_t* dst, const std::uint8_t* a, const std::uint8_t* b, std::size_t n);
  // dst[i] = min(a[i], b[i], c[i]) (max for max3_bytes); dst may be a, never overlaps b or c.
  void (*min3_bytes)(std::uint8_t* dst, const std::uint8_t* a, const std::uint8_t* b,
                     const std::uint8_t* c, std::size_t n);
  void (*max3_bytes)(std::uint8_t* dst, const std::uint8_t* a, const std::uint8_t* b,
                     const std::uint8_t* c, std::size_t n);
  // dst[i] = src[i] >= level ? on : off, for a level 0 to 256.
  void (*threshold_bytes)(std::uint8_t* dst, const std::uint8_t* src, std::size_t n,
                          std::uint32_t level, std::uint8_t on, std::uint8_t off);
  // Adds to `tallies` (four tallies of 256 levels, one after the other) the count of each level
  // of src[0..n), spread over the four so that equal neighbours do not wait on one counter.
  void (*count_levels)(std::uint32_t* tallies, const std::uint8_t* src, std::size_t n);
  // The index of the first byte of src[0..n) with (src[i] ^ flip) < level, n when there is none
  // (last_under: of the last): where a thresholded row's marks begin and end, a flip of 0xff
  // turning "at or above 255 - level + 1" into "under level". For a level 0 to 256.
  std::size_t (*first_under)(const std::uint8_t* src, std::size_t n, std::uint8_t flip,
                             std::uint32_t level);
  std::size_t (*last_under)(const std::uint8_t* src, std::size_t n, std::uint8_t flip,
                            std::uint32_t level);
  // sums[i] += row[i] (subtract_bytes: -=): a row into running column sums.
  void (*add_bytes)(std::uint32_t* sums, const std::uint8_t* row, std::size_t n);
  void (*subtract_bytes)(std::uint32_t* sums, const std::uint8_t* row, std::size_t n);
  // sums[i] += entering[i] - leaving[i]: a window of rows moved down by one.
  void (*slide_bytes)(std::uint32_t* sums, const std::uint8_t* entering,
                      const std::uint8_t* leaving, std::size_t n);
  // out[i] = the sum of in[i] to in[i + taps - 1]: the window sums across a padded row.
  void (*window_add)(std::uint32_t* out, const std::uint32_t* in, std::size_t n, std::size_t taps);
  // prefix[0] = 0 and prefix[i + 1] = prefix[i] + in[i] (wrapping): running sums along a row.
  void (*running_sums)(std::uint32_t* prefix, const std::uint32_t* in, std::size_t n);
  // out[i] = upper[i] - lower[i] (wrapping): window sums from running sums.
  void (*difference)(std::uint32_t* out, const std::uint32_t* upper, const std::uint32_t* lower,
                     std::size_t n);
  // dst[i] = trunc((sums[i] + half[i]) / count[i]) in single precision, for sums below 2^24.
  void (*rounded_means)(std::uint8_t* dst, const std::uint32_t* sums, const float* half,
                        const float* count, std::size_t n);
  // dst[i] = the bilinear blend (q11 fx + q01 (1 - fx)) fy + (q10 fx + q00 (1 - fx)) (1 - fy) of
  // the four levels round place i, rounded half away from zero and clamped to 0..255 (the
  // arithmetic of round_level, in the same order, with no fused multiply-add).
  void (*bilinear_blend)(std::uint8_t* dst, const std::int32_t* q00, const std::int32_t* q10,
                         const std::int32_t* q01, const std::int32_t* q11, const double* fx,
                         const double* fy, std::size_t n);
  // dst[i] = (299 R + 587 G + 114 B) / 1000 of the i-th RGB triple, exactly, without a division.
  void (*grey_of_rgb)(std::uint8_t* dst, const std::uint8_t* rgb, std::size_t n);
  // dst[i] = ((upper[i] - lower[i] + half) * magic) >> shift, the sum wrapping in 32 bits and the
  // product taken in 64, for a multiplier below 2^32, a shift of 32 to 63 and quotients below
  // 256: window means of one divisor by the exact multiply-shift of exact_division.hpp.
  void (*window_means)(std::uint8_t* dst, const std::uint32_t* upper, const std::uint32_t* lower,
                       std::uint32_t half, std::uint32_t magic, std::uint32_t shift, std::size_t n);
  // slide_bytes and running_sums over column sums kept in 16 bits (wrapping): for windows of at
  // most 257 rows, whose column sums fit.
  void (*slide_bytes16)(std::uint16_t* sums, const std::uint8_t* entering,
                        const std::uint8_t* leaving, std::size_t n);
  void (*running_sums16)(std::uint32_t* prefix, const std::uint16_t* in, std::size_t n);
  // dst[i] = (S + 4) / 9 for S the sum of the nine bytes a[i..i+2], b[i..i+2] and c[i..i+2]: the
  // rounded means of a 3 x 3 box wholly inside the picture, for rows a, b, c one above another
  // (dst[i] is the mean round column i + 1).
  void (*box3_means)(std::uint8_t* dst, const std::uint8_t* a, const std::uint8_t* b,
                     const std::uint8_t* c, std::size_t n);
  // top[i] = the least (max3x3_pair: greatest) of the nine bytes a[i..i+2], b[i..i+2] and
  // c[i..i+2], and bottom[i] the same of rows b, c and d: two rows of a 3 x 3 erosion (dilation)
  // wholly inside the picture, for rows a to d one above another (column i + 1 of the middle
  // two). top and bottom overlap no row nor each other. None in a set where two passes of the
  // other kernels are faster.
  void (*min3x3_pair)(std::uint8_t* top, std::uint8_t* bottom, const std::uint8_t* a,
                      const std::uint8_t* b, const std::uint8_t* c, const std::uint8_t* d,
                      std::size_t n);
  void (*max3x3_pair)(std::uint8_t* top, std::uint8_t* bottom, const std::uint8_t* a,
                      const std::uint8_t* b, const std::uint8_t* c, const std::uint8_t* d,
                      std::size_t n);
};

enum class KernelPath { sse2, avx2 };

// The kernels in use: AVX2 when the processor has it, unless the baseline is forced.
const RowKernels& row_kernels();
KernelPath row_kernel_path();

// The set built for the baseline, which every processor runs (the AVX2 set is reached only
// through row_kernels, which asks the processor first).
const RowKernels& sse2_row_kernels();

// Forces the SSE2 kernels while it lives; for comparing paths.
class BaselineKernelsOverride {
 public:
  BaselineKernelsOverride();
  ~BaselineKernelsOverride();
  BaselineKernelsOverride(const BaselineKernelsOverride&) = delete;
  BaselineKernelsOverride& operator=(const BaselineKernelsOverride&) = delete;

 private:
  bool before_;
};

}  // namespace velmor::imaging
