// The digests both sides of a pairing compute: the key a code and a certificate give, the desk's
// proof that it holds that key and the agent's confirmation that it held it too.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <climits>
#include <cstdint>

#include "base/digest.hpp"
#include "package/pairing_keys.hpp"

namespace velmor {

namespace {

constexpr int kKeyIterations = 100000;

using DigestBytes = std::array<std::uint8_t, 32>;

std::string hex_digits(const DigestBytes& bytes) {
  return digest_text(bytes).substr(kDigestPrefix.size());
}

// HMAC-SHA-256 of `message` keyed by the key's characters as they are written; empty when the
// library fails, which no proof then matches.
std::string keyed_digest(std::string_view key, std::string_view message) {
  if (key.size() > INT_MAX) return {};
  DigestBytes out{};
  unsigned int length = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes, message.size(),
           out.data(), &length) == nullptr ||
      length != out.size()) {
    return {};
  }
  return hex_digits(out);
}

}  // namespace

std::string normalise_pairing_code(std::string_view typed) {
  std::string code;
  for (const char c : typed) {
    if (c >= 'a' && c <= 'z') {
      code += static_cast<char>(c - 'a' + 'A');
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      code += c;
    }
  }
  return code;
}

std::string pairing_key(std::string_view code, std::string_view fingerprint) {
  std::string salt(kPairingSaltPrefix);
  salt += fingerprint;
  if (code.size() > INT_MAX || salt.size() > INT_MAX) return {};
  DigestBytes out{};
  if (PKCS5_PBKDF2_HMAC(code.data(), static_cast<int>(code.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), kKeyIterations, EVP_sha256(),
                        static_cast<int>(out.size()), out.data()) != 1) {
    return {};
  }
  return hex_digits(out);
}

std::string pairing_proof(std::string_view key) {
  return keyed_digest(key, kPairingProofLabel);
}

std::string pairing_confirm(std::string_view key, std::string_view token) {
  std::string message(kPairingConfirmLabel);
  message += token;
  return keyed_digest(key, message);
}

}  // namespace velmor
