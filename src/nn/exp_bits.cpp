#include "nn/exp_bits.hpp"

#include <cstdint>

namespace velmor::nn {

namespace {
#include "nn/exp_body.inc"
}  // namespace

float exp_bits(float x) {
  return exp_of(x);
}

}  // namespace velmor::nn
