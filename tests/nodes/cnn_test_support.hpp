// Small networks for the cnn tests, written by the tests' ONNX writer: a network whose outputs
// have given shapes, and models whose answers are fixed functions of their input.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "nn/onnx_writer.hpp"

namespace velmor::nodes::cnn_test {

using test::onnx::Dim;
using test::onnx::ModelWriter;
using Metadata = std::vector<std::pair<std::string, std::string>>;

inline void add_metadata(ModelWriter& m, const Metadata& metadata) {
  for (const auto& [k, v] : metadata) m.metadata(k, v);
}

// Input `input` (dims may be open); each output a constant of its fixed shape plus the sum of the
// input, so every output depends on the input.
inline ModelWriter shaped_model(std::vector<Dim> input,
                                const std::vector<std::vector<std::int64_t>>& outputs,
                                const Metadata& metadata = {}) {
  using test::onnx::f32;
  using test::onnx::i64;
  ModelWriter m;
  add_metadata(m, metadata);
  const std::size_t rank = input.size();
  m.input("x", test::onnx::kFloat, std::move(input));
  std::vector<std::int64_t> axes;
  for (std::size_t a = 1; a < rank; ++a) axes.push_back(static_cast<std::int64_t>(a));
  m.initializer(i64("axes", {static_cast<std::int64_t>(axes.size())}, axes));
  m.node("ReduceSum", {"x", "axes"}, {"sum"}).attr("keepdims", 0);
  for (std::size_t o = 0; o < outputs.size(); ++o) {
    const std::vector<std::int64_t>& shape = outputs[o];
    const std::string n = std::to_string(o);
    std::int64_t count = 1;
    for (std::int64_t d : shape) count *= d;
    std::vector<std::int64_t> ones(shape.size(), 1);
    m.initializer(i64("ones" + n, {static_cast<std::int64_t>(ones.size())}, ones));
    m.node("Reshape", {"sum", "ones" + n}, {"s" + n});
    std::vector<float> values(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i) * 0.01F;
    m.initializer(f32("c" + n, shape, values));
    m.node("Add", {"s" + n, "c" + n}, {"y" + n});
    std::vector<Dim> dims(shape.begin(), shape.end());
    m.output("y" + n, test::onnx::kFloat, dims);
  }
  return m;
}

// A 1x1 convolution of `bands` input bands into `classes` maps, with open height and width
// unless given.
inline ModelWriter conv_model(std::int64_t bands, std::int64_t classes, std::vector<float> weights,
                              std::vector<float> bias, const Metadata& metadata = {},
                              Dim height = "h", Dim width = "w") {
  using test::onnx::f32;
  ModelWriter m;
  add_metadata(m, metadata);
  m.input("x", test::onnx::kFloat, {1, bands, height, width});
  m.initializer(f32("w", {classes, bands, 1, 1}, std::move(weights)));
  m.initializer(f32("b", {classes}, std::move(bias)));
  m.node("Conv", {"x", "w", "b"}, {"y"});
  m.output("y", test::onnx::kFloat, {1, classes, height, width});
  return m;
}

// Outputs that hold the given values whatever the input (zero times its sum added, so they
// still depend on it).
struct FixedOutput {
  std::vector<std::int64_t> shape;
  std::vector<float> values;
};
inline ModelWriter constant_model(std::vector<Dim> input, const std::vector<FixedOutput>& outputs,
                                  const Metadata& metadata = {}) {
  using test::onnx::f32;
  using test::onnx::i64;
  ModelWriter m;
  add_metadata(m, metadata);
  m.input("x", test::onnx::kFloat, std::move(input));
  m.initializer(i64("axes", {3}, {1, 2, 3}));
  m.node("ReduceSum", {"x", "axes"}, {"sum"}).attr("keepdims", 0);
  m.initializer(f32("zero", {1}, {0.0F}));
  m.node("Mul", {"sum", "zero"}, {"nothing"});
  for (std::size_t o = 0; o < outputs.size(); ++o) {
    const std::string n = std::to_string(o);
    const std::vector<std::int64_t>& shape = outputs[o].shape;
    std::vector<std::int64_t> ones(shape.size(), 1);
    m.initializer(i64("ones" + n, {static_cast<std::int64_t>(ones.size())}, ones));
    m.node("Reshape", {"nothing", "ones" + n}, {"z" + n});
    m.initializer(f32("c" + n, shape, outputs[o].values));
    m.node("Add", {"z" + n, "c" + n}, {"y" + n});
    m.output("y" + n, test::onnx::kFloat, std::vector<Dim>(shape.begin(), shape.end()));
  }
  return m;
}

inline std::string write_model(const std::filesystem::path& path, const ModelWriter& m) {
  std::ofstream out(path, std::ios::binary);
  const std::string bytes = m.bytes();
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

}  // namespace velmor::nodes::cnn_test
