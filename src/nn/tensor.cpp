#include "nn/tensor.hpp"

#include <bit>
#include <cmath>
#include <cstring>

namespace velmor::nn {

std::string element_type_name(ElementType type) {
  switch (type) {
    case ElementType::Undefined:
      return "undefined";
    case ElementType::Float32:
      return "float32";
    case ElementType::Uint8:
      return "uint8";
    case ElementType::Int8:
      return "int8";
    case ElementType::Uint16:
      return "uint16";
    case ElementType::Int16:
      return "int16";
    case ElementType::Int32:
      return "int32";
    case ElementType::Int64:
      return "int64";
    case ElementType::String:
      return "string";
    case ElementType::Bool:
      return "bool";
    case ElementType::Float16:
      return "float16";
    case ElementType::Float64:
      return "float64";
    case ElementType::Uint32:
      return "uint32";
    case ElementType::Uint64:
      return "uint64";
  }
  return "type " + std::to_string(static_cast<std::int32_t>(type));
}

bool element_type_supported(ElementType type) {
  switch (type) {
    case ElementType::Float32:
    case ElementType::Float16:
    case ElementType::Float64:
    case ElementType::Int32:
    case ElementType::Int64:
    case ElementType::Bool:
      return true;
    default:
      return false;
  }
}

Result<std::int64_t> element_count(std::span<const std::int64_t> shape) {
  std::int64_t count = 1;
  for (std::int64_t d : shape) {
    if (d < 0) return Error("a tensor of shape " + shape_text(shape) + " has a negative dimension");
    if (d != 0 && count > max_tensor_elements / d) {
      return Error("a tensor of shape " + shape_text(shape) + " holds more than 2^31 elements");
    }
    count *= d;
  }
  if (count > max_tensor_elements) {
    return Error("a tensor of shape " + shape_text(shape) + " holds more than 2^31 elements");
  }
  return count;
}

Tensor Tensor::f32(std::vector<std::int64_t> shape, std::vector<float> values) {
  Tensor t;
  t.type_ = ElementType::Float32;
  t.shape_ = std::move(shape);
  t.floats_ = std::move(values);
  return t;
}

Tensor Tensor::f64(std::vector<std::int64_t> shape, std::vector<double> values) {
  Tensor t;
  t.type_ = ElementType::Float64;
  t.shape_ = std::move(shape);
  t.doubles_ = std::move(values);
  return t;
}

Tensor Tensor::integers(ElementType type, std::vector<std::int64_t> shape,
                        std::vector<std::int64_t> values) {
  Tensor t;
  t.type_ = type;
  t.shape_ = std::move(shape);
  t.ints_ = std::move(values);
  return t;
}

Tensor Tensor::zeros(ElementType type, std::vector<std::int64_t> shape) {
  std::int64_t n = 1;
  for (std::int64_t d : shape) n *= d;
  Tensor t;
  t.type_ = type;
  t.shape_ = std::move(shape);
  auto count = static_cast<std::size_t>(n);
  if (t.is_float()) {
    t.floats_.assign(count, 0.0F);
  } else if (type == ElementType::Float64) {
    t.doubles_.assign(count, 0.0);
  } else {
    t.ints_.assign(count, 0);
  }
  return t;
}

std::int64_t Tensor::size() const {
  std::int64_t n = 1;
  for (std::int64_t d : shape_) n *= d;
  return n;
}

double Tensor::real_at(std::int64_t i) const {
  auto k = static_cast<std::size_t>(i);
  if (is_float()) return floats_[k];
  if (type_ == ElementType::Float64) return doubles_[k];
  return static_cast<double>(ints_[k]);
}

Result<Tensor> make_f32_tensor(std::vector<std::int64_t> shape, std::vector<float> values) {
  VELMOR_TRY_ASSIGN(std::int64_t count, element_count(shape));
  if (static_cast<std::int64_t>(values.size()) != count) {
    return Error(std::to_string(values.size()) + " values do not fill a tensor of shape " +
                 shape_text(shape));
  }
  return Tensor::f32(std::move(shape), std::move(values));
}

std::string shape_text(std::span<const std::int64_t> shape) {
  std::string text = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(shape[i]);
  }
  return text + "]";
}

float half_to_float(std::uint16_t bits) {
  std::uint32_t sign = (bits & 0x8000U) << 16;
  std::uint32_t exponent = (bits >> 10) & 0x1FU;
  std::uint32_t mantissa = bits & 0x3FFU;
  if (exponent == 0) {
    // Zero or a subnormal: the mantissa counts units of 2^-24.
    float magnitude = std::ldexp(static_cast<float>(mantissa), -24);
    return sign != 0 ? -magnitude : magnitude;
  }
  std::uint32_t out = 0;
  if (exponent == 0x1F) {
    out = sign | 0x7F800000U | (mantissa << 13);
  } else {
    out = sign | ((exponent + 112) << 23) | (mantissa << 13);
  }
  return std::bit_cast<float>(out);
}

std::uint16_t float_to_half(float value) {
  auto bits = std::bit_cast<std::uint32_t>(value);
  auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000U);
  std::uint32_t exponent = (bits >> 23) & 0xFFU;
  std::uint32_t mantissa = bits & 0x7FFFFFU;
  if (exponent == 0xFF) {
    return static_cast<std::uint16_t>(sign | 0x7C00U | (mantissa != 0 ? 0x200U : 0U));
  }
  int e = static_cast<int>(exponent) - 127 + 15;
  if (e >= 0x1F) return static_cast<std::uint16_t>(sign | 0x7C00U);
  if (e <= 0) {
    if (e < -10) return sign;
    mantissa |= 0x800000U;
    auto shift = static_cast<std::uint32_t>(14 - e);
    std::uint32_t half = mantissa >> shift;
    std::uint32_t rest = mantissa & ((1U << shift) - 1);
    std::uint32_t midway = 1U << (shift - 1);
    if (rest > midway || (rest == midway && (half & 1U) != 0)) ++half;
    return static_cast<std::uint16_t>(sign | half);
  }
  std::uint32_t half = (static_cast<std::uint32_t>(e) << 10) | (mantissa >> 13);
  std::uint32_t rest = mantissa & 0x1FFFU;
  if (rest > 0x1000U || (rest == 0x1000U && (half & 1U) != 0)) ++half;
  return static_cast<std::uint16_t>(sign | half);
}

}  // namespace velmor::nn
