// What every fuzz harness checks of a reader's answer: a failure says what failed, and any broken
// invariant aborts, which libFuzzer reports with the input that did it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "base/result.hpp"

namespace velmor::test {

inline void fuzz_require(bool holds) {
  if (!holds) std::abort();
}

template <typename T>
void require_message_if_failed(const Result<T>& result) {
  if (!result.ok()) fuzz_require(!result.error().root().empty());
}

// The input taken from the front: a byte that chooses a way of reading, then the rest.
class FuzzBytes {
 public:
  FuzzBytes(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}
  std::uint8_t take_byte() {
    if (bytes_.empty()) return 0;
    const std::uint8_t byte = bytes_.front();
    bytes_ = bytes_.subspan(1);
    return byte;
  }
  std::span<const std::uint8_t> rest() const { return bytes_; }
  std::string_view rest_text() const {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace velmor::test
