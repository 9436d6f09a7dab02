// What the interpreter's tests share: loading a model from bytes through every engine step,
// running models through onnxruntime to compare with, and the exponentials to compare with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "nn/kernels.hpp"
#include "nn/plan.hpp"

namespace velmor::test {

// Parses, builds, analyses and plans the model.
Result<std::shared_ptr<const nn::Plan>> plan_from_bytes(const std::string& bytes);

// One model and input for onnxruntime.
struct OracleCase {
  std::filesystem::path model;
  std::string input = "x";
  std::vector<std::int64_t> dims;
  std::vector<float> data;
};

struct OracleOutput {
  std::string type;  // "float32", "float64", "int64", "bool", ...
  std::vector<std::int64_t> dims;
  std::vector<double> data;
};

struct OracleAnswer {
  bool ok = false;
  std::string error;
  std::vector<OracleOutput> outputs;
};

// The kernel sets this build has and this processor runs, narrowest first.
std::vector<const nn::kernels::KernelSet*> runnable_sets();

// Whether this test build can start the onnxruntime oracle, and why not where it cannot.
bool oracle_runs_here();
inline constexpr const char* oracle_elsewhere = "the onnxruntime oracle is a Linux node.js program";

// Runs every case through onnxruntime in one node process; fails the test (and answers
// nothing) when node or the oracle's packages are missing.
std::vector<OracleAnswer> run_oracle(const std::vector<OracleCase>& cases,
                                     const std::filesystem::path& folder);

// The largest |ours - theirs| / (1 + |theirs|) over two equally long lists, or +inf when their
// lengths differ.
double relative_gap(const std::vector<double>& ours, const std::vector<double>& theirs);

// A tensor's elements widened to doubles.
std::vector<double> reals(const nn::Tensor& t);

// a · b + c rounded once: the C library's fmaf does not always (MinGW-w64's rounds some results
// twice).
float fused(float a, float b, float c);

float from_bits(std::uint32_t bits);
std::uint32_t bits_of(float f);

// A float and glibc's expf of it, as bits, taken on Linux.
struct ExpCase {
  std::uint32_t x, e;
};

// Ordinary values, the bounds of expf's main path, results that are subnormal, overflow and
// underflow, infinities and NaNs.
const std::vector<ExpCase>& glibc_expf_cases();

// Whether the C library's expf gives glibc's bits on every case of the table.
bool c_library_expf_is_glibcs();

// The exponential the kernels must give: the C library's expf where it is glibc's, else the
// interpreter's own exp_bits (which its tests check against the table).
float reference_exp(float x);

}  // namespace velmor::test
