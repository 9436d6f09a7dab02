// The demosaic rows for AVX2 (this file alone is built with -mavx2; nothing here may be called
// before the processor is known to have it).
#include "imaging/demosaic_kernels.hpp"

#include "imaging/demosaic_kernels_body.inc"

namespace velmor::imaging {

const DemosaicKernels& avx2_demosaic_kernels() {
  return kThisUnitDemosaicKernels;
}

}  // namespace velmor::imaging
