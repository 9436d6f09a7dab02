#include "package/private_key_bytes.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace velmor {
namespace {

// A key's DER document is at most some kilobytes, so a large file is not read as one.
constexpr std::size_t kLargestDerKey = 1 << 16;

constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kInteger = 0x02;
constexpr unsigned char kOctetString = 0x04;

// One tag-length-value of DER bytes.
struct Element {
  unsigned char tag = 0;
  std::string_view content;
};

// Reads the element at the front of `bytes` and moves past it; none when the bytes are not one.
std::optional<Element> take_element(std::string_view& bytes) {
  if (bytes.size() < 2) return std::nullopt;
  const auto tag = static_cast<unsigned char>(bytes[0]);
  std::size_t length = static_cast<unsigned char>(bytes[1]);
  std::size_t header = 2;
  if (length & 0x80) {
    const std::size_t count = length & 0x7f;
    if (count == 0 || count > 4 || bytes.size() < 2 + count) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) {
      length = (length << 8) | static_cast<unsigned char>(bytes[2 + i]);
    }
    header += count;
  }
  if (bytes.size() - header < length) return std::nullopt;
  Element element{tag, bytes.substr(header, length)};
  bytes.remove_prefix(header + length);
  return element;
}

// PKCS#8 and its successor (RFC 5958), as this program keeps its own keys: SEQUENCE { INTEGER 0
// or 1, AlgorithmIdentifier, OCTET STRING, ... }; and the encrypted form, SEQUENCE {
// AlgorithmIdentifier, OCTET STRING }. The document must be the whole of the bytes.
bool is_pkcs8_shape(std::string_view bytes) {
  const std::optional<Element> document = take_element(bytes);
  if (!document || document->tag != kSequence || !bytes.empty()) return false;
  std::string_view inside = document->content;
  const std::optional<Element> first = take_element(inside);
  if (!first) return false;
  if (first->tag == kSequence) {
    const std::optional<Element> data = take_element(inside);
    return data && data->tag == kOctetString && inside.empty();
  }
  if (first->tag != kInteger || first->content.size() != 1 ||
      (first->content[0] != 0 && first->content[0] != 1)) {
    return false;
  }
  const std::optional<Element> algorithm = take_element(inside);
  const std::optional<Element> key = take_element(inside);
  return algorithm && algorithm->tag == kSequence && key && key->tag == kOctetString;
}

// A key type's own form (RSA's PKCS#1, an EC key's SEC 1, DSA's), as OpenSSL reads them.
bool is_traditional_key(std::string_view bytes) {
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &at, static_cast<long>(bytes.size()));
  if (key == nullptr) {
    // What failed to read is no error of anyone's; it must not show in a later TLS failure.
    ERR_clear_error();
    return false;
  }
  EVP_PKEY_free(key);
  return true;
}

bool is_pem_private_key(std::string_view text) {
  for (std::size_t begin = text.find("-----BEGIN "); begin != std::string_view::npos;
       begin = text.find("-----BEGIN ", begin + 1)) {
    const std::size_t end = text.find('\n', begin);
    const std::string_view line = text.substr(begin, end == text.npos ? end : end - begin);
    if (line.find("PRIVATE KEY-----") != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

bool holds_private_key(std::string_view bytes) {
  if (is_pem_private_key(bytes)) return true;
  if (bytes.size() > kLargestDerKey || bytes.empty() ||
      static_cast<unsigned char>(bytes[0]) != kSequence) {
    return false;
  }
  return is_pkcs8_shape(bytes) || is_traditional_key(bytes);
}

}  // namespace velmor
