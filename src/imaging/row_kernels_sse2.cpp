// The row kernels for the SSE2 baseline (built with the program's own flags).
#include "imaging/row_kernels.hpp"

#include "imaging/row_kernels_body.inc"

namespace velmor::imaging {

const RowKernels& sse2_row_kernels() {
  return kThisUnitKernels;
}

}  // namespace velmor::imaging
