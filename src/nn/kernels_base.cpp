// The kernels built for the x86-64 baseline (SSE2): four rows by eight columns fit its sixteen
// vector registers.
#define VELMOR_NN_KERNEL_NS baseline
#define VELMOR_NN_KERNEL_NAME "x86-64"
#define VELMOR_NN_MR 4
#define VELMOR_NN_NR 8
#define VELMOR_NN_DEPTHWISE_SUMS 4
#include "nn/kernels_body.inc"
