// Base64 text of bytes, as data URLs and JSON records carry pictures.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace velmor {

// Standard Base64 with padding, no line breaks.
std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace velmor
