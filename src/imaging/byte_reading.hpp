// Little- and big-endian whole numbers read from a picture file held in memory, with every read
// checked against the file's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace velmor::imaging {

class ByteReader {
 public:
  ByteReader(std::span<const std::uint8_t> bytes, bool big_endian)
      : bytes_(bytes), big_endian_(big_endian) {}

  std::size_t size() const { return bytes_.size(); }
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  // Whether `count` bytes from `offset` lie inside the file.
  bool holds(std::uint64_t offset, std::uint64_t count) const {
    return offset <= bytes_.size() && count <= bytes_.size() - offset;
  }
  std::optional<std::uint32_t> u16(std::uint64_t offset) const { return number(offset, 2); }
  std::optional<std::uint32_t> u32(std::uint64_t offset) const { return number(offset, 4); }

 private:
  std::optional<std::uint32_t> number(std::uint64_t offset, unsigned width) const {
    if (!holds(offset, width)) return std::nullopt;
    std::uint32_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
      const unsigned at = big_endian_ ? i : width - 1 - i;
      value = (value << 8) | bytes_[offset + at];
    }
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  bool big_endian_;
};

}  // namespace velmor::imaging
