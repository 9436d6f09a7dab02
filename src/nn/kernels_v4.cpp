// The matrix product built for x86-64-v4 (AVX-512); the build gives this file those flags and no
// other file has them. Vectors of sixteen floats, eight rows by thirty-two columns in sixteen of
// the thirty-two vector registers: twice the columns of each multiply-add of the x86-64-v3 set.
// Each output is summed as the v3 product sums it (one fused multiply-add per term, in order),
// so the two give the same bits; the set's other kernels are the v3 set's own, which the
// selection (kernels.cpp, built for every processor) puts with this product.
#define VELMOR_NN_KERNEL_NS v4
#define VELMOR_NN_KERNEL_NAME "x86-64-v4"
#define VELMOR_NN_MR 8
#define VELMOR_NN_NR 32
#define VELMOR_NN_LANES 16
#define VELMOR_NN_PRODUCT_ONLY
#include "nn/kernels_body.inc"
