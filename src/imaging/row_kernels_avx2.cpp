// The row kernels for AVX2 (this file alone is built with -mavx2; nothing here may be called
// before the processor is known to have it).
#include "imaging/row_kernels.hpp"

#include "imaging/row_kernels_body.inc"

namespace velmor::imaging {

const RowKernels& avx2_row_kernels() {
  return kThisUnitKernels;
}

}  // namespace velmor::imaging
