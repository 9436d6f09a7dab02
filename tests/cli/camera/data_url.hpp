// The picture inside a "data:image/png;base64,..." answer, for the tests that check it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "base/base64.hpp"

namespace velmor::test {

// The PNG of the data URL decoded; an empty matrix when it is not one.
inline cv::Mat decode_data_url(const std::string& url) {
  const std::string prefix = "data:image/png;base64,";
  if (url.rfind(prefix, 0) != 0) return {};
  const Result<std::vector<std::uint8_t>> bytes = base64_decode(url.substr(prefix.size()));
  if (!bytes.ok()) return {};
  return cv::imdecode(*bytes, cv::IMREAD_UNCHANGED);
}

}  // namespace velmor::test
