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

#if defined(VELMOR_NN_V4_KERNELS)
namespace v4 {
const KernelSet& kernel_set();
}
#endif

#if defined(VELMOR_NN_V3_KERNELS)
namespace {
bool processor_runs_v3() {
#if defined(__clang__)
  // Clang names the features one by one (and not all of them: every AVX2 processor has the rest).
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
         __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
#else
  return __builtin_cpu_supports("x86-64-v3");
#endif
}
}  // namespace
#endif

bool v4_runs_here() {
#if defined(VELMOR_NN_V4_KERNELS)
  // The x86-64-v4 features; the checks include the system's saving of the wider registers.
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
         processor_runs_v3();
#else
  return false;
#endif
}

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

const KernelSet* v4_kernels() {
#if defined(VELMOR_NN_V4_KERNELS)
  return &v4::kernel_set();
#else
  return nullptr;
#endif
}

const KernelSet& chosen_kernels() {
  const char* forced = std::getenv("VELMOR_NN_KERNELS");  // NOLINT(concurrency-mt-unsafe)
  if (forced != nullptr && std::string_view(forced) == "baseline") return baseline_kernels();
  if (v4_runs_here()) return *v4_kernels();
#if defined(VELMOR_NN_V3_KERNELS)
  if (processor_runs_v3()) return *v3_kernels();
#endif
  return baseline_kernels();
}

}  // namespace velmor::nn::kernels
