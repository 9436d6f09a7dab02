#include "nn/kernels.hpp"

#include <cstdlib>
#include <string_view>

namespace velmor::nn::kernels {

// The sets' entry points, each in a file built for its own instruction set: none is called
// before the processor is known to run that set.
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
// The matrix product and its packing alone; its other kernels are null.
const KernelSet& kernel_set();
}  // namespace v4
#endif

namespace {

// Which wider sets this processor runs; the checks include the system's saving of the wider
// registers. They are made once, the processor's description read first in case this runs
// before the program's constructors have.
struct Processor {
  bool v3 = false, v4 = false;
};

[[maybe_unused]] const Processor& processor() {
  static const Processor found = [] {
    Processor p;
#if defined(VELMOR_NN_V3_KERNELS)
    __builtin_cpu_init();
    p.v3 = __builtin_cpu_supports("x86-64-v3") != 0;
    p.v4 = p.v3 && __builtin_cpu_supports("x86-64-v4") != 0;
#endif
    return p;
  }();
  return found;
}

}  // namespace

const KernelSet& baseline_kernels() {
  return baseline::kernel_set();
}

const KernelSet* v3_kernels() {
#if defined(VELMOR_NN_V3_KERNELS)
  if (processor().v3) return &v3::kernel_set();
#endif
  return nullptr;
}

const KernelSet* v4_kernels() {
#if defined(VELMOR_NN_V4_KERNELS)
  if (processor().v4) {
    // The AVX-512 product with the v3 set's other kernels, put together here, in code every
    // processor runs.
    static const KernelSet set = [] {
      KernelSet made = v3::kernel_set();
      const KernelSet& product = v4::kernel_set();
      made.name = product.name;
      made.mr = product.mr;
      made.nr = product.nr;
      made.packed_size = product.packed_size;
      made.pack_a = product.pack_a;
      made.gemm = product.gemm;
      return made;
    }();
    return &set;
  }
#endif
  return nullptr;
}

const KernelSet& kernels_up_to(Level widest) {
  const KernelSet* v4 = widest >= Level::v4 ? v4_kernels() : nullptr;
  if (v4 != nullptr) return *v4;
  const KernelSet* v3 = widest >= Level::v3 ? v3_kernels() : nullptr;
  if (v3 != nullptr) return *v3;
  return baseline_kernels();
}

const KernelSet& chosen_kernels() {
  const char* forced = std::getenv("VELMOR_NN_KERNELS");  // NOLINT(concurrency-mt-unsafe)
  const bool baseline = forced != nullptr && std::string_view(forced) == "baseline";
  return kernels_up_to(baseline ? Level::baseline : Level::v4);
}

}  // namespace velmor::nn::kernels
