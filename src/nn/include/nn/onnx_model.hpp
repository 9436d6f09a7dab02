// The ONNX model as its file holds it (the protocol-buffer ModelProto), read by our own reader of
// the wire format. Only what the interpreter uses is kept; parts it cannot run safely (data kept
// in other files, sparse tensors, functions, graphs inside attributes) are refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "nn/tensor.hpp"

namespace velmor::nn {

// The largest network file read.
inline constexpr std::uint64_t max_model_bytes = std::uint64_t{1} << 30;

// One dimension of a declared shape: a fixed number, or open with its symbol ("?" when the file
// names none).
struct Dim {
  std::optional<std::int64_t> value;
  std::string symbol;

  static Dim fixed(std::int64_t v) { return Dim{v, {}}; }
  static Dim open(std::string name) { return Dim{std::nullopt, std::move(name)}; }
  bool is_fixed() const { return value.has_value(); }
  // The number, or the symbol's name.
  std::string text() const { return value ? std::to_string(*value) : symbol; }
  friend bool operator==(const Dim&, const Dim&) = default;
};

// A named value of the graph with its declared type and shape; the shape is absent when the file
// gives none.
struct ValueInfo {
  std::string name;
  ElementType type = ElementType::Undefined;
  std::optional<std::vector<Dim>> shape;
};

enum class AttributeKind { Float, Int, String, Tensor, Floats, Ints, Strings };

struct Attribute {
  std::string name;
  AttributeKind kind = AttributeKind::Int;
  float f = 0.0F;
  std::int64_t i = 0;
  std::string s;
  Tensor t;
  std::vector<float> floats;
  std::vector<std::int64_t> ints;
  std::vector<std::string> strings;
};

struct NodeProto {
  std::string name;
  std::string op_type;
  std::string domain;
  std::vector<std::string> inputs;  // an empty name is an input left out
  std::vector<std::string> outputs;
  std::vector<Attribute> attributes;
};

struct Initializer {
  std::string name;
  Tensor value;
};

struct GraphProto {
  std::vector<NodeProto> nodes;
  std::vector<Initializer> initializers;
  std::vector<ValueInfo> inputs;
  std::vector<ValueInfo> outputs;
  std::vector<ValueInfo> value_info;
};

struct OpsetImport {
  std::string domain;
  std::int64_t version = 0;
};

struct ModelProto {
  std::int64_t ir_version = 0;
  std::vector<OpsetImport> opset_imports;
  std::int64_t model_version = 0;
  std::vector<std::pair<std::string, std::string>> metadata;  // in file order
  GraphProto graph;
};

// Reads a model from its bytes. Every refusal is a sentence saying what is wrong, with the part
// of the model it lies in as context.
Result<ModelProto> parse_model(std::string_view bytes);
// Reads the file (at most max_model_bytes) and parses it.
Result<ModelProto> read_model(const std::filesystem::path& path);

}  // namespace velmor::nn
