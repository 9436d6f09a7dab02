#include "nn/kernels.hpp"

#include <cstdlib>
#include <string_view>

namespace velmor::nn::kernels {

namespace baseline {
const KernelSet& kernel_set();
}
#if defined(VELMOR_NN_V3_KERNELS)
namespace v3 {
const KernelSet& kernel_set();
}
#endif

const KernelSet& baseline_kernels() {
  return baseline::kernel_set();
}

const KernelSet* v3_kernels() {
#if defined(VELMOR_NN_V3_KERNELS)
  return &v3::kernel_set();
#else
  return nullptr;
#endif
}

const KernelSet& chosen_kernels() {
  const char* forced = std::getenv("VELMOR_NN_KERNELS");  // NOLINT(concurrency-mt-unsafe)
  if (forced != nullptr && std::string_view(forced) == "baseline") return baseline_kernels();
#if defined(VELMOR_NN_V3_KERNELS)
  if (__builtin_cpu_supports("x86-64-v3")) return *v3_kernels();
#endif
  return baseline_kernels();
}

}  // namespace velmor::nn::kernels
