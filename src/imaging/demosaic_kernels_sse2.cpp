// The demosaic rows for the SSE2 baseline (built with the program's own flags).
#include "imaging/demosaic_kernels.hpp"

#include "imaging/demosaic_kernels_body.inc"
#include "imaging/row_kernels.hpp"

namespace velmor::imaging {

// The set built for AVX2 (demosaic_kernels_avx2.cpp): named only here, where the processor is
// asked.
const DemosaicKernels& avx2_demosaic_kernels();

const DemosaicKernels& sse2_demosaic_kernels() {
  return kThisUnitDemosaicKernels;
}

const DemosaicKernels& demosaic_kernels() {
  return row_kernel_path() == KernelPath::avx2 ? avx2_demosaic_kernels() : sse2_demosaic_kernels();
}

}  // namespace velmor::imaging
