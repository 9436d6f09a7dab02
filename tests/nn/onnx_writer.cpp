/*
 * Builds ONNX models in memory by appending protocol-buffer fields to strings. NodeWriter and
 * ModelWriter collect their parts as finished messages or plain values, and nothing becomes a
 * model until bytes() nests them: tensors and attributes into nodes, nodes and declared values
 * into the graph, the graph into the model. A nested message is copied in behind its length, so it
 * has to be complete before its parent takes it. Nothing here checks shapes, names or types
 * against each other, which leaves a test free to write a model that contradicts itself.
 */
#include "nn/onnx_writer.hpp"

#include <bit>
#include <cmath>
#include <cstring>

namespace velmor::test::onnx {

// Puts out seven bits at a time, lowest first, with the top bit set on every byte but the last.
// 300 becomes AC 02, and 0 still gives one byte.
std::string Proto::encode_varint(std::uint64_t value) {
  std::string out;
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
  return out;
}

Proto& Proto::varint(std::uint32_t field, std::uint64_t value) {
  // The low three bits of a tag hold the wire type, which is 0 for a varint, so nothing is OR-ed
  // in. Field 20 gives 160, itself written as two bytes, A0 01.
  data_ += encode_varint(static_cast<std::uint64_t>(field) << 3);
  data_ += encode_varint(value);
  return *this;
}

Proto& Proto::fixed32(std::uint32_t field, std::uint32_t value) {
  data_ += encode_varint((static_cast<std::uint64_t>(field) << 3) | 5);
  for (int i = 0; i < 4; ++i) data_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return *this;
}

Proto& Proto::fixed64(std::uint32_t field, std::uint64_t value) {
  data_ += encode_varint((static_cast<std::uint64_t>(field) << 3) | 1);
  for (int i = 0; i < 8; ++i) data_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return *this;
}

// Also carries nested messages and packed lists, which share wire type 2. An empty value still
// writes its tag and a zero length, so the field counts as present.
Proto& Proto::bytes(std::uint32_t field, std::string_view value) {
  data_ += encode_varint((static_cast<std::uint64_t>(field) << 3) | 2);
  data_ += encode_varint(value.size());
  data_.append(value);
  return *this;
}

Proto& Proto::raw(std::string_view value) {
  data_.append(value);
  return *this;
}

namespace {

// Rebiases the exponent from 127 to 15 and keeps the top ten mantissa bits: 1.0F has exponent 15
// here and gives 0x3C00. Magnitudes from 65536 up become infinity.
std::uint16_t to_half(float value) {
  auto bits = std::bit_cast<std::uint32_t>(value);
  std::uint32_t sign = (bits >> 16) & 0x8000U;
  int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
  std::uint32_t mantissa = bits & 0x7FFFFFU;
  if (exponent <= 0) {
    // Small values become zero or a subnormal, rounded to nearest.
    float scaled = std::fabs(value) * 16777216.0F;  // units of 2^-24
    // A value just under 2^-14 may round up to 1024 units, which is 0x400, the bit pattern of the
    // smallest normal half, so no special case is needed.
    return static_cast<std::uint16_t>(sign | static_cast<std::uint32_t>(std::nearbyint(scaled)));
  }
  if (exponent >= 31) return static_cast<std::uint16_t>(sign | 0x7C00U);
  std::uint32_t half = (static_cast<std::uint32_t>(exponent) << 10) | (mantissa >> 13);
  std::uint32_t rest = mantissa & 0x1FFFU;
  // Rounds to nearest with ties to even. A carry out of the mantissa runs into the exponent, as it
  // must: 65520 starts as 0x7BFF with a tie and ends as 0x7C00, infinity.
  if (rest > 0x1000U || (rest == 0x1000U && (half & 1U) != 0)) ++half;
  return static_cast<std::uint16_t>(sign | half);
}

// A null dims leaves the shape out, so even the rank is unknown; an empty list writes an empty
// shape, which declares a scalar.
Proto shape_type(std::int64_t type, const std::vector<Dim>* dims) {
  Proto tensor;
  tensor.varint(1, static_cast<std::uint64_t>(type));
  if (dims != nullptr) {
    Proto shape;
    for (const Dim& d : *dims) {
      Proto dim;
      if (d.value >= 0) {
        dim.varint(1, static_cast<std::uint64_t>(d.value));
      } else if (!d.symbol.empty()) {
        dim.bytes(2, d.symbol);
      }
      // Added even when dim is empty, because an open dimension without a symbol still counts
      // towards the rank.
      shape.message(1, dim);
    }
    tensor.message(2, shape);
  }
  Proto type_proto;
  type_proto.message(1, tensor);
  return type_proto;
}

Proto value_info(const std::string& name, std::int64_t type, const std::vector<Dim>* dims) {
  Proto v;
  v.bytes(1, name);
  v.message(2, shape_type(type, dims));
  return v;
}

}  // namespace

// Raw elements gather in one buffer that goes out as field 9 at the end; the typed forms write
// their own packed field and return early. Raw bytes are copied in the host's order, which matches
// ONNX's little-endian raw data only on a little-endian host. The element count is not compared
// with dims.
Proto tensor_proto(const TensorSpec& t) {
  Proto p;
  for (std::int64_t d : t.dims) p.varint(1, static_cast<std::uint64_t>(d));
  p.varint(2, static_cast<std::uint64_t>(t.type));
  if (!t.name.empty()) p.bytes(8, t.name);
  std::string raw;
  auto put = [&raw](const void* data, std::size_t n) {
    raw.append(static_cast<const char*>(data), n);
  };
  switch (t.type) {
    case kFloat:
      if (t.raw) {
        for (float f : t.floats) put(&f, 4);
      } else {
        for (float f : t.floats) raw += std::string(reinterpret_cast<const char*>(&f), 4);
        p.bytes(4, raw);
        return p;
      }
      break;
    case kFloat16:
      if (t.raw) {
        for (float f : t.floats) {
          std::uint16_t h = to_half(f);
          put(&h, 2);
        }
      } else {
        // Typed half floats travel as their bit patterns in the int32 field, one varint each: 1.0
        // is 0x3C00, written as 80 78.
        for (float f : t.floats) raw += Proto::encode_varint(to_half(f));
        p.bytes(5, raw);
        return p;
      }
      break;
    case kDouble:
      if (t.raw) {
        for (double f : t.doubles) put(&f, 8);
      } else {
        for (double f : t.doubles) raw += std::string(reinterpret_cast<const char*>(&f), 8);
        p.bytes(10, raw);
        return p;
      }
      break;
    case kInt64:
      if (t.raw) {
        for (std::int64_t v : t.ints) put(&v, 8);
      } else {
        // Negative numbers are sign-extended to 64 bits rather than zigzag-coded, so -1 takes ten
        // bytes.
        for (std::int64_t v : t.ints) raw += Proto::encode_varint(static_cast<std::uint64_t>(v));
        p.bytes(7, raw);
        return p;
      }
      break;
    case kInt32:
      if (t.raw) {
        for (std::int64_t v : t.ints) {
          auto w = static_cast<std::int32_t>(v);
          put(&w, 4);
        }
      } else {
        for (std::int64_t v : t.ints) raw += Proto::encode_varint(static_cast<std::uint64_t>(v));
        p.bytes(5, raw);
        return p;
      }
      break;
    case kBool:
      // Takes one byte per element whatever t.raw says; any nonzero integer is stored as 1.
      for (std::int64_t v : t.ints) raw.push_back(v != 0 ? 1 : 0);
      break;
    default:
      break;
  }
  p.bytes(9, raw);
  return p;
}

TensorSpec f32(std::string name, std::vector<std::int64_t> dims, std::vector<float> values) {
  TensorSpec t;
  t.name = std::move(name);
  t.dims = std::move(dims);
  t.floats = std::move(values);
  return t;
}

TensorSpec i64(std::string name, std::vector<std::int64_t> dims, std::vector<std::int64_t> values) {
  TensorSpec t;
  t.name = std::move(name);
  t.type = kInt64;
  t.dims = std::move(dims);
  t.ints = std::move(values);
  return t;
}

NodeWriter::NodeWriter(std::string op, std::vector<std::string> inputs,
                       std::vector<std::string> outputs)
    : op_(std::move(op)), inputs_(std::move(inputs)), outputs_(std::move(outputs)) {}

NodeWriter& NodeWriter::name(std::string n) {
  name_ = std::move(n);
  return *this;
}

NodeWriter& NodeWriter::domain(std::string d) {
  domain_ = std::move(d);
  return *this;
}

// Field 20 names the attribute's kind and has to agree with the field that holds the value: kind 2
// goes with the integer in field 3. The other overloads pair them the same way.
NodeWriter& NodeWriter::attr(std::string_view key, std::int64_t v) {
  Proto a;
  a.bytes(1, key).varint(20, 2).varint(3, static_cast<std::uint64_t>(v));
  attributes_.push_back(a);
  return *this;
}

NodeWriter& NodeWriter::attr(std::string_view key, float v) {
  Proto a;
  a.bytes(1, key).varint(20, 1).fixed32(2, std::bit_cast<std::uint32_t>(v));
  attributes_.push_back(a);
  return *this;
}

NodeWriter& NodeWriter::attr(std::string_view key, std::string_view v) {
  Proto a;
  a.bytes(1, key).varint(20, 3).bytes(4, v);
  attributes_.push_back(a);
  return *this;
}

NodeWriter& NodeWriter::attr(std::string_view key, std::vector<std::int64_t> v) {
  Proto a;
  a.bytes(1, key).varint(20, 7);
  // Written unpacked, with a tag before each element. An empty list leaves only the name and kind.
  for (std::int64_t x : v) a.varint(8, static_cast<std::uint64_t>(x));
  attributes_.push_back(a);
  return *this;
}

NodeWriter& NodeWriter::attr(std::string_view key, std::vector<float> v) {
  Proto a;
  a.bytes(1, key).varint(20, 6);
  for (float x : v) a.fixed32(7, std::bit_cast<std::uint32_t>(x));
  attributes_.push_back(a);
  return *this;
}

NodeWriter& NodeWriter::attr(std::string_view key, const TensorSpec& t) {
  Proto a;
  a.bytes(1, key).varint(20, 4).message(5, tensor_proto(t));
  attributes_.push_back(a);
  return *this;
}

NodeWriter& NodeWriter::attr_proto(const Proto& a) {
  attributes_.push_back(a);
  return *this;
}

Proto NodeWriter::proto() const {
  Proto p;
  // Empty names are written too: they hold the place of an omitted optional input, as in Clip with
  // inputs "x", "", "hi".
  for (const std::string& in : inputs_) p.bytes(1, in);
  for (const std::string& out : outputs_) p.bytes(2, out);
  if (!name_.empty()) p.bytes(3, name_);
  p.bytes(4, op_);
  if (!domain_.empty()) p.bytes(7, domain_);
  for (const Proto& a : attributes_) p.message(5, a);
  return p;
}

// Calls add up, one import each. After the first call bytes() no longer supplies its default of
// version 17, so a model that names only a custom domain imports nothing else.
ModelWriter& ModelWriter::opset(std::int64_t version, std::string domain) {
  if (!opset_set_) opsets_.clear();
  opset_set_ = true;
  opsets_.emplace_back(std::move(domain), version);
  return *this;
}

ModelWriter& ModelWriter::model_version(std::int64_t v) {
  model_version_ = v;
  // A separate flag lets a test write version 0 explicitly, as distinct from leaving the field
  // out.
  has_model_version_ = true;
  return *this;
}

ModelWriter& ModelWriter::metadata(std::string key, std::string value) {
  metadata_.emplace_back(std::move(key), std::move(value));
  return *this;
}

ModelWriter& ModelWriter::input(std::string name, std::int64_t type, std::vector<Dim> dims) {
  inputs_.push_back(value_info(name, type, &dims));
  return *this;
}

ModelWriter& ModelWriter::input_unshaped(std::string name, std::int64_t type) {
  inputs_.push_back(value_info(name, type, nullptr));
  return *this;
}

ModelWriter& ModelWriter::output(std::string name, std::int64_t type, std::vector<Dim> dims) {
  outputs_.push_back(value_info(name, type, &dims));
  return *this;
}

ModelWriter& ModelWriter::output_unshaped(std::string name, std::int64_t type) {
  outputs_.push_back(value_info(name, type, nullptr));
  return *this;
}

ModelWriter& ModelWriter::initializer(const TensorSpec& t) {
  initializers_.push_back(tensor_proto(t));
  return *this;
}

// The reference points into a vector, so a later call to node() may invalidate it; set the
// attributes before adding another node. Nodes are written in the order of these calls.
NodeWriter& ModelWriter::node(std::string op, std::vector<std::string> inputs,
                              std::vector<std::string> outputs) {
  nodes_.emplace_back(std::move(op), std::move(inputs), std::move(outputs));
  return nodes_.back();
}

ModelWriter& ModelWriter::graph_extra(const Proto& p) {
  graph_extra_.raw(p.str());
  return *this;
}

ModelWriter& ModelWriter::model_extra(const Proto& p) {
  model_extra_.raw(p.str());
  return *this;
}

ModelWriter& ModelWriter::no_graph() {
  graph_ = false;
  return *this;
}

// Changes no member, so it can be called again after more parts are added. Without a graph, the
// nodes, tensors, declared values and graph extras are all left out.
std::string ModelWriter::bytes() const {
  Proto model;
  model.varint(1, 8);
  model.bytes(2, "velmor-tests");
  std::vector<std::pair<std::string, std::int64_t>> opsets = opsets_;
  if (!opset_set_) opsets.emplace_back("", 17);
  for (const auto& [domain, version] : opsets) {
    Proto o;
    if (!domain.empty()) o.bytes(1, domain);
    o.varint(2, static_cast<std::uint64_t>(version));
    model.message(8, o);
  }
  if (has_model_version_) model.varint(5, static_cast<std::uint64_t>(model_version_));
  if (graph_) {
    Proto graph;
    for (const NodeWriter& n : nodes_) graph.message(1, n.proto());
    graph.bytes(2, "test");
    for (const Proto& t : initializers_) graph.message(5, t);
    for (const Proto& v : inputs_) graph.message(11, v);
    for (const Proto& v : outputs_) graph.message(12, v);
    graph.raw(graph_extra_.str());
    model.message(7, graph);
  }
  for (const auto& [key, value] : metadata_) {
    Proto entry;
    entry.bytes(1, key).bytes(2, value);
    model.message(14, entry);
  }
  // Extras go last, so for a field that holds a single number or string they override the one
  // written above: parsers keep the last occurrence.
  model.raw(model_extra_.str());
  return model.str();
}

std::vector<float> seeded(std::size_t count, std::uint32_t seed, float lo, float hi) {
  // A small generator of our own, so that the numbers are the same with every standard library.
  std::uint64_t state = 0x9E3779B97F4A7C15ULL ^ seed;
  std::vector<float> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // This xorshift step would stay at zero for ever if it started there. It cannot, because a
    // 32-bit seed leaves the upper half of the starting constant intact.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // Keeps the top 53 bits and divides by 2^53, which a double holds exactly, so unit is at least
    // 0 and below 1.
    double unit = static_cast<double>(state >> 11) / 9007199254740992.0;
    out.push_back(static_cast<float>(lo + (hi - lo) * unit));
  }
  return out;
}

}  // namespace velmor::test::onnx
