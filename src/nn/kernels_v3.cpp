// The kernels built for x86-64-v3 (AVX2 and FMA); the build gives this file those flags and no
// other file has them. Six rows by sixteen columns use twelve of the sixteen vector registers for
// sums.
#define VELMOR_NN_KERNEL_NS v3
#define VELMOR_NN_KERNEL_NAME "x86-64-v3"
#define VELMOR_NN_MR 6
#define VELMOR_NN_NR 16
#define VELMOR_NN_DEPTHWISE_SUMS 8
#include "nn/kernels_body.inc"
