// The hot loops of the interpreter: a packed matrix product with its bias, activation and
// residual sum done as the results are stored, and the direct depthwise convolution. They are
// built twice, for the x86-64 baseline and for x86-64-v3 (AVX2 and FMA), in translation units of
// their own, and the matrix product once more for x86-64-v4 (AVX-512); the set a plan uses is
// chosen when it is made.
//
// Every output element is summed in one fixed order whatever part of the output a call covers,
// so splitting the output over threads never changes a result. The baseline may differ from the
// others in the last bits (v3 and v4 fuse multiplies and adds); v4 gives v3's bits.
#pragma once

#include <cstdint>

namespace velmor::nn::kernels {

// What is done to each result before it is stored: bias, then activation, then the residual.
enum class Act : std::int32_t { none, relu, clip, hard_sigmoid, hard_swish, sigmoid };

struct Epilogue {
  const float* bias = nullptr;  // per row, or per column when bias_per_column; null: none
  bool bias_per_column = false;
  Act act = Act::none;
  float a = 0.0F, b = 0.0F;         // clip: min, max; hard_sigmoid and hard_swish: alpha, beta
  const float* residual = nullptr;  // laid out as the output; null: none
};

// C[m][n] = epilogue(sum over k of A[m][k] · B[k][n]) for rows [m0, m1) and columns [n0, n1).
// A is packed by pack_a; m0 is a multiple of the set's row block. B[k][n] is at b[k * ldb + n],
// or at b[b_rows[k] + n] when b_rows is given (a convolution's input rows read in place); C[m][n]
// at c[m * ldc + n], the residual at residual[m * ldc + n]. `scratch` holds k · nr floats. Where
// B's rows lie changes no bit of a result.
struct GemmArgs {
  const float* a = nullptr;
  std::int64_t m = 0, k = 0;
  const float* b = nullptr;
  std::int64_t ldb = 0;
  const std::int64_t* b_rows = nullptr;  // k offsets; null: rows ldb apart
  float* c = nullptr;
  std::int64_t ldc = 0;
  std::int64_t m0 = 0, m1 = 0, n0 = 0, n1 = 0;
  Epilogue epilogue;
  float* scratch = nullptr;
};

// `channels` consecutive channels of a depthwise convolution: out = epilogue(sum over the kernel
// window of w · x), one bias per channel. The channels' input planes follow one another in x, as
// their weights, biases, outputs and residual planes do in theirs. `scratch` holds
// depthwise_scratch(...) floats, whatever the number of channels.
struct DepthwiseArgs {
  std::int64_t channels = 1;
  const float* x = nullptr;
  std::int64_t h = 0, w = 0;
  const float* weights = nullptr;  // kh · kw per channel
  std::int64_t kh = 1, kw = 1, sh = 1, sw = 1, dh = 1, dw = 1, pt = 0, pl = 0;
  std::int64_t oh = 0, ow = 0;
  float* out = nullptr;
  const float* bias = nullptr;  // one per channel
  Epilogue epilogue;            // its bias is unused
  float* scratch = nullptr;
};

struct KernelSet {
  const char* name;  // "x86-64-v4", "x86-64-v3", "x86-64"
  std::int64_t mr;   // rows of A packed together
  std::int64_t nr;   // columns of B worked together
  // The packed size of an m × k matrix, in floats.
  std::int64_t (*packed_size)(std::int64_t m, std::int64_t k);
  // Packs row-major A (a[r * lda + k]) for gemm; rows past m are zeros.
  void (*pack_a)(const float* a, std::int64_t lda, std::int64_t m, std::int64_t k, float* out);
  void (*gemm)(const GemmArgs& args);
  // Floats the depthwise scratch needs.
  std::int64_t (*depthwise_scratch)(const DepthwiseArgs& args);
  void (*depthwise)(const DepthwiseArgs& args);
  // out[c] = the mean of x[c · inner, (c + 1) · inner) for c in [0, count): eight running float
  // sums side by side, added up in doubles in order, then the values past the last whole eight.
  void (*means)(const float* x, std::int64_t count, std::int64_t inner, float* out);
  // out[i] = x[i] · y[i / inner] (or x[i] + y[i / inner] when not `multiply`), for `count` runs
  // of `inner` values: a picture times one value per channel, or a tensor times one value.
  void (*per_run)(const float* x, const float* y, std::int64_t count, std::int64_t inner,
                  bool multiply, float* out);
  // out[i] = e^(x[i] - sub[i]) and sum[i] += out[i] for i in [0, count), each exponential with
  // the bits of nn's own exp_bits (glibc's expf on processors with FMA) in every set and on every
  // system; x86-64-v3 makes them eight at a time.
  void (*exp_sums)(const float* x, const float* sub, std::int64_t count, float* out, float* sum);
  // e^x for one value, with exp_sums' bits.
  float (*exp)(float x);
};

// The instruction sets the kernels are built for, narrowest first.
enum class Level : std::int32_t { baseline, v3, v4 };

const KernelSet& baseline_kernels();
// The x86-64-v3 set, or null when this build has none or this processor does not run it.
const KernelSet* v3_kernels();
// The x86-64-v4 set (the v3 set with a matrix product for AVX-512), or null when this build has
// none or this processor does not run it.
const KernelSet* v4_kernels();

// The widest set this build has and this processor runs, of `widest` or narrower.
const KernelSet& kernels_up_to(Level widest);

// kernels_up_to(Level::v4), or the baseline set when VELMOR_NN_KERNELS is "baseline".
const KernelSet& chosen_kernels();

}  // namespace velmor::nn::kernels
