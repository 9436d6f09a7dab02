// A desk's Ed25519 key pair and signatures, and the hexadecimal text in which keys and
// signatures travel inside text files.
//
// The private key is kept as one PKCS#8 document (RFC 5958 version 2, RFC 8410): DER bytes that
// hold the 32-byte seed and the 32-byte public key, nothing else.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmor {

// Byte strings are held in std::string: any bytes, not text.
struct DeskKeyPair {
  std::string document;    // the 83-byte private key document
  std::string public_key;  // 32 bytes
};

// A fresh key pair from the operating system's random source, read back to prove it can sign.
Result<DeskKeyPair> generate_key_pair();

// The 64-byte pure Ed25519 signature of `message`; the same key and message always give the same
// bytes.
Result<std::string> desk_key_sign(std::string_view document, std::string_view message);

// The 32-byte public key of a private key document.
Result<std::string> desk_public_key(std::string_view document);

// Nothing when `signature` is a valid Ed25519 signature of `message` under `public_key`; every
// kind of failure (wrong lengths included) is "the signature does not match".
Status verify_ed25519(std::string_view public_key, std::string_view message,
                      std::string_view signature);

// Writes a private key document so that only its owner can read it (mode 0600), through a
// temporary file renamed over the old one.
Status write_private_key_file(const std::filesystem::path& path, std::string_view document);

// Every byte as two lower-case hex digits, high half first.
std::string hex_encode(std::string_view bytes);

// The bytes of hex text: white space at both ends is dropped, digits of either case are read.
Result<std::string> hex_decode(std::string_view text);

}  // namespace velmor
