// An answer writer that keeps the bytes, for routes called directly.
#pragma once

#include <string>
#include <string_view>

#include "net/http_stream.hpp"

namespace velmor::server::test {

class StringWriter final : public net::HttpWriter {
 public:
  Status write_all(std::string_view more) override {
    bytes.append(more);
    return ok();
  }
  std::string bytes;
};

}  // namespace velmor::server::test
