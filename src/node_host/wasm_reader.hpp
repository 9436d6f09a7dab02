// Reading the WebAssembly binary format: bytes, LEB128 integers, names and vector counts, each
// failing with the offset it failed at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "base/result.hpp"
#include "node_host/wasm_types.hpp"

namespace velmor::wasm::detail {

class Reader {
 public:
  Reader(std::span<const std::uint8_t> bytes, std::size_t base_offset)
      : data_(bytes.data()), size_(bytes.size()), base_(base_offset) {}

  bool at_end() const { return pos_ == size_; }
  std::size_t remaining() const { return size_ - pos_; }
  std::size_t offset() const { return base_ + pos_; }  // in the whole module
  std::size_t pos() const { return pos_; }
  const std::uint8_t* here() const { return data_ + pos_; }

  Error fail(const std::string& what) const {
    return Error("at byte " + std::to_string(offset()) + ": " + what);
  }

  Result<std::uint8_t> u8() {
    if (pos_ >= size_) return fail("unexpected end");
    return data_[pos_++];
  }
  Result<std::uint32_t> u32() {
    VELMOR_TRY_ASSIGN(const std::uint64_t v, leb_unsigned(32));
    return static_cast<std::uint32_t>(v);
  }
  Result<std::uint64_t> u64() { return leb_unsigned(64); }
  Result<std::int32_t> s32() {
    VELMOR_TRY_ASSIGN(const std::int64_t v, leb_signed(32));
    return static_cast<std::int32_t>(v);
  }
  Result<std::int64_t> s33() { return leb_signed(33); }
  Result<std::int64_t> s64() { return leb_signed(64); }

  Result<std::uint32_t> fixed32() {
    if (remaining() < 4) return fail("unexpected end");
    std::uint32_t v = 0;
    std::memcpy(&v, data_ + pos_, 4);
    pos_ += 4;
    return v;
  }
  Result<std::uint64_t> fixed64() {
    if (remaining() < 8) return fail("unexpected end");
    std::uint64_t v = 0;
    std::memcpy(&v, data_ + pos_, 8);
    pos_ += 8;
    return v;
  }

  // A count of things each at least `min_bytes` long, refused when the rest cannot hold them
  // or it passes `bound`, so that nothing is reserved for a count the bytes do not back.
  Result<std::uint32_t> count(std::uint32_t bound, const char* what, std::size_t min_bytes = 1) {
    const std::size_t at = offset();
    VELMOR_TRY_ASSIGN(const std::uint32_t n, u32());
    if (n > bound) {
      return Error("at byte " + std::to_string(at) + ": " + std::to_string(n) + " " + what +
                   " are more than the " + std::to_string(bound) + " this engine takes");
    }
    if (static_cast<std::uint64_t>(n) * min_bytes > remaining()) {
      return Error("at byte " + std::to_string(at) + ": " + std::to_string(n) + " " + what +
                   " do not fit in the bytes left");
    }
    return n;
  }

  Result<std::span<const std::uint8_t>> bytes(std::size_t n) {
    if (n > remaining()) return fail("unexpected end");
    std::span<const std::uint8_t> s(data_ + pos_, n);
    pos_ += n;
    return s;
  }

  Result<std::string> name();
  // One value type; v128 is refused as SIMD by name.
  Result<ValType> val_type();

 private:
  Result<std::uint64_t> leb_unsigned(unsigned bits) {
    std::uint64_t result = 0;
    unsigned shift = 0;
    for (;;) {
      if (pos_ >= size_) return fail("unexpected end inside an integer");
      const std::uint8_t byte = data_[pos_++];
      const unsigned left = bits - shift;  // bits this byte may still carry
      if (left < 7 && (byte & 0x7fU) >> left != 0) return fail("integer too large");
      result |= static_cast<std::uint64_t>(byte & 0x7fU) << shift;
      shift += 7;
      if ((byte & 0x80U) == 0) return result;
      if (shift >= bits) return fail("integer representation too long");
    }
  }
  Result<std::int64_t> leb_signed(unsigned bits) {
    std::uint64_t result = 0;
    unsigned shift = 0;
    for (;;) {
      if (pos_ >= size_) return fail("unexpected end inside an integer");
      const std::uint8_t byte = data_[pos_++];
      const unsigned left = bits - shift;
      if (left < 7) {
        // The unused bits must all repeat the sign bit.
        const int sign = (byte >> (left - 1)) & 1;
        const unsigned mask = (0x7fU >> (left - 1)) << (left - 1);
        if ((byte & 0x80U) != 0 || (sign != 0 ? (byte & mask) != mask : (byte & mask) != 0)) {
          return fail((byte & 0x80U) != 0 ? "integer representation too long"
                                          : "integer too large");
        }
      }
      result |= static_cast<std::uint64_t>(byte & 0x7fU) << shift;
      shift += 7;
      if ((byte & 0x80U) == 0) {
        if (shift < 64 && (byte & 0x40U) != 0) result |= ~std::uint64_t{0} << shift;
        return static_cast<std::int64_t>(result);
      }
    }
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t base_;
  std::size_t pos_ = 0;
};

}  // namespace velmor::wasm::detail
