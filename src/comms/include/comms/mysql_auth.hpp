// The login scrambles of mysql_native_password and caching_sha2_password, and the RSA encryption
// of the password for caching_sha2_password's full login over an unencrypted connection.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmor::comms {

// The auth response for `plugin`: empty for an empty password; the 20-byte native scramble; the
// 32-byte caching_sha2 scramble. Any other plugin is refused (the error's root is the refusal).
Result<std::string> mysql_auth_response(std::string_view plugin, std::string_view password,
                                        std::string_view nonce);

// The password followed by one 0 byte, each byte XORed with the nonce byte at the same position
// modulo the nonce's length: what caching_sha2's full login encrypts. The nonce must not be empty.
std::string mysql_xor_password(std::string_view password, std::string_view nonce);

// RSAES-OAEP (SHA-1, MGF1 with SHA-1, empty label) of `message` under the PEM public key
// `key_text`, in PKCS #1 or SubjectPublicKeyInfo form. Failures: the key cannot be read or is too
// small (refusals), or no random bytes (kind Hardware: the server was not the problem).
Result<std::string> mysql_rsa_password(std::string_view key_text, std::string_view message);

}  // namespace velmor::comms
