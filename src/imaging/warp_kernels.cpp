#include "imaging/warp_kernels.hpp"

#include "imaging/row_kernels.hpp"

namespace velmor::imaging {

const WarpKernels* vector_warp_kernels() {
  return row_kernel_path() == KernelPath::avx2 ? &avx2_warp_kernels() : nullptr;
}

}  // namespace velmor::imaging
