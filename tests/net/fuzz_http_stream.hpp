// The bytes of a fuzz input as an HTTP stream: each read gives at most `piece` bytes, so that the
// reader's buffer boundaries fall at every place a run tries; then the end of the stream.
#pragma once

#include <algorithm>
#include <cstring>
#include <string_view>

#include "net/http_stream.hpp"

namespace velmor::net::test {

class FuzzHttpStream final : public HttpStream {
 public:
  FuzzHttpStream(std::string_view bytes, std::size_t piece)
      : bytes_(bytes), piece_(std::max<std::size_t>(piece, 1)) {}
  Status write_all(std::string_view) override { return ok(); }
  Result<std::size_t> read_some(char* data, std::size_t size, Clock::time_point) override {
    const std::size_t count = std::min({size, piece_, bytes_.size()});
    std::memcpy(data, bytes_.data(), count);
    bytes_.remove_prefix(count);
    return count;
  }

 private:
  std::string_view bytes_;
  std::size_t piece_;
};

}  // namespace velmor::net::test
