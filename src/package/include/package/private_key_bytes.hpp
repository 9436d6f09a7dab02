// Telling a private key by its bytes, whatever the file holding it is called: so that a renamed
// copy of one of this program's keys is known for what it is.
#pragma once

#include <string_view>

namespace velmor {

// Whether `bytes` hold a private key: a PEM block of any private key ("-----BEGIN ... PRIVATE
// KEY-----", encrypted or not, anywhere in the text), or DER bytes that read as a private key
// (PKCS#8, encrypted PKCS#8, or a key type's own form such as RSA's or an EC key's).
bool holds_private_key(std::string_view bytes);

}  // namespace velmor
