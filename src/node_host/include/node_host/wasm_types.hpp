// The value and function types of our WebAssembly engine, and one value as the host sees it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace velmor::wasm {

// Value types by their binary encoding.
enum class ValType : std::uint8_t {
  I32 = 0x7f,
  I64 = 0x7e,
  F32 = 0x7d,
  F64 = 0x7c,
  FuncRef = 0x70,
  ExternRef = 0x6f,
};

// "i32", "funcref", ...
const char* type_name(ValType type);

inline bool is_ref(ValType type) {
  return type == ValType::FuncRef || type == ValType::ExternRef;
}

struct FuncType {
  std::vector<ValType> params;
  std::vector<ValType> results;

  bool operator==(const FuncType& other) const {
    return params == other.params && results == other.results;
  }
  // "(i32, i32) -> (i64)"
  std::string text() const;
};

// One value crossing between the host and a guest. References are opaque: a function reference
// is the engine's own, an external reference is what the host handed in; 0 is the null reference.
struct Value {
  ValType type = ValType::I32;
  std::uint64_t bits = 0;

  static Value i32(std::int32_t v) { return {ValType::I32, static_cast<std::uint32_t>(v)}; }
  static Value i64(std::int64_t v) { return {ValType::I64, static_cast<std::uint64_t>(v)}; }
  static Value f32(float v) {
    std::uint32_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return {ValType::F32, b};
  }
  static Value f64(double v) {
    std::uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return {ValType::F64, b};
  }

  std::int32_t as_i32() const {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
  }
  std::int64_t as_i64() const { return static_cast<std::int64_t>(bits); }
  float as_f32() const {
    const auto b = static_cast<std::uint32_t>(bits);
    float v = 0;
    std::memcpy(&v, &b, sizeof v);
    return v;
  }
  double as_f64() const {
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }

  bool operator==(const Value& other) const = default;
};

struct Limits {
  std::uint64_t min = 0;
  bool has_max = false;
  std::uint64_t max = 0;
};

inline constexpr std::uint64_t kPageSize = 65536;
inline constexpr std::uint64_t kMaxPages = 65536;  // 4 GiB: the whole 32-bit address space

}  // namespace velmor::wasm
