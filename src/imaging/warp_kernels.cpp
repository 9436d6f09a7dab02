#include "imaging/warp_kernels.hpp"

#include "imaging/row_kernels.hpp"
#include "value/geometry.hpp"

namespace velmor::imaging {

// The set built for AVX2 (warp_kernels_avx2.cpp): named only here, where the processor is asked.
const WarpKernels& avx2_warp_kernels();

const WarpKernels* vector_warp_kernels() {
  return row_kernel_path() == KernelPath::avx2 ? &avx2_warp_kernels() : nullptr;
}

std::array<double, 9> warp_map_entries(const Transform& map) {
  const auto& m = map.m;
  return {m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]};
}

}  // namespace velmor::imaging
