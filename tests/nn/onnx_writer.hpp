// Writes small ONNX models for the tests and benchmarks: the protocol-buffer wire format put
// together by hand, field by field, so that a test can also write what no exporter would.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::test::onnx {

// ONNX element type numbers.
enum Type : std::int64_t {
  kFloat = 1,
  kInt32 = 6,
  kInt64 = 7,
  kString = 8,
  kBool = 9,
  kFloat16 = 10,
  kDouble = 11,
};

// One protocol-buffer message under construction.
class Proto {
 public:
  Proto& varint(std::uint32_t field, std::uint64_t value);
  Proto& fixed32(std::uint32_t field, std::uint32_t value);
  Proto& fixed64(std::uint32_t field, std::uint64_t value);
  Proto& bytes(std::uint32_t field, std::string_view value);
  Proto& message(std::uint32_t field, const Proto& value) { return bytes(field, value.str()); }
  // Bytes as they are, for writing what the format does not allow.
  Proto& raw(std::string_view value);
  const std::string& str() const { return data_; }

  static std::string encode_varint(std::uint64_t value);

 private:
  std::string data_;
};

// A dimension of a declared shape: a number, or a symbol ("" for an unnamed open one).
struct Dim {
  Dim(std::int64_t v) : value(v) {}  // NOLINT: a number reads as a fixed dimension
  Dim(int v) : value(v) {}           // NOLINT: so that 0 is a number, not a null text
  Dim(const char* s) : symbol(s) {}  // NOLINT: a text reads as a symbol
  std::int64_t value = -1;
  std::string symbol;
};

struct TensorSpec {
  std::string name;
  std::int64_t type = kFloat;
  std::vector<std::int64_t> dims;
  std::vector<float> floats;  // kFloat, kFloat16
  std::vector<double> doubles;
  std::vector<std::int64_t> ints;  // the integer types and kBool
  bool raw = true;                 // raw_data, else the typed fields
};

Proto tensor_proto(const TensorSpec& t);
TensorSpec f32(std::string name, std::vector<std::int64_t> dims, std::vector<float> values);
TensorSpec i64(std::string name, std::vector<std::int64_t> dims, std::vector<std::int64_t> values);

class NodeWriter {
 public:
  NodeWriter(std::string op, std::vector<std::string> inputs, std::vector<std::string> outputs);
  NodeWriter& name(std::string n);
  NodeWriter& domain(std::string d);
  NodeWriter& attr(std::string_view key, std::int64_t v);
  NodeWriter& attr(std::string_view key, int v) { return attr(key, static_cast<std::int64_t>(v)); }
  NodeWriter& attr(std::string_view key, float v);
  NodeWriter& attr(std::string_view key, std::string_view v);
  NodeWriter& attr(std::string_view key, const char* v) { return attr(key, std::string_view(v)); }
  NodeWriter& attr(std::string_view key, std::vector<std::int64_t> v);
  NodeWriter& attr(std::string_view key, std::vector<float> v);
  NodeWriter& attr(std::string_view key, const TensorSpec& t);
  // An attribute message written whole.
  NodeWriter& attr_proto(const Proto& a);
  Proto proto() const;

 private:
  std::string op_, name_, domain_;
  std::vector<std::string> inputs_, outputs_;
  std::vector<Proto> attributes_;
};

class ModelWriter {
 public:
  ModelWriter& opset(std::int64_t version, std::string domain = "");
  ModelWriter& model_version(std::int64_t v);
  ModelWriter& metadata(std::string key, std::string value);
  ModelWriter& input(std::string name, std::int64_t type, std::vector<Dim> dims);
  ModelWriter& input_unshaped(std::string name, std::int64_t type);
  ModelWriter& output(std::string name, std::int64_t type, std::vector<Dim> dims);
  ModelWriter& output_unshaped(std::string name, std::int64_t type);
  ModelWriter& initializer(const TensorSpec& t);
  NodeWriter& node(std::string op, std::vector<std::string> inputs,
                   std::vector<std::string> outputs);
  // Extra bytes put into the graph message or the model message as they are.
  ModelWriter& graph_extra(const Proto& p);
  ModelWriter& model_extra(const Proto& p);
  ModelWriter& no_graph();

  std::string bytes() const;

 private:
  std::vector<std::pair<std::string, std::int64_t>> opsets_;
  bool opset_set_ = false;
  std::int64_t model_version_ = 0;
  bool has_model_version_ = false;
  bool graph_ = true;
  std::vector<std::pair<std::string, std::string>> metadata_;
  std::vector<Proto> inputs_, outputs_, initializers_;
  std::vector<NodeWriter> nodes_;
  Proto graph_extra_, model_extra_;
};

// Seeded numbers for weights and inputs: uniform in [lo, hi), the same on every run.
std::vector<float> seeded(std::size_t count, std::uint32_t seed, float lo = -1.0F, float hi = 1.0F);

}  // namespace velmor::test::onnx
