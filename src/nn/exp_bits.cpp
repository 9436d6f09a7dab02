#include "nn/exp_bits.hpp"

#include "nn/kernels.hpp"

namespace velmor::nn {

float exp_bits(float x) {
  // Every set's exponential has the same bits; the chosen one's multiply-adds are the processor's
  // own where it fuses them, and made in software where it does not.
  static float (*const exp)(float) = kernels::chosen_kernels().exp;
  return exp(x);
}

}  // namespace velmor::nn
