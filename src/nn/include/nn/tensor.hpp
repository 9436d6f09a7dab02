// Tensors of the interpreter: an element type, a shape and the elements in row-major order.
// Arithmetic is done in 32-bit floats; 64-bit integers and booleans carry shapes and indices;
// half floats, doubles and 32-bit integers appear as constants (and a cast may answer them).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor::nn {

// The element types, numbered as ONNX numbers them.
enum class ElementType : std::int32_t {
  Undefined = 0,
  Float32 = 1,
  Uint8 = 2,
  Int8 = 3,
  Uint16 = 4,
  Int16 = 5,
  Int32 = 6,
  Int64 = 7,
  String = 8,
  Bool = 9,
  Float16 = 10,
  Float64 = 11,
  Uint32 = 12,
  Uint64 = 13,
};

// "float32", "int64", ... and "type 14" for a number without a name here.
std::string element_type_name(ElementType type);
// True for the types a tensor of ours can hold.
bool element_type_supported(ElementType type);

// The most elements one tensor may hold.
inline constexpr std::int64_t max_tensor_elements = std::int64_t{1} << 31;

// The element count of a shape, refused when a dimension is negative or the count passes
// max_tensor_elements.
Result<std::int64_t> element_count(std::span<const std::int64_t> shape);

// A value of the interpreter. Floats (Float32 and the half floats, which hold exactly the values
// a half float can) live in floats(), doubles in doubles(), every integer and boolean type in
// ints().
class Tensor {
 public:
  Tensor() = default;

  static Tensor f32(std::vector<std::int64_t> shape, std::vector<float> values);
  static Tensor f64(std::vector<std::int64_t> shape, std::vector<double> values);
  static Tensor integers(ElementType type, std::vector<std::int64_t> shape,
                         std::vector<std::int64_t> values);
  static Tensor i64(std::vector<std::int64_t> shape, std::vector<std::int64_t> values) {
    return integers(ElementType::Int64, std::move(shape), std::move(values));
  }
  // A tensor of `type` and `shape` holding zeros; the shape must have been checked.
  static Tensor zeros(ElementType type, std::vector<std::int64_t> shape);

  ElementType type() const { return type_; }
  const std::vector<std::int64_t>& shape() const { return shape_; }
  std::int64_t rank() const { return static_cast<std::int64_t>(shape_.size()); }
  std::int64_t size() const;
  bool is_float() const { return type_ == ElementType::Float32 || type_ == ElementType::Float16; }
  bool is_integer() const { return !is_float() && type_ != ElementType::Float64; }

  const std::vector<float>& floats() const { return floats_; }
  std::vector<float>& floats() { return floats_; }
  const std::vector<double>& doubles() const { return doubles_; }
  std::vector<double>& doubles() { return doubles_; }
  const std::vector<std::int64_t>& ints() const { return ints_; }
  std::vector<std::int64_t>& ints() { return ints_; }

  // Element i widened to a double, whatever the storage.
  double real_at(std::int64_t i) const;

  void set_shape(std::vector<std::int64_t> shape) { shape_ = std::move(shape); }
  // Makes this a float32 tensor of `shape` (already checked) holding `count` values of no set
  // content, keeping the storage it has: a tensor reused for the same shape allocates nothing.
  void reuse_as_f32(std::span<const std::int64_t> shape, std::int64_t count) {
    type_ = ElementType::Float32;
    shape_.assign(shape.begin(), shape.end());
    floats_.resize(static_cast<std::size_t>(count));
  }
  void set_type(ElementType type) { type_ = type; }

 private:
  ElementType type_ = ElementType::Float32;
  std::vector<std::int64_t> shape_;
  std::vector<float> floats_;
  std::vector<double> doubles_;
  std::vector<std::int64_t> ints_;
};

// A 32-bit float tensor of `shape` from `values`, refused when the count does not fit the shape.
Result<Tensor> make_f32_tensor(std::vector<std::int64_t> shape, std::vector<float> values);

// The shape as text: "[1, 3, 224, 224]".
std::string shape_text(std::span<const std::int64_t> shape);

// Half float bits to float and back (round to nearest even).
float half_to_float(std::uint16_t bits);
std::uint16_t float_to_half(float value);

}  // namespace velmor::nn
