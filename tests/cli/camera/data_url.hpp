// The picture inside a "data:image/png;base64,..." answer, for the tests that check it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace velmor::test {

// The PNG of the data URL decoded; an empty matrix when it is not one.
inline cv::Mat decode_data_url(const std::string& url) {
  const std::string prefix = "data:image/png;base64,";
  if (url.rfind(prefix, 0) != 0) return {};
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> bytes;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::size_t i = prefix.size(); i < url.size(); ++i) {
    const std::size_t value = alphabet.find(url[i]);
    if (value == std::string::npos) break;  // the padding
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>(buffer >> bits));
    }
  }
  return cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
}

}  // namespace velmor::test
