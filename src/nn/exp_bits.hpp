// The interpreter's exponential: every exponential of a model is made by it or by the kernels'
// vector form of it, never by the C library's expf, whose bits differ from one system's library
// to another's. A model gives the same answers on every system.
#pragma once

namespace velmor::nn {

// e^x with the bits of glibc's expf on processors with FMA, for every float: 0 for -inf, +inf
// for +inf and past the overflow bound, 0 past the underflow bound, a NaN quiet. It is the chosen
// kernel set's exp, which every set makes with the same bits.
float exp_bits(float x);

}  // namespace velmor::nn
