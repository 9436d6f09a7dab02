// What the interpreter's tests share: loading a model from bytes through every engine step, and
// running models through onnxruntime to compare with.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"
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

// Runs every case through onnxruntime in one node process; fails the test (and answers
// nothing) when node or the oracle's packages are missing.
std::vector<OracleAnswer> run_oracle(const std::vector<OracleCase>& cases,
                                     const std::filesystem::path& folder);

// The largest |ours - theirs| / (1 + |theirs|) over two equally long lists, or +inf when their
// lengths differ.
double relative_gap(const std::vector<double>& ours, const std::vector<double>& theirs);

// A tensor's elements widened to doubles.
std::vector<double> reals(const nn::Tensor& t);

}  // namespace velmor::test
