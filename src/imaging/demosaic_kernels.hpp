// The rows of the bilinear Bayer demosaic. Built twice, for the SSE2 baseline and for AVX2, each
// in its own translation unit with its own code-generation flags; pixel_format picks the set of
// the kernel path in use (row_kernel_path). Both sets give identical bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmor::imaging {

struct DemosaicKernels {
  // One output row of 3 w bytes (R, G, B per pixel) from the row's w samples (w at least 2) and
  // the rows above and below it (mirrored at the picture's top and bottom by the caller). The
  // row's green sites are its even columns when green_even, else its odd ones; its other sites
  // are red when red, else blue.
  void (*row8)(const std::uint8_t* up, const std::uint8_t* row, const std::uint8_t* down,
               std::size_t w, bool green_even, bool red, std::uint8_t* out);
  // The same for samples wider than 8 bits: each channel is table[min(value, top)].
  void (*row16)(const std::uint16_t* up, const std::uint16_t* row, const std::uint16_t* down,
                std::size_t w, bool green_even, bool red, const std::uint8_t* table,
                std::uint32_t top, std::uint8_t* out);
};

// The set built for the baseline, which every processor runs (the AVX2 set is reached only
// through demosaic_kernels, which asks the processor first).
const DemosaicKernels& sse2_demosaic_kernels();

// The set of the kernel path in use: AVX2 when the processor has it, unless the baseline is
// forced (BaselineKernelsOverride).
const DemosaicKernels& demosaic_kernels();

}  // namespace velmor::imaging
