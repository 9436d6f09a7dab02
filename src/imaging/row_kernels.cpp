/*
 * Chooses between the AVX2 and SSE2 row kernels on each call, from a processor check made once and
 * a process-wide flag that overrides set.
 */
#include "imaging/row_kernels.hpp"

#include <atomic>

namespace velmor::imaging {

// The set built for AVX2 (row_kernels_avx2.cpp): named only here, where the processor is asked.
const RowKernels& avx2_row_kernels();

namespace {

std::atomic<bool>& baseline_forced() {
  static std::atomic<bool> forced{false};
  return forced;
}

bool has_avx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

}  // namespace

KernelPath row_kernel_path() {
  return (has_avx2() && !baseline_forced().load(std::memory_order_relaxed)) ? KernelPath::avx2
                                                                            : KernelPath::sse2;
}

const RowKernels& row_kernels() {
  return row_kernel_path() == KernelPath::avx2 ? avx2_row_kernels() : sse2_row_kernels();
}

// Keeps the flag's earlier value, so nested overrides must end in reverse order; the inner one
// then leaves the baseline still forced.
BaselineKernelsOverride::BaselineKernelsOverride() : before_(baseline_forced().exchange(true)) {}

BaselineKernelsOverride::~BaselineKernelsOverride() {
  baseline_forced().store(before_);
}

}  // namespace velmor::imaging
