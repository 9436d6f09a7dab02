/*
 * Makes random access tokens and compares a candidate token with the expected one.
 */
#include "net/http_token.hpp"

#include <openssl/rand.h>

#include <array>

namespace velmor::net {

Result<std::string> new_access_token() {
  std::array<unsigned char, 16> bits{};
  if (RAND_bytes(bits.data(), static_cast<int>(bits.size())) != 1) {
    return Error("the system's random source gave no token");
  }
  constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  token.reserve(bits.size() * 2);
  // 16 bytes become 32 hex digits, high half first: 0xa7 gives "a7".
  for (const unsigned char byte : bits) {
    token.push_back(kDigits[byte >> 4]);
    token.push_back(kDigits[byte & 0x0f]);
  }
  return token;
}

bool tokens_equal(std::string_view candidate, std::string_view expected) {
  if (candidate.size() != expected.size()) return false;
  unsigned char differences = 0;
  for (std::size_t at = 0; at < candidate.size(); ++at) {
    // Gathers differences over the whole length instead of stopping at the first, so the time
    // taken does not tell how many leading bytes match.
    differences |= static_cast<unsigned char>(candidate[at] ^ expected[at]);
  }
  return differences == 0;
}

}  // namespace velmor::net
