// The inner loops of the two grey warps (a picture through a projective map, and a ring unrolled
// into a strip), built for AVX2 in their own translation unit. They compute exactly the
// expressions of the plain forms in image_correct.cpp and polar_unwrap.cpp, in the same order,
// lane by lane, so the pixels are the same bits; only the picture reads are gathered in lanes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmor {
struct Transform;
}

namespace velmor::imaging {

struct WarpKernels {
  // Output row `row` of w grey pixels, pixel c read bilinearly at M(c + .5, yr) - (.5, .5) where
  // M is the 3 x 3 map `m` (row-major) divided through by its third row; black off the picture,
  // and pixels whose divisor is under 1e-12 in size written 0. The picture is pw x ph with
  // pw, ph >= 2 and pw * ph < 2^31.
  void (*perspective_row)(const std::uint8_t* data, std::int32_t pw, std::int32_t ph,
                          const double* m, double yr, std::uint32_t w, std::uint8_t* row);
  // Strip rows j0 to j1 of n grey samples each (row j at out + j n), sample k of row j at the
  // ring place (cx + rxs[j] cos_a[k], cy - rys[j] sin_a[k]) carried by the 3 x 3 map `m`, less
  // half a pixel, clamped to the pixel centres and read bilinearly. True when a place lies off
  // the picture; the rows are then left part-done. Same picture bounds as above.
  bool (*polar_rows)(const std::uint8_t* data, std::int32_t pw, std::int32_t ph, const double* m,
                     double cx, double cy, const double* rxs, const double* rys, std::size_t j0,
                     std::size_t j1, const double* cos_a, const double* sin_a, std::size_t n,
                     std::uint8_t* out);
  // Grey levels of n cells of a row (n a multiple of 8), cell k's place
  // ((m00 x + b0) + m02, (m10 x + b1) + m12) divided by m22 unless `unit`, where
  // x = (base + (first + k)) + 0.5, read bilinearly about pixel centres with the edge pixels
  // standing in past the edges: the arithmetic of affine_row_levels, lane by lane. Every place
  // lies in the picture, and first + n is below 2^52. Same picture bounds as above. lo and hi
  // are lowered and raised to the lowest and highest of the levels.
  void (*affine_levels)(const std::uint8_t* data, std::int32_t pw, std::int32_t ph, const double* m,
                        double b0, double b1, bool unit, double base, double first, std::size_t n,
                        double* out, double& lo, double& hi);
};

// The AVX2 warp kernels when the processor has AVX2 and the baseline kernels are not forced;
// otherwise none, and the plain forms run.
const WarpKernels* vector_warp_kernels();

// A map's nine entries, row by row, as the kernels take them.
std::array<double, 9> warp_map_entries(const Transform& map);

// Whether a grey picture of this size may be read by the kernels above.
inline bool warp_kernels_fit(std::int64_t pw, std::int64_t ph) {
  return pw >= 2 && ph >= 2 && pw * ph < (std::int64_t{1} << 31);
}

}  // namespace velmor::imaging
